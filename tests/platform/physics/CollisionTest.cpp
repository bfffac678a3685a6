/*
 * Plays small scenes of boxes in the fixture's world and checks who is told about a collision, how
 * often and with what data. A test places its objects, attaches logs that write into one shared
 * list, advances the world with Steps and then counts entries by their exact text. The scenes
 * cover a hit followed by a separation, pairs of solids that must stay silent, a body whose
 * collider sits on a child, and objects destroyed or switched while a notification is running.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/PhysicsFixture.h"

namespace {

class CollisionTest : public PhysicsTest {
 protected:
  // Shared by the logs of a test. An entry names the listener first, then the event, then the
  // object it met, so each side of a contact is counted separately.
  std::vector<std::string> log;
};

TEST_F(CollisionTest, SimulatedBoxAgainstAKinematicWallEntersAndExitsOnce) {
  world->SetGravity(Vector3(0.0f));
  GameObject* wall = Box("Wall", {10.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Kinematic);
  wall->GetTransform()->SetLocalScale(Vector3(10.0f));  // a 20-unit block, its face at x = 0
  auto* wallLog = wall->AddComponent<ContactLog>(&log, "Wall");
  GameObject* box = Box("Box", {-5.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  auto* boxLog = box->AddComponent<ContactLog>(&log, "Box");
  auto* rb = box->GetComponent<Rigidbody>();
  // The box's leading face starts at x = -4, so at 6 units per second it needs two thirds of a
  // second to reach the wall's face at x = 0; its centre then rests at -1.
  rb->SetVelocity({6.0f, 0.0f, 0.0f});
  Steps(60);
  EXPECT_EQ(CountOf(log, "Box collision-enter Wall"), 1);
  EXPECT_EQ(CountOf(log, "Wall collision-enter Box"), 1);
  EXPECT_EQ(CountOf(log, "Box collision-exit Wall"), 0) << "resting against the wall is one long contact";
  EXPECT_NEAR(box->GetTransform()->Position().x, -1.0f, 0.1f);

  // Each side sees the contact from its own end: the normal points towards the listener, and the
  // relative velocity is the other's minus its own, here 0 - 6 = -6 for the box and 6 - 0 = 6 for
  // the wall.
  const Collision& seenByBox = boxLog->lastEnter;
  EXPECT_EQ(seenByBox.collider, wall->GetComponent<BoxCollider>());
  EXPECT_EQ(seenByBox.rigidbody, wall->GetComponent<Rigidbody>());
  EXPECT_EQ(seenByBox.gameObject, wall);
  EXPECT_NEAR(glm::length(seenByBox.normal - Vector3(-1, 0, 0)), 0.0f, 1e-3f) << "from the wall towards the box";
  EXPECT_NEAR(glm::length(seenByBox.relativeVelocity - Vector3(-6, 0, 0)), 0.0f, 0.05f) << "the speed it hit with";
  EXPECT_NEAR(seenByBox.point.x, 0.0f, 0.3f);
  const Collision& seenByWall = wallLog->lastEnter;
  EXPECT_EQ(seenByWall.collider, box->GetComponent<BoxCollider>());
  EXPECT_EQ(seenByWall.rigidbody, rb);
  EXPECT_NEAR(glm::length(seenByWall.normal - Vector3(1, 0, 0)), 0.0f, 1e-3f);
  EXPECT_NEAR(glm::length(seenByWall.relativeVelocity - Vector3(6, 0, 0)), 0.0f, 0.05f);

  // Moving away ends the contact. The enter count must still be 1 afterwards, so parting adds an
  // exit and no second enter.
  rb->SetVelocity({-3.0f, 0.0f, 0.0f});
  Steps(30);
  EXPECT_EQ(CountOf(log, "Box collision-exit Wall"), 1);
  EXPECT_EQ(CountOf(log, "Wall collision-exit Box"), 1);
  EXPECT_EQ(CountOf(log, "Box collision-enter Wall"), 1);
}

TEST_F(CollisionTest, SolidsCollideOnlyWhenOneIsSimulated) {
  world->SetGravity(Vector3(0.0f));
  GameObject* still = Box("Still", {0.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Kinematic);
  still->AddComponent<ContactLog>(&log, "Still");
  // It spans z from 1 to 5 while the mover spans -1 to 1, so the two share the plane z = 1 as the
  // mover slides past.
  GameObject* wall = Box("Static", {0.0f, 0.0f, 3.0f}, Vector3(2.0f, 2.0f, 4.0f));
  wall->AddComponent<ContactLog>(&log, "Static");
  GameObject* mover = Box("Mover", {-6.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Kinematic);
  mover->AddComponent<ContactLog>(&log, "Mover");
  // 24 moves of 0.5 take the mover from x = -6 to 6, with a step after each so that the
  // overlapping positions on the way are simulated too.
  for (int i = 0; i < 24; ++i) {  // straight through the other kinematic and along the static one
    mover->GetTransform()->Translate({0.5f, 0.0f, 0.0f});
    Steps(1);
  }
  EXPECT_TRUE(log.empty());

  // A simulated box in the mover's way is pushed, and both hear of it.
  GameObject* loose = Box("Loose", {10.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
  loose->AddComponent<ContactLog>(&log, "Loose");
  // Without gravity the box stays where it was put, and these steps give it time to fall asleep.
  // The check below stops the test if it is still awake, since the push would then not show that a
  // sleeping body is woken.
  Steps(90);
  ASSERT_TRUE(loose->GetComponent<Rigidbody>()->IsSleeping());
  // The mover's front face goes from x = 7 to 11. It reaches the loose box's near face at 9 after
  // four moves, and the other four push.
  for (int i = 0; i < 8; ++i) {
    mover->GetTransform()->Translate({0.5f, 0.0f, 0.0f});
    Steps(1);
  }
  EXPECT_EQ(CountOf(log, "Mover collision-enter Loose"), 1);
  EXPECT_EQ(CountOf(log, "Loose collision-enter Mover"), 1);
  EXPECT_GT(loose->GetTransform()->Position().x, 10.5f) << "the moving kinematic body woke and pushed it";
}

// The rigidbody is on the parent and the only collider on the child. Both hear of the ground,
// while the ground hears once, with the child as the game object and the parent's rigidbody as the
// body.
TEST_F(CollisionTest, ABodysOwnerHearsWhatItsChildCollidersTouch) {
  Ground()->AddComponent<ContactLog>(&log, "Ground");
  GameObject* body = GameObject::Create("Body");
  body->GetTransform()->SetPosition({0.0f, 5.0f, 0.0f});
  auto* rb = body->AddComponent<Rigidbody>();
  body->AddComponent<ContactLog>(&log, "Owner");
  GameObject* piece = GameObject::Create("Piece", body->GetTransform());
  piece->GetTransform()->SetLocalPosition({0.0f, -1.0f, 0.0f});
  piece->AddComponent<BoxCollider>();
  piece->AddComponent<ContactLog>(&log, "Piece");
  ContactLog* groundLog = engine->Scenes().ActiveScene()->FindRoot("Ground")->GetComponent<ContactLog>();
  Steps(90);
  EXPECT_EQ(CountOf(log, "Owner collision-enter Ground"), 1);
  EXPECT_EQ(CountOf(log, "Piece collision-enter Ground"), 1);
  EXPECT_EQ(CountOf(log, "Ground collision-enter Piece"), 1);
  EXPECT_EQ(groundLog->lastEnter.rigidbody, rb);
  EXPECT_EQ(groundLog->lastEnter.gameObject, piece);
  // Seen from the ground, which does not move, the relative velocity is the falling piece's own,
  // hence negative in y.
  EXPECT_LT(groundLog->lastEnter.relativeVelocity.y, -5.0f) << "the piece fell onto the ground";
}

// Acts on its first collision.
class Wrecker : public Component {
 public:
  explicit Wrecker(std::function<void(Wrecker*, const Collision&)> act) : act_(std::move(act)) {}
  void OnCollisionEnter(const Collision& c) override {
    if (done_) return;
    // Set before the call because the action may destroy this very component; nothing here touches
    // a member once it returns.
    done_ = true;
    act_(this, c);
  }

 private:
  std::function<void(Wrecker*, const Collision&)> act_;
  bool done_ = false;
};

// First acts during its own notification while Second, dropped from the same height, lands beside
// it. They are 4 apart and 2 wide, so they do not touch, and Second shows whether the world
// carries on properly.
TEST_F(CollisionTest, DestroyingInsideACollisionNotificationIsSafe) {
  struct Case {
    const char* name;
    std::function<void(Wrecker*, const Collision&)> act;
    bool secondStays;  // whether the second box ends up resting on the ground
  };
  const Case cases[] = {
      {"destroys itself at once", [](Wrecker* w, const Collision&) { DestroyImmediate(w->GetGameObject()); }, true},
      {"destroys itself later", [](Wrecker* w, const Collision&) { Destroy(w->GetGameObject()); }, true},
      {"destroys the ground at once", [](Wrecker*, const Collision& c) { DestroyImmediate(c.gameObject); }, false},
      {"turns kinematic", [](Wrecker* w, const Collision&) { w->GetComponent<Rigidbody>()->SetIsKinematic(true); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one world and one list, and each expects its own count of 0 or 1.
    log.clear();
    GameObject* ground = Ground();
    ground->AddComponent<ContactLog>(&log, "Ground");
    GameObject* first = Box("First", {0.0f, 1.5f, 0.0f}, Vector3(2.0f), Body::Simulated);
    first->AddComponent<Wrecker>(c.act);
    GameObject* second = Box("Second", {4.0f, 1.5f, 0.0f}, Vector3(2.0f), Body::Simulated);
    second->AddComponent<ContactLog>(&log, "Second");
    Steps(60);
    if (c.secondStays) {
      EXPECT_NEAR(second->GetTransform()->Position().y, 1.0f, 0.05f);
      EXPECT_EQ(CountOf(log, "Second collision-enter Ground"), 1);
    } else {
      // A box resting on the ground has its centre at y = 1, so below -1 it has fallen past where
      // the ground was.
      EXPECT_LT(second->GetTransform()->Position().y, -1.0f);
      EXPECT_EQ(CountOf(log, "Second collision-enter Ground"), 0) << "the ground went before it was told";
    }
    // Looked up by name because the case may already have destroyed First or the ground, which
    // would leave the pointers above dangling.
    for (const char* name : {"Ground", "First", "Second"})
      if (auto* go = engine->Scenes().ActiveScene()->FindRoot(name)) DestroyImmediate(go);
    Steps(1);
  }
}

}  // namespace
