#include <gtest/gtest.h>

#include <functional>

#include "common/PhysicsFixture.h"

namespace {

class SweepTest : public PhysicsTest {
 protected:
  std::vector<std::string> log;
};

// A 2-unit cube fired at 240 u/s (8 units a step) ends its steps 4 units before and after the
// target, which lies within 2 units of x = 0 along the cube's path: only its sweep can meet it, and
// without one the cube passes through. The targets are of each form a sweep meets, placed so that
// the cube's inscribed sphere (radius 1) reaches them off their middle, some just past the edge of
// their bounds: turned, scaled, of two boxes off their body's origin, round, simulated.
TEST_F(SweepTest, AFastCubeMeetsWhatItsSphereReachesWhateverItsShapeAndPlace) {
  struct Target {
    const char* name;
    std::function<GameObject*()> make;
    float lane;  // the cube's path: along x at this z
  };
  const Target targets[] = {
      {"a thin block head-on",
       [] {
         return Box("Target", {0.0f, 0.0f, 0.0f}, {0.5f, 4.0f, 4.0f});
       },
       0.0f},
      // The path passes 0.8 beside the block's side: the cube's sphere (radius 1) just reaches it.
      {"a thin block at its edge",
       [] {
         return Box("Target", {0.0f, 0.0f, 0.0f}, {0.5f, 4.0f, 4.0f});
       },
       2.8f},
      // Turned, a long block reaches the path with its end (near x = -1.5), 2.9 off it unturned.
      {"a block turned about y",
       [] {
         GameObject* go = Box("Target", {0.0f, 0.0f, 0.0f}, {6.0f, 4.0f, 0.5f});
         go->GetTransform()->SetRotation(math::AngleAxis(60.0f, Vector3(0.0f, 1.0f, 0.0f)));
         return go;
       },
       3.2f},
      {"a scaled kinematic block",
       [] {
         GameObject* go = Box("Target", {0.0f, 0.0f, 0.0f}, {0.05f, 0.4f, 0.4f}, Body::Kinematic);
         go->GetTransform()->SetLocalScale(Vector3(10.0f));
         return go;
       },
       -2.8f},
      // Two blocks held off the body's origin, the body turned: the path meets the far one.
      {"a kinematic body of two blocks off its origin",
       [] {
         GameObject* go = GameObject::Create("Target");
         go->GetTransform()->SetPosition({-1.0f, 0.0f, 0.0f});
         go->GetTransform()->SetRotation(math::AngleAxis(20.0f, Vector3(0.0f, 1.0f, 0.0f)));
         for (float z : {3.0f, 7.0f}) {
           auto* box = go->AddComponent<BoxCollider>();
           box->SetSize({0.5f, 2.0f, 2.0f});
           box->SetCenter({0.0f, 0.0f, z});
         }
         AddBody(go, Body::Kinematic);
         return go;
       },
       7.2f},
      {"a ball off its middle",
       [] {
         return Ball("Target", {0.0f, 0.0f, 0.0f}, 0.2f);
       },
       1.0f},
      {"a resting simulated block",
       [] {
         GameObject* go = Box("Target", {0.0f, 0.0f, 0.0f}, {0.5f, 4.0f, 4.0f}, Body::Simulated);
         go->GetComponent<Rigidbody>()->SetUseGravity(false);
         go->GetComponent<Rigidbody>()->SetMass(1000.0f);
         return go;
       },
       2.7f},
  };
  world->SetGravity(Vector3(0.0f));
  for (const Target& target : targets)
    for (bool sweeps : {true, false}) {
      SCOPED_TRACE(testing::Message() << target.name << (sweeps ? ", with sweeps" : ", without"));
      log.clear();
      GameObject* wall = target.make();
      GameObject* cube = Box("Cube", {-20.0f, 0.0f, target.lane}, Vector3(2.0f), Body::Simulated);
      cube->AddComponent<ContactLog>(&log, "Cube");
      Rigidbody* rb = cube->GetComponent<Rigidbody>();
      rb->SetUseGravity(false);
      rb->SetContinuousCollision(sweeps);
      rb->SetVelocity({240.0f, 0.0f, 0.0f});
      Steps(6);
      // Met head-on it stops; met at an edge its contact ahead turns it aside.
      const bool turned = glm::length(rb->Velocity() - Vector3(240.0f, 0.0f, 0.0f)) > 1.0f;
      EXPECT_EQ(turned, sweeps) << "velocity " << rb->Velocity().x << " " << rb->Velocity().z;
      if (sweeps && target.lane == 0.0f) {
        EXPECT_EQ(CountOf(log, "Cube collision-enter Target"), 1);
      }
      DestroyImmediate(cube);
      DestroyImmediate(wall);
    }
}

}  // namespace

// The step that meets the block ends where the cube's sphere touches its face: the sweep cuts the
// move short there, on a turned block too, before any contact pushes the cube out.
TEST_F(SweepTest, TheStepThatMeetsABlockEndsWhereTheCubesSphereTouchesIt) {
  world->SetGravity(Vector3(0.0f));
  for (float turn : {0.0f, 30.0f}) {
    SCOPED_TRACE(testing::Message() << "block turned by " << turn);
    GameObject* block = Box("Block", {0.0f, 0.0f, 0.0f}, {0.5f, 4.0f, 12.0f});
    block->GetTransform()->SetRotation(math::AngleAxis(turn, Vector3(0.0f, 1.0f, 0.0f)));
    GameObject* cube = Box("Cube", {-20.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
    Rigidbody* rb = cube->GetComponent<Rigidbody>();
    rb->SetUseGravity(false);
    rb->SetVelocity({240.0f, 0.0f, 0.0f});
    Steps(3);  // ends at x = -12, -4, then at the block
    const Vector3 normal = block->GetTransform()->Rotation() * Vector3(-1.0f, 0.0f, 0.0f);
    const Vector3 p = cube->GetTransform()->Position();
    // Its sphere (radius 1) touches the face 0.25 off the block's middle.
    EXPECT_NEAR(glm::dot(p, normal), 1.25f, 0.01f) << p.x << " " << p.z;
    DestroyImmediate(cube);
    DestroyImmediate(block);
  }
}
