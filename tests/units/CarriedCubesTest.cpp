#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "arena/TeamPlate.h"
#include "common/JellyFixture.h"
#include "common/PhysicsFixture.h"
#include "platform/time/Time.h"

namespace {
using CubeState = GameCube::CubeState;

// The frozen cubes of a computer jelly ride in one body, its eat root's; queries and contacts
// still meet each cube where it is, and a cube that leaves the jelly is a body of its own again.
class CarriedCubesTest : public JellyTest {
 protected:
  static Rigidbody* CarriedBody(JellyUnit* jelly) { return jelly->jellyEatRoot->GetComponent<Rigidbody>(); }
  int Objects() const { return world->GetStats().collisionObjects; }
  static constexpr LayerMask CUBES = 1u << GameLayers::CUBE;
};

TEST_F(CarriedCubesTest, FrozenCubesRideAsOneBodyThatQueriesAndContactsStillSee) {
  AIUnit* jelly = Computer(TeamType::RED, Vector3(-20, 0, 0));
  Frames(1);
  const int before = Objects();
  std::vector<GameCube*> cubes = Feed(jelly, 3);
  Frames(2);
  EXPECT_EQ(Objects(), before + 3);
  for (GameCube* c : cubes) EXPECT_EQ(c->GetCollider()->AttachedRigidbody(), c->GetRigidbody());

  Seconds(1.05);
  // Three frozen cubes, one body in the world.
  EXPECT_EQ(Objects(), before + 1);
  for (GameCube* c : cubes) {
    EXPECT_TRUE(c->GetRigidbody()->IsKinematic());
    EXPECT_TRUE(c->IsFolded());
    EXPECT_EQ(c->GetCollider()->AttachedRigidbody(), CarriedBody(jelly));
  }

  // The jelly goes elsewhere; its cubes' colliders go with it (fed cubes float where they were
  // made, at their offsets from the jelly).
  const Vector3 offset = cubes[0]->GetTransform()->Position() - jelly->GetTransform()->Position();
  jelly->GetTransform()->SetPosition(Vector3(10, 0, -30));
  PhysicsFrame();
  EXPECT_LT(glm::distance(cubes[0]->GetTransform()->Position(), Vector3(10, 0, -30) + offset), 1e-3f);
  for (size_t i = 0; i < cubes.size(); ++i) {
    SCOPED_TRACE(i);
    GameCube* c = cubes[i];
    BoxCollider* box = c->GetCollider();
    const Vector3 p = c->GetTransform()->Position();
    std::vector<Collider*> near = Physics::OverlapSphere(p, 0.2f, CUBES, QueryTriggers::Ignore);
    EXPECT_NE(std::find(near.begin(), near.end(), box), near.end());
    bool seen = false;
    for (Vector3 from : {Vector3(0, 40, 0), Vector3(-40, 0, 0), Vector3(0, 0, 40)}) {
      for (const RaycastHit& h : Physics::RaycastAll(p + from, -from, 80.0f, CUBES, QueryTriggers::Ignore))
        if (h.collider == box) {
          seen = true;
          // The first face met lies 1 to 1.8 short of the centre, however the cube is turned.
          EXPECT_GT(h.distance, 40.0f - 1.8f);
          EXPECT_LT(h.distance, 40.0f - 0.99f);
        }
      EXPECT_TRUE(seen) << from.x << " " << from.y << " " << from.z;
    }
  }
  // The nearest cube along a ray through one of them is that one, for a sweep as for a ray.
  const Vector3 p = cubes[1]->GetTransform()->Position();
  RaycastHit hit;
  ASSERT_TRUE(
      Physics::SphereCast(p + Vector3(0, 40, 0), 0.1f, Vector3(0, -1, 0), 80.0f, CUBES, hit, QueryTriggers::Ignore));
  EXPECT_EQ(hit.collider, cubes[1]->GetCollider());

  // A box dropped onto a frozen cube lands on that cube and hears which one it hit.
  std::vector<std::string> log;
  const Vector3 top = cubes[0]->GetTransform()->Position();
  GameObject* probe = PhysicsTest::Box("Probe", top + Vector3(0, 3.5f, 0), Vector3(1.0f), Body::Simulated);
  probe->SetLayer(GameLayers::CUBE);
  auto* heard = probe->AddComponent<ContactLog>(&log, "Probe");
  for (int i = 0; i < 40 && heard->lastEnter.collider == nullptr; ++i) PhysicsFrame();
  ASSERT_NE(heard->lastEnter.collider, nullptr);
  EXPECT_EQ(heard->lastEnter.collider->GetComponent<GameCube>(), cubes[0]);
  EXPECT_GT(probe->GetTransform()->Position().y, top.y + 0.9f);
  EXPECT_GT(heard->lastEnter.normal.y, 0.5f) << "pushed up by the cube beneath";
}

TEST_F(CarriedCubesTest, ACubeThatLeavesTheJellyIsABodyOfItsOwnAgain) {
  gm->GameStart();
  AIUnit* small = Computer(TeamType::RED, Vector3(-20, 0, 0));
  Frames(1);
  const int before = Objects();
  std::vector<GameCube*> cubes = Feed(small, 4);
  Seconds(1.05);
  ASSERT_TRUE(std::all_of(cubes.begin(), cubes.end(), [](GameCube* c) { return c->IsFolded(); }));
  ASSERT_EQ(Objects(), before + 1);

  // Smashed by a bigger jelly of the other team: the first two fly out, each on its own.
  AIUnit* big = Computer(TeamType::BLUE, Vector3(-30, 0, 30));
  Feed(big, 9);
  Seconds(0.4);
  big->GetTransform()->SetPosition(Vector3(-25, 0, 0));
  PhysicsFrame();
  ASSERT_EQ(small->GetCubes().size(), 2u);
  PhysicsFrame();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    GameCube* c = cubes[i];
    const bool dropped = i < 2;
    EXPECT_EQ(c->IsFolded(), !dropped);
    EXPECT_EQ(c->GetCollider()->AttachedRigidbody(), dropped ? c->GetRigidbody() : CarriedBody(small));
    EXPECT_EQ(c->GetRigidbody()->IsKinematic(), !dropped);
    if (dropped) {
      // The knock-out's impulse of 40 along the ground, on a body of mass 1.
      const Vector3 v = c->GetRigidbody()->Velocity();
      EXPECT_NEAR(std::hypot(v.x, v.z), 40.0f, 3.0f);
      EXPECT_TRUE(c->GetRigidbody()->UseGravity());
    }
  }

  // Delivered: the rest go to the plate as kinematic bodies without colliders, and the emptied
  // carried body leaves the world.
  Destroy(big->GetGameObject());
  Seconds(0.8);  // the knock-back's flight
  small->GetTransform()->SetPosition(stage->GetRedPlate()->GetTransform()->Position());
  ASSERT_TRUE(Until([&] { return small->GetCubes().empty(); }, 240));
  for (int i = 2; i < 4; ++i) {
    SCOPED_TRACE(i);
    GameCube* c = cubes[i];
    EXPECT_EQ(c->GetCubeState(), CubeState::TWEEN_PLATE);
    EXPECT_FALSE(c->IsFolded());
    EXPECT_TRUE(c->GetRigidbody()->InWorld());
    EXPECT_TRUE(c->GetRigidbody()->IsKinematic());
    EXPECT_FALSE(c->GetCollider()->Enabled());
    EXPECT_EQ(c->GetRigidbody()->Velocity(), Vector3(0.0f));
  }
  Frames(2);
  EXPECT_EQ(Objects(), before + 2) << "the two dropped cubes";
}
}  // namespace
