/*
 * Measures how a force area pushes the bodies inside it, by stepping the physics and comparing
 * positions or velocities. The fixture lays a trigger box with an effector over the ground, and
 * each test drops cubes or a jelly into it. Exact pushes are read from a cube without gravity or
 * drag, as the velocity gained in a single step, after one step has let earlier settings run out.
 */
#include <gtest/gtest.h>

#include "common/ArenaFixture.h"
#include "platform/physics/Rigidbody.h"
#include "units/AreaEffector.h"

namespace {
// A force area (a static trigger box, 20 wide, on the default layer) over the ground.
class AreaEffectorTest : public ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    Ground(200.0f, GameLayers::GROUND);
    GameObject* zone = Box("Force area", Vector3(0, 5, 0), Vector3(20, 10, 20));
    zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
    effector = zone->AddComponent<AreaEffector>();
    // The length of 3 must not matter: with a force of 1 the tests expect a push of 1, so only the
    // direction counts.
    effector->SetForceDir(Vector3(3, 0, 0));
    effector->SetForce(1.0f);
  }
  GameCube* Cube(Vector3 pos, bool kinematic, bool gravity = true) {
    GameObject* obj = ArenaTemplates::MakeCubeTemplate()->Instantiate(pos, Quaternion(1, 0, 0, 0));
    auto* cube = obj->GetComponent<GameCube>();
    cube->GetRigidbody()->SetIsKinematic(kinematic);
    cube->GetRigidbody()->SetUseGravity(gravity);
    // Floating cubes measure the pushes exactly.
    if (!gravity) cube->GetRigidbody()->SetDrag(0.0f);
    return cube;
  }
  // Velocity gained in the step after the next (the push of a step acts in the following one).
  Vector3 PushOf(GameCube* cube) {
    Steps(1);
    Vector3 before = cube->GetRigidbody()->Velocity();
    Steps(1);
    return cube->GetRigidbody()->Velocity() - before;
  }
  AreaEffector* effector = nullptr;
};

TEST_F(AreaEffectorTest, PushesSimulatedCubesAlongItsDirectionButNotKinematicOnesOrJellies) {
  GameCube* loose = Cube(Vector3(-5, 1, -5), false);
  GameCube* floating = Cube(Vector3(-5, 1, 5), true);
  GameObject* jellyObj = Ball("Jelly", Vector3(5, 3, 0), 2.0f, Body::Simulated, false, GameLayers::JELLY);
  jellyObj->AddComponent<TestJelly>();
  // Without gravity the jelly hangs inside the area, and any movement could only come from a push.
  jellyObj->GetComponent<Rigidbody>()->SetUseGravity(false);
  Steps(30);
  EXPECT_GT(loose->GetTransform()->Position().x, -3.0f);
  EXPECT_NEAR(loose->GetTransform()->Position().z, -5.0f, 0.05f);
  EXPECT_EQ(floating->GetTransform()->Position(), Vector3(-5, 1, 5));
  EXPECT_NEAR(glm::length(jellyObj->GetTransform()->Position() - Vector3(5, 3, 0)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::length(jellyObj->GetComponent<Rigidbody>()->Velocity()), 0.0f, 1e-4f);
}

TEST_F(AreaEffectorTest, TheImpulsePerStepIsForceTimesTheLargePlayersFactor) {
  GameCube* cube = Cube(Vector3(0, 5, 0), false, false);
  struct Case {
    float playerScale;  // 0: no player
    float push;
  };
  GameManager* gm = MakeGameManager();
  // The player stands well outside the area, which ends at 10 in x and z, so it acts through its
  // scale alone.
  TestJelly* player = MakeJelly(TeamType::BLUE, Vector3(50, 0, 50));
  // Ratio 0.5 x scale: within the jelly's range the factor is 1; at scale 20 it is 2.
  for (Case c : {Case{0.0f, 1.0f}, Case{10.0f, 1.0f}, Case{20.0f, 2.0f}}) {
    SCOPED_TRACE(c.playerScale);
    gm->SetPlayerUnit(c.playerScale > 0.0f ? player : nullptr);
    player->SetScale(c.playerScale);
    // Every case starts at rest in the middle of the area, so speed gained earlier cannot carry
    // the cube out.
    cube->GetRigidbody()->SetVelocity(Vector3(0.0f));
    cube->GetTransform()->SetPosition(Vector3(0, 5, 0));
    Vector3 push = PushOf(cube);
    EXPECT_NEAR(push.x, c.push, 1e-3f);
    EXPECT_NEAR(push.y, 0.0f, 1e-3f);
    EXPECT_NEAR(push.z, 0.0f, 1e-3f);
  }
  effector->SetForce(0.0f);
  // The first step in PushOf uses up the push left from the old force; the second must then add
  // nothing, whatever speed the cube has kept.
  EXPECT_NEAR(glm::length(PushOf(cube)), 0.0f, 1e-5f);
}

TEST_F(AreaEffectorTest, NoiseVariesThePushAroundItsDirection) {
  effector->SetNoise(true);
  effector->SetForce(0.2f);
  GameCube* cube = Cube(Vector3(0, 5, 0), false, false);
  std::vector<Vector3> pushes;
  for (int i = 0; i < 6; ++i) {
    // Only the position is reset. The speed may build up, because PushOf takes a difference.
    cube->GetTransform()->SetPosition(Vector3(0, 5, 0));
    pushes.push_back(PushOf(cube));
  }
  for (const Vector3& p : pushes) {
    // Noise turns the push but leaves its strength at the set force.
    EXPECT_NEAR(glm::length(p), 0.2f, 1e-3f);
    EXPECT_GT(p.x, 0.0f);  // normalised forceDir plus a unit vector stays within 90 degrees of it
  }
  int differing = 0;
  // Six pushes give five neighbouring pairs, and one pair may happen to be nearly alike.
  for (size_t i = 1; i < pushes.size(); ++i) differing += glm::length(pushes[i] - pushes[i - 1]) > 0.01f;
  EXPECT_GE(differing, 4);
}
}  // namespace
