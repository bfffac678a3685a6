#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A multicast event of an SDK stand-in, like the events SDKs expose to their host.
// Subscribing hands back a Connection; dropping it unsubscribes, so a destroyed listener is
// never called. A handler may unsubscribe itself or others while the event is running.
template <class... Args>
class SdkEvent {
  struct Slot {
    std::function<void(Args...)> fn;
    bool connected = true;
  };
  using SlotList = std::vector<std::shared_ptr<Slot>>;

 public:
  class Connection {
   public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& o) noexcept : list_(std::move(o.list_)), slot_(std::move(o.slot_)) {}
    Connection& operator=(Connection&& o) noexcept {
      if (this != &o) {
        Disconnect();
        list_ = std::move(o.list_);
        slot_ = std::move(o.slot_);
      }
      return *this;
    }
    ~Connection() { Disconnect(); }
    void Disconnect() {
      if (auto slot = slot_.lock()) {
        slot->connected = false;
        if (auto list = list_.lock()) std::erase(*list, slot);
      }
      slot_.reset();
      list_.reset();
    }
    bool Connected() const {
      auto slot = slot_.lock();
      return slot && slot->connected;
    }

   private:
    friend class SdkEvent;
    Connection(std::weak_ptr<SlotList> list, std::weak_ptr<Slot> slot)
        : list_(std::move(list)), slot_(std::move(slot)) {}
    std::weak_ptr<SlotList> list_;
    std::weak_ptr<Slot> slot_;
  };

  SdkEvent() : slots_(std::make_shared<SlotList>()) {}
  SdkEvent(const SdkEvent&) = delete;
  SdkEvent& operator=(const SdkEvent&) = delete;

  [[nodiscard]] Connection Subscribe(std::function<void(Args...)> fn) {
    auto slot = std::make_shared<Slot>();
    slot->fn = std::move(fn);
    slots_->push_back(slot);
    return Connection(slots_, slot);
  }

  // Calls the handlers subscribed when the call began, in subscription order.
  void Invoke(Args... args) const {
    SlotList copy = *slots_;
    for (auto& slot : copy)
      if (slot->connected && slot->fn) slot->fn(args...);
  }

  int SubscriberCount() const { return static_cast<int>(slots_->size()); }
  // Drops every subscription (SDK reset).
  void Clear() {
    for (auto& slot : *slots_) slot->connected = false;
    slots_->clear();
  }

 private:
  std::shared_ptr<SlotList> slots_;
};
