/*
 * Keeps numbered collider callbacks and passes a component's trigger notifications on to them.
 */
#include "units/TriggerEvent.h"

int ColliderAction::Add(Handler handler) {
  // Ids start at 1, so 0 tells the caller that nothing was added.
  if (!handler) return 0;
  const int id = nextId++;
  handlers.emplace_back(id, std::move(handler));
  return id;
}

void ColliderAction::Remove(int id) {
  std::erase_if(handlers, [id](const auto& h) { return h.first == id; });
}

void ColliderAction::Invoke(Collider* collider) const {
  // Looping over the member itself would break when a handler resizes it.
  const auto snapshot = handlers;
  for (const auto& [id, handler] : snapshot) handler(collider);
}

void TriggerEvent::OnTriggerEnter(Collider* other) {
  if (onTriggerEnter.HasSubscribers()) onTriggerEnter.Invoke(other);
}

void TriggerEvent::OnTriggerExit(Collider* other) {
  if (onTriggerExit.HasSubscribers()) onTriggerExit.Invoke(other);
}
