#pragma once
#include "platform/scene/Object.h"

// The static `Instance` of a manager component: published when the component is created,
// empty again once it is destroyed.
template <class T>
class InstanceSlot {
 public:
  static T* Get() { return Slot().Get(); }
  static void Set(T* t) { Slot() = Ref<T>(t); }
  static void ClearIf(T* t) {
    if (Slot().Raw() == t) Slot().Reset();
  }

 private:
  static Ref<T>& Slot() {
    static Ref<T> r;
    return r;
  }
};
