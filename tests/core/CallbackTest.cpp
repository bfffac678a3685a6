/*
 * Pins down how the Callback hub stores and calls listeners: one entry per owner object and kind,
 * called in order of first registration. Tests register actions that push labels into a shared
 * vector, raise a kind and compare the labels, while EntryCount shows what the table still stores.
 * The two can differ, because an owner that is destroyed, switched off or removed falls silent
 * while its entry stays. Destroyed owners' entries leave only when something registers for the
 * same kind again.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/EngineFixture.h"
#include "core/Callback.h"

namespace {

using Calls = std::vector<std::string>;

// A listening component; several may sit on one owner object.
class Listener : public Component {
 public:
  Listener(Calls* calls, std::string label) : calls_(calls), label_(std::move(label)) {}
  // Registers under the owner object, not this component, so two Listeners on one object compete
  // for a single entry per kind.
  void Listen(CallbackType type) {
    Callback::Instance()->SetListener(
        type, [this] { calls_->push_back(label_); }, GetGameObject());
  }

 private:
  Calls* calls_;
  std::string label_;
};

class CallbackTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    hub = GameObject::Create("Callback")->AddComponent<Callback>();
  }
  // A new owner object with one listener labelled like the object.
  Listener* Owner(const std::string& name) { return GameObject::Create(name)->AddComponent<Listener>(&calls, name); }
  // Clears the labels first, so the result holds this notification alone. If a listener throws,
  // nothing is returned and the labels must be read from `calls`.
  Calls Raise(CallbackType type) {
    calls.clear();
    hub->Call(type);
    return calls;
  }

  Callback* hub = nullptr;
  Calls calls;
};

constexpr CallbackType kState = CallbackType::ON_CHANGE_GAMESTATE;
constexpr CallbackType kScore = CallbackType::ON_CHANGE_TEAM_SCORE;

TEST_F(CallbackTest, TheHubPublishesItselfAndLeavesWhenDestroyed) {
  EXPECT_EQ(Callback::Instance(), hub);
  // Takes effect at once, so the instance can be checked without running a frame.
  DestroyImmediate(hub->GetGameObject());
  EXPECT_EQ(Callback::Instance(), nullptr);
}

TEST_F(CallbackTest, RaisingAKindWithoutListenersDoesNothing) {
  // -1 means that the kind has no table at all, while 0 further down means a table without
  // entries.
  EXPECT_EQ(hub->EntryCount(kState), -1);
  EXPECT_TRUE(Raise(kState).empty());
  EXPECT_EQ(hub->EntryCount(kState), -1);  // raising creates no table

  // An empty table: its only owner was destroyed and swept.
  Listener* gone = Owner("Gone");
  gone->Listen(kState);
  DestroyImmediate(gone->GetGameObject());
  // A registration with a null owner still sweeps the table but adds no entry, which is how the
  // count gets from 1 to 0.
  hub->SetListener(
      kState, [] {}, nullptr);
  EXPECT_EQ(hub->EntryCount(kState), 0);
  EXPECT_TRUE(Raise(kState).empty());

  // Removing from a kind without a table does nothing either.
  hub->RemoveListener(kScore, GameObject::Create("X"));
  EXPECT_EQ(hub->EntryCount(kScore), -1);
}

TEST_F(CallbackTest, ListenersAreCalledInTheOrderOfFirstRegistration) {
  Listener* a = Owner("A");
  Listener* b = Owner("B");
  Listener* c = Owner("C");
  c->Listen(kState);
  a->Listen(kState);
  b->Listen(kState);
  // The objects were created as A, B, C, so this order can only come from the registrations.
  EXPECT_EQ(Raise(kState), (Calls{"C", "A", "B"}));
  EXPECT_EQ(Raise(kState), (Calls{"C", "A", "B"}));  // every notification, the same order
}

TEST_F(CallbackTest, ARegistrationAgainReplacesTheActionAndKeepsItsPlace) {
  Listener* a = Owner("A");
  Listener* b = Owner("B");
  Listener* c = Owner("C");
  a->Listen(kState);
  b->Listen(kState);
  c->Listen(kState);
  hub->SetListener(
      kState, [this] { calls.push_back("A again"); }, a->GetGameObject());
  EXPECT_EQ(Raise(kState), (Calls{"A again", "B", "C"}));
  EXPECT_EQ(hub->EntryCount(kState), 3);
}

TEST_F(CallbackTest, TwoComponentsOfOneOwnerShareOneEntry) {
  Listener* first = Owner("Owner");
  Listener* second = first->GetGameObject()->AddComponent<Listener>(&calls, "second");
  Listener* other = Owner("Other");
  first->Listen(kState);
  other->Listen(kState);
  second->Listen(kState);
  // "second" registered after Other but is called before it, because it took over the entry that
  // `first` had opened.
  EXPECT_EQ(Raise(kState), (Calls{"second", "Other"}));
  EXPECT_EQ(hub->EntryCount(kState), 2);
}

TEST_F(CallbackTest, KindsAreSeparate) {
  Listener* a = Owner("A");
  Listener* b = Owner("B");
  a->Listen(kState);
  b->Listen(kScore);
  a->Listen(kScore);
  EXPECT_EQ(Raise(kState), (Calls{"A"}));
  // A was the first to register for the other kind, yet follows B here: each kind keeps its own
  // order.
  EXPECT_EQ(Raise(kScore), (Calls{"B", "A"}));
  EXPECT_TRUE(Raise(CallbackType::ON_CHANGE_SKIN).empty());
}

TEST_F(CallbackTest, DestroyedOwnersAreSkippedAndSweptByTheNextRegistration) {
  Listener* a = Owner("A");
  Listener* b = Owner("B");
  Listener* c = Owner("C");
  for (Listener* l : {a, b, c}) {
    l->Listen(kState);
    l->Listen(kScore);
  }
  // Destroy waits for the end of the frame, so B still hears a notification raised before then.
  Destroy(b->GetGameObject());
  EXPECT_EQ(Raise(kState), (Calls{"A", "B", "C"}));  // still there until the end of the frame
  Frames(1);
  EXPECT_EQ(Raise(kState), (Calls{"A", "C"}));
  EXPECT_EQ(hub->EntryCount(kState), 3);  // kept until a sweep

  Listener* d = Owner("D");
  d->Listen(kState);
  // Three entries less B plus D is three again, so the count alone cannot show the sweep; the
  // labels on the next line do.
  EXPECT_EQ(hub->EntryCount(kState), 3);  // B gone, D added
  EXPECT_EQ(Raise(kState), (Calls{"A", "C", "D"}));
  EXPECT_EQ(hub->EntryCount(kScore), 3);  // another kind is swept only by its own registrations

  // A registration of an owner already listed sweeps too.
  DestroyImmediate(c->GetGameObject());
  a->Listen(kScore);
  // This table still held A, B and C. One registration sweeps both dead owners and reuses A's
  // entry, leaving 1.
  EXPECT_EQ(hub->EntryCount(kScore), 1);
  EXPECT_EQ(Raise(kScore), (Calls{"A"}));
}

TEST_F(CallbackTest, AnOwnerSwitchedOffIsSkippedAndHearsAgainWhenOn) {
  Listener* a = Owner("A");
  Listener* b = Owner("B");
  a->Listen(kState);
  b->Listen(kState);
  // Switching off leaves the entry in the table, so B hears again in its old place without
  // registering anew.
  b->GetGameObject()->SetActive(false);
  EXPECT_EQ(Raise(kState), (Calls{"A"}));
  b->GetGameObject()->SetActive(true);
  EXPECT_EQ(Raise(kState), (Calls{"A", "B"}));

  // Only the owner's own flag counts, not its parents'.
  GameObject* parent = GameObject::Create("Parent");
  a->GetTransform()->SetParent(parent->GetTransform());
  parent->SetActive(false);
  EXPECT_EQ(Raise(kState), (Calls{"A", "B"}));
  // A switched-off listening component does not matter either: the owner object is what counts.
  b->SetEnabled(false);
  EXPECT_EQ(Raise(kState), (Calls{"A", "B"}));
}

TEST_F(CallbackTest, RemoveListenerSilencesOneKindAndKeepsThePlace) {
  Listener* a = Owner("A");
  Listener* b = Owner("B");
  Listener* c = Owner("C");
  for (Listener* l : {a, b, c}) {
    l->Listen(kState);
    l->Listen(kScore);
  }
  hub->RemoveListener(kState, a->GetGameObject());
  EXPECT_EQ(Raise(kState), (Calls{"B", "C"}));
  EXPECT_EQ(Raise(kScore), (Calls{"A", "B", "C"}));
  // The removed entry still counts and holds its position, which is why A comes first again after
  // listening anew.
  EXPECT_EQ(hub->EntryCount(kState), 3);
  a->Listen(kState);
  EXPECT_EQ(Raise(kState), (Calls{"A", "B", "C"}));
}

TEST_F(CallbackTest, AThrowingListenerEndsTheNotificationAndLeavesTheTables) {
  Listener* a = Owner("A");
  Listener* bad = Owner("Bad");
  Listener* c = Owner("C");
  a->Listen(kState);
  // Captured by reference, so the same registered action can throw once and later succeed without
  // a new registration.
  bool fail = true;
  hub->SetListener(
      kState,
      [&] {
        calls.push_back("Bad");
        if (fail) throw std::runtime_error("listener broke");
      },
      bad->GetGameObject());
  c->Listen(kState);

  calls.clear();
  // Called directly rather than through Raise, so that the labels pushed before the exception can
  // be checked. C is never reached.
  EXPECT_THROW(hub->Call(kState), std::runtime_error);
  EXPECT_EQ(calls, (Calls{"A", "Bad"}));
  EXPECT_EQ(hub->EntryCount(kState), 3);
  fail = false;
  EXPECT_EQ(Raise(kState), (Calls{"A", "Bad", "C"}));
}

TEST_F(CallbackTest, AListenerMayReplaceItsOwnActionWhileCalled) {
  Listener* a = Owner("A");
  Listener* b = Owner("B");
  hub->SetListener(
      kState,
      [&] {
        calls.push_back("A first");
        // The new action replaces the one now running. It is first heard in the next notification,
        // and A keeps its place ahead of B.
        hub->SetListener(
            kState, [&] { calls.push_back("A second"); }, a->GetGameObject());
      },
      a->GetGameObject());
  b->Listen(kState);
  EXPECT_EQ(Raise(kState), (Calls{"A first", "B"}));
  EXPECT_EQ(Raise(kState), (Calls{"A second", "B"}));
}

TEST_F(CallbackTest, AListenerThatDestroysALaterOwnerStopsItsCall) {
  Listener* a = Owner("A");
  Listener* b = Owner("B");
  hub->SetListener(
      kState,
      [&] {
        calls.push_back("A");
        // B dies in the middle of the notification, so the hub has to test each owner when its
        // turn comes, not once at the start. A deferred Destroy would still let B be called.
        DestroyImmediate(b->GetGameObject());
      },
      a->GetGameObject());
  b->Listen(kState);
  EXPECT_EQ(Raise(kState), (Calls{"A"}));
}

}  // namespace
