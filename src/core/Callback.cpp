/*
 * Keeps one table of listeners per notification kind and calls them synchronously. SetListener
 * replaces the owner's action in place or appends an entry, then sweeps out entries whose owner is
 * gone. RemoveListener only blanks the action, so an owner that registers again gets its old place
 * in the order back.
 */
#include "core/Callback.h"

#include "core/Singleton.h"

Callback* Callback::Instance() { return InstanceSlot<Callback>::Get(); }

void Callback::Awake() { InstanceSlot<Callback>::Set(this); }

void Callback::OnDestroy() { InstanceSlot<Callback>::ClearIf(this); }

void Callback::SetListener(CallbackType type, std::function<void()> action, GameObject* owner) {
  auto& table = callback[type];
  bool found = false;
  for (auto& e : table) {
    // The address alone would not do: a new object can reuse that of a destroyed owner.
    if (e.ownerId == owner && e.owner.Get()) {
      e.action = std::move(action);
      found = true;
      break;
    }
  }
  if (!found) table.push_back({Ref<GameObject>(owner), owner, std::move(action)});
  // Sweep the entries of destroyed owners.
  std::vector<Entry> copy = table;
  for (auto& e : copy) {
    if (!e.owner.Get()) {
      std::erase_if(table, [&](const Entry& x) { return x.ownerId == e.ownerId && !x.owner.Get(); });
    }
  }
}

void Callback::RemoveListener(CallbackType type, GameObject* owner) {
  auto it = callback.find(type);
  if (it == callback.end()) return;
  for (auto& e : it->second)
    if (e.ownerId == owner && e.owner.Get()) e.action = nullptr;
}

void Callback::Call(CallbackType type) {
  auto it = callback.find(type);
  if (it == callback.end()) return;
  auto& table = it->second;
  // Indexed, with the size read again each round, because a listener may register others and make
  // the vector reallocate.
  for (size_t i = 0; i < table.size(); ++i) {
    GameObject* owner = table[i].owner.Get();
    if (!owner || !owner->ActiveSelf() || !table[i].action) continue;
    // A copy, so a listener that replaces its own action does not pull the rug.
    auto action = table[i].action;
    action();
  }
}

int Callback::EntryCount(CallbackType type) const {
  auto it = callback.find(type);
  return it == callback.end() ? -1 : static_cast<int>(it->second.size());
}
