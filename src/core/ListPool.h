#pragma once
#include <functional>
#include <memory>
#include <stack>
#include <vector>

#include "platform/base/Log.h"

// A stack of reusable elements with optional actions on get and on release.
template <class T>
class UIObjectPool {
 public:
  UIObjectPool(std::function<void(T&)> onGet, std::function<void(T&)> onRelease)
      : onGet_(std::move(onGet)), onRelease_(std::move(onRelease)) {}

  T* Get() {
    T* e;
    if (stack_.empty()) {
      owned_.push_back(std::make_unique<T>());
      e = owned_.back().get();
      ++countAll;
    } else {
      e = stack_.top();
      stack_.pop();
    }
    if (onGet_) onGet_(*e);
    return e;
  }
  void Release(T* e) {
    if (!e) return;  // stored, it would come back from Get as a null element
    if (!stack_.empty() && stack_.top() == e) {
      Log::Error("Internal error. Trying to destroy object that is already released to pool.");
      return;
    }
    if (onRelease_) onRelease_(*e);
    stack_.push(e);
  }
  int CountAll() const { return countAll; }
  int CountInactive() const { return static_cast<int>(stack_.size()); }
  int CountActive() const { return countAll - CountInactive(); }

  int countAll = 0;

 private:
  std::stack<T*> stack_;
  std::vector<std::unique_ptr<T>> owned_;
  std::function<void(T&)> onGet_, onRelease_;
};

// A process-wide pool of lists, emptied on release.
template <class T>
class ListPool {
 public:
  static std::vector<T>* Get() { return Pool().Get(); }
  static void Release(std::vector<T>* list) { Pool().Release(list); }
  static UIObjectPool<std::vector<T>>& Pool() {
    static UIObjectPool<std::vector<T>> pool(nullptr, [](std::vector<T>& l) { l.clear(); });
    return pool;
  }
};
