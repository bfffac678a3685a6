#pragma once
#include <cstddef>
#include <functional>
#include <memory>

// A weak handle to an engine object (GameObject or Component) that can tell "destroyed".
// Everything that keeps a reference across frames holds a Ref, never a raw pointer.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) {  // NOLINT: implicit on purpose, like assigning an object reference
    if (p) {
      life_ = p->weak_from_this();
      ptr_ = p;
    }
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : life_(o.life_), ptr_(o.ptr_) {}

  // The object, or nullptr once it has been destroyed.
  T* Get() const { return (ptr_ && !life_.expired() && !ptr_->IsDestroyed()) ? ptr_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  // Identity, whether or not the object still exists.
  T* Raw() const { return ptr_; }
  bool operator==(const Ref& o) const { return ptr_ == o.ptr_; }
  bool operator==(const T* p) const { return ptr_ == p; }
  void Reset() {
    life_.reset();
    ptr_ = nullptr;
  }

 private:
  template <class U>
  friend class Ref;
  std::weak_ptr<const void> life_;
  T* ptr_ = nullptr;
};

template <class T>
struct std::hash<Ref<T>> {
  size_t operator()(const Ref<T>& r) const { return std::hash<const void*>()(r.Raw()); }
};

// True when the handle names no object or a destroyed one.
template <class T>
bool IsNull(const Ref<T>& r) {
  return r.Get() == nullptr;
}
