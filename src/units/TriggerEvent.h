#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "platform/scene/Component.h"

class Collider;

// An action taking a collider: its subscribers are called in the order they subscribed.
class ColliderAction {
 public:
  using Handler = std::function<void(Collider*)>;
  // Returns an id for Remove.
  int Add(Handler handler);
  void Remove(int id);
  bool HasSubscribers() const { return !handlers.empty(); }
  int SubscriberCount() const { return static_cast<int>(handlers.size()); }
  // A subscriber may add or remove subscribers; the change counts from the next call.
  void Invoke(Collider* collider) const;

 private:
  std::vector<std::pair<int, Handler>> handlers;
  int nextId = 1;
};

// Relays the trigger notifications of its object to whoever subscribed (the jelly hears its
// trigger volume through it).
class TriggerEvent : public Component {
 public:
  ColliderAction onTriggerEnter;
  ColliderAction onTriggerExit;

  void OnTriggerEnter(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
};
