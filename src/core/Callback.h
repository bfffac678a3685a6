#pragma once
#include <functional>
#include <map>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

enum class CallbackType {
  NONE,
  ON_CHANGE_GAMESTATE,
  ON_CHANGE_OPTION,
  ON_CHANGE_MONEY,
  ON_CHANGE_UPGRADE_LEVEL,
  ON_CHANGE_TEAM_SCORE,
  ON_CHANGE_PLACE_CUBE,
  ON_CHANGE_PLAY_TIME,
  ON_CHANGE_SKIN,
};

// The notification hub. A notification carries no data: listeners read the new state from
// its owner. Listeners are keyed by their owner object, one action per owner and kind, and
// are called in the order their owners first registered.
class Callback : public Component {
 public:
  static Callback* Instance();
  void Awake() override;
  void OnDestroy() override;

  void SetListener(CallbackType type, std::function<void()> action, GameObject* owner);
  // Listens with a component's handler, owned by the component's object, for as long as the
  // component lives.
  template <class C>
  void SetListener(CallbackType type, C* listener, void (C::*handler)()) {
    Ref<C> self(listener);
    SetListener(
        type,
        [self, handler] {
          if (self) (self.Get()->*handler)();
        },
        listener->GetGameObject());
  }
  void RemoveListener(CallbackType type, GameObject* owner);
  // Calls every listener whose owner exists, is switched on (its own flag) and holds an
  // action. An exception from a listener leaves Call and skips the listeners after it.
  void Call(CallbackType type);

  // For tests and tools: entries in the table of a kind (-1 when the kind has no table).
  int EntryCount(CallbackType type) const;

 private:
  struct Entry {
    Ref<GameObject> owner;
    GameObject* ownerId = nullptr;
    std::function<void()> action;
  };
  std::map<CallbackType, std::vector<Entry>> callback;
};
