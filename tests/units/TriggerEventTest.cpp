/*
 * Slides a kinematic box into and out of a static trigger and checks what the relay on the trigger
 * tells its subscribers. Handlers made by Record append to one shared log, so the order and the
 * number of calls are compared as a single list. The last test uses ColliderAction without
 * physics, to pin down what a removal does while a call is running.
 */
#include <gtest/gtest.h>

#include "common/PhysicsFixture.h"
#include "units/TriggerEvent.h"

namespace {
// A static trigger box with a relay, and a kinematic box that is moved in and out of it.
class TriggerEventTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    GameObject* zone = Box("Zone", Vector3(0, 5, 0), Vector3(4.0f));
    zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
    relay = zone->AddComponent<TriggerEvent>();
    mover = Box("Mover", Vector3(20, 5, 0), Vector3(2.0f), Body::Kinematic);
  }
  void MoveIn() {
    mover->GetTransform()->SetPosition(Vector3(0, 5, 0));
    // Setting the position alone reports nothing to the test; the contact is looked for in these
    // steps.
    Steps(2);
  }
  void MoveOut() {
    mover->GetTransform()->SetPosition(Vector3(20, 5, 0));
    Steps(2);
  }
  ColliderAction::Handler Record(const std::string& tag) {
    // The handler holds the fixture's this pointer, so it must not be called after the test ends.
    return [this, tag](Collider* c) { log.push_back(tag + " " + (c ? c->GetGameObject()->Name() : "?")); };
  }

  TriggerEvent* relay = nullptr;
  GameObject* mover = nullptr;
  std::vector<std::string> log;
};

TEST_F(TriggerEventTest, RelaysEnterAndExitToSubscribersInSubscriptionOrder) {
  relay->onTriggerEnter.Add(Record("first enter"));
  relay->onTriggerEnter.Add(Record("second enter"));
  relay->onTriggerExit.Add(Record("exit"));
  Steps(2);
  EXPECT_TRUE(log.empty());
  MoveIn();
  EXPECT_EQ(log, (std::vector<std::string>{"first enter Mover", "second enter Mover"}));
  MoveOut();
  EXPECT_EQ(log, (std::vector<std::string>{"first enter Mover", "second enter Mover", "exit Mover"}));
}

TEST_F(TriggerEventTest, WithoutSubscribersNotificationsAreIgnored) {
  EXPECT_FALSE(relay->onTriggerEnter.HasSubscribers());
  MoveIn();
  MoveOut();
  // A later subscriber hears only later contacts; nothing was kept for it.
  relay->onTriggerEnter.Add(Record("enter"));
  EXPECT_TRUE(log.empty());
  MoveIn();
  EXPECT_EQ(log, (std::vector<std::string>{"enter Mover"}));
}

TEST(ColliderActionTest, RemovalTakesEffectFromTheNextCall) {
  ColliderAction action;
  std::vector<int> calls;
  int second = 0;
  // second is captured by reference because its id is known only after the next Add. The first
  // Invoke logs 1, removes the second handler and still logs 2; the second Invoke logs just 1.
  action.Add([&](Collider*) {
    calls.push_back(1);
    action.Remove(second);
  });
  second = action.Add([&](Collider*) { calls.push_back(2); });
  // A null handler gets id 0 and is not counted, so the count stays at 2.
  EXPECT_EQ(action.Add(nullptr), 0);
  EXPECT_EQ(action.SubscriberCount(), 2);
  action.Invoke(nullptr);
  action.Invoke(nullptr);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}
}  // namespace
