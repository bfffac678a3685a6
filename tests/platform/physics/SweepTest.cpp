#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/PhysicsFixture.h"
#include "platform/physics/PhysicsInternal.h"

namespace {

class SweepTest : public PhysicsTest {
 protected:
  std::vector<std::string> log;

  // A fresh world, its sweeps logged; with `bulletsWalk` the broadphase walks its tree as Bullet does.
  void Restart(bool bulletsWalk) {
    TearDown();
    SetUp();
    sweeps.clear();
    if (bulletsWalk) physics_internal::UseBulletRayWalk(*world);
    physics_internal::LogSweeps(*world, &sweeps);
  }

  static std::string Bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return std::to_string(bits) + " ";
  }
  static std::string Line(const physics_internal::SweepRecord& r) {
    std::string out = std::to_string(r.body) + (r.contact ? " ahead " : " after ") + std::to_string(r.hit) + " ";
    out += Bits(r.fraction);
    for (int i = 0; i < 3; ++i) out += Bits(r.normal[i]) + Bits(r.point[i]);
    return out;
  }

  // Both walks hand on the same leaves in the same order for paths from each body's place, of
  // many directions and lengths, for a point and for boxes of two sizes.
  void ExpectBulletsCandidates(const std::vector<GameObject*>& bodies) {
    struct Recorder : btBroadphaseRayCallback {
      std::vector<const btBroadphaseProxy*> seen;
      bool process(const btBroadphaseProxy* proxy) override {
        seen.push_back(proxy);
        return true;
      }
    };
    btBroadphaseInterface* broadphase = world->GetImpl()->broadphase;
    const btVector3 directions[] = {{1, 0, 0}, {0, -1, 0}, {0.6f, -0.3f, 0.74f}, {-0.2f, 0.1f, -0.97f}, {0, 0, 1}};
    int checked = 0, leaves = 0;
    for (const GameObject* go : bodies)
      for (const btVector3& d : directions)
        for (float length : {0.0f, 0.3f, 2.0f, 12.0f})
          for (float extent : {0.0f, 0.5f, 1.0f}) {
            const Vector3 p = go->GetTransform()->Position();
            const btVector3 from(p.x, p.y, p.z), to = from + d * length, box(extent, extent, extent);
            std::vector<const btBroadphaseProxy*> seen[2];
            for (bool bullets : {true, false}) {
              Recorder recorder;
              const btVector3 unit = length > 0.0f ? (to - from).normalized() : btVector3(0, 0, 0);
              for (int i = 0; i < 3; ++i) {
                recorder.m_rayDirectionInverse[i] = unit[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / unit[i];
                recorder.m_signs[i] = recorder.m_rayDirectionInverse[i] < 0.0f;
              }
              recorder.m_lambda_max = unit.dot(to - from);
              physics_internal::UseBulletRayWalk(*world, bullets);
              broadphase->rayTest(from, to, recorder, -box, box);
              seen[bullets] = recorder.seen;
            }
            ++checked;
            leaves += static_cast<int>(seen[0].size());
            ASSERT_EQ(seen[0], seen[1]) << go->Name() << " length " << length << " extent " << extent;
          }
    physics_internal::UseBulletRayWalk(*world, false);
    EXPECT_GT(leaves, checked * 2);
  }

  std::vector<physics_internal::SweepRecord> sweeps;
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

// The broadphase's own walk along a sweep must hand the casts Bullet's candidates in Bullet's
// order: every sweep of a scene of fast cubes shot at a row of wall blocks (some at the seams),
// a heap, a kinematic body of blocks and the ground finds the same hit, fraction, normal and
// point to the last bit as with Bullet's walk, and every body ends each step in the same place.
TEST_F(SweepTest, TheWalkAlongASweepFindsBulletsHitsBitForBit) {
  struct Shot {
    Vector3 from, velocity;
  };
  const Shot shots[] = {
      {{-2.0f, 1.5f, 0.0f}, {150.0f, 0.0f, 0.0f}},      // the seam of two wall blocks
      {{-2.0f, 1.5f, 2.0f}, {120.0f, 0.0f, 0.0f}},      // another seam
      {{-2.0f, 1.0f, -3.0f}, {90.0f, 0.0f, 7.0f}},      // a block off its middle
      {{14.0f, 1.0f, -12.0f}, {-60.0f, 0.0f, 60.0f}},   // past the wall's end, at the heap
      {{0.0f, 9.0f, -9.0f}, {-40.0f, -120.0f, 0.0f}},   // steeply at the ground
      {{-8.0f, 2.0f, 14.0f}, {100.0f, -10.0f, -1.0f}},  // the kinematic body
      {{2.0f, 1.5f, -6.5f}, {130.0f, 0.0f, 30.0f}},     // glancing along the wall
  };
  auto play = [&](bool bulletsWalk) {
    Restart(bulletsWalk);
    world->SetGravity({0.0f, -9.81f, 0.0f});
    Ground(80.0f);
    for (int i = 0; i < 6; ++i)
      Box("Wall" + std::to_string(i), {10.0f, 1.5f, -5.0f + 2.0f * static_cast<float>(i)}, {1.0f, 3.0f, 2.0f});
    std::vector<GameObject*> bodies;
    for (int i = 0; i < 18; ++i)
      bodies.push_back(Box("Heap" + std::to_string(i),
                           {-10.0f + 1.05f * static_cast<float>(i % 3), 0.5f + 1.1f * static_cast<float>(i / 9),
                            -6.0f + 1.05f * static_cast<float>((i / 3) % 3)},
                           Vector3(1.0f), Body::Simulated));
    GameObject* sled = GameObject::Create("Sled");
    sled->GetTransform()->SetPosition({2.0f, 1.0f, 14.0f});
    sled->AddComponent<Rigidbody>()->SetIsKinematic(true);
    for (int i = 0; i < 3; ++i) {
      GameObject* child = GameObject::Create("Slat" + std::to_string(i), sled->GetTransform());
      child->GetTransform()->SetLocalPositionAndRotation({0.0f, 0.0f, 2.1f * static_cast<float>(i) - 2.1f},
                                                         math::Euler(0.0f, 9.0f * static_cast<float>(i), 0.0f));
      child->AddComponent<BoxCollider>()->SetSize(Vector3(1.0f, 2.0f, 2.0f));
    }
    std::vector<std::string> lines;
    for (int step = 0; step < 90; ++step) {
      if (step % 30 == 0)
        for (size_t k = 0; k < std::size(shots); ++k) {
          const float wave = 0.13f * static_cast<float>(step / 30);
          GameObject* cube = Box("Shot" + std::to_string(k), shots[k].from + Vector3(0.0f, wave, 0.0f), Vector3(1.0f),
                                 Body::Simulated);
          cube->GetComponent<Rigidbody>()->SetVelocity(shots[k].velocity * (1.0f - wave));
          bodies.push_back(cube);
        }
      sled->GetTransform()->Translate({0.05f, 0.0f, 0.0f});
      Steps(1);
      for (const GameObject* go : bodies) {
        const Vector3 p = go->GetTransform()->Position();
        const Quaternion q = go->GetTransform()->Rotation();
        std::string line = std::to_string(step) + " " + go->Name() + " ";
        for (float v : {p.x, p.y, p.z, q.x, q.y, q.z, q.w}) line += Bits(v);
        lines.push_back(line);
      }
    }
    for (const physics_internal::SweepRecord& r : sweeps) lines.push_back(Line(r));
    if (!bulletsWalk) ExpectBulletsCandidates(bodies);
    return lines;
  };
  const std::vector<std::string> bullets = play(true);
  std::set<int> hitObjects;
  int hits = 0;
  for (const physics_internal::SweepRecord& r : sweeps)
    if (r.hit >= 0) {
      ++hits;
      hitObjects.insert(r.hit);
    }
  const size_t sweepCount = sweeps.size();
  const std::vector<std::string> ours = play(false);
  // The scene sweeps often and meets many objects: blocks, heap cubes, the sled, the ground.
  EXPECT_GT(sweepCount, 300u);
  EXPECT_GT(hits, 40);
  EXPECT_GT(hitObjects.size(), 10u);
  ASSERT_EQ(ours.size(), bullets.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], bullets[i]) << "line " << i;
}

// A sphere meeting the seam of two blocks side by side touches both at once; the first candidate
// in Bullet's order keeps the hit, and the walk must keep that order.
TEST_F(SweepTest, AtASeamTheWalkKeepsBulletsChoiceBetweenEqualHits) {
  struct Case {
    const char* name;
    bool left, right, bulletsWalk;
  };
  const Case cases[] = {
      {"both blocks, Bullet's walk", true, true, true},
      {"both blocks, our walk", true, true, false},
      {"the left block alone", true, false, false},
      {"the right block alone", false, true, false},
  };
  std::vector<physics_internal::SweepRecord> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(c.bulletsWalk);
    world->SetGravity(Vector3(0.0f));
    // Filed before the cube, after some other blocks, so that the two lie apart in the tree.
    for (int i = 0; i < 4; ++i) Box("Far" + std::to_string(i), {-30.0f, 0.0f, 10.0f * static_cast<float>(i)});
    if (c.left) Box("Left", {0.0f, 0.0f, -1.0f}, {1.0f, 4.0f, 2.0f});
    for (int i = 0; i < 4; ++i) Box("Far" + std::to_string(i + 4), {30.0f, 0.0f, 10.0f * static_cast<float>(i)});
    if (c.right) Box("Right", {0.0f, 0.0f, 1.0f}, {1.0f, 4.0f, 2.0f});
    GameObject* cube = Box("Cube", {-12.0f, 0.0f, 0.0f}, Vector3(2.0f), Body::Simulated);
    cube->GetComponent<Rigidbody>()->SetVelocity({240.0f, 0.0f, 0.0f});
    Steps(3);
    auto hit = std::find_if(sweeps.begin(), sweeps.end(), [](const auto& r) { return r.hit >= 0; });
    ASSERT_NE(hit, sweeps.end());
    first.push_back(*hit);
  }
  // A true tie: each block alone is met at the same fraction, with the same normal.
  EXPECT_EQ(Bits(first[2].fraction), Bits(first[3].fraction));
  EXPECT_EQ(Bits(first[2].normal[0]), Bits(first[3].normal[0]));
  EXPECT_EQ(Bits(first[0].fraction), Bits(first[2].fraction));
  EXPECT_EQ(Line(first[1]), Line(first[0]));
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
