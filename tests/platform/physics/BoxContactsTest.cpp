#include <LinearMath/btPoolAllocator.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/PhysicsFixture.h"
#include "platform/base/Math.h"
#include "platform/physics/PhysicsAlgorithmBlock.h"
#include "platform/physics/PhysicsInternal.h"

namespace {

// The world's own handling of box-box points must give Bullet's manifolds bit for bit: the same
// scene played with Bullet's algorithm and with ours (fed by Bullet's detector) moves every body
// the same to the last bit and leaves every manifold with the same points (positions, distances,
// materials, ages, impulses) in the same slots, step by step.
class BoxContactsTest : public PhysicsTest {
 protected:
  // Cubes side by side on the ground at gaps from overlapping to out of reach, straight and turned;
  // a tower of five; cubes tumbling onto a heap; a kinematic body of box children sliding under
  // them; a cube taken away halfway.
  std::vector<std::string> Play() {
    world->SetGravity({0.0f, -9.81f, 0.0f});
    Ground(80.0f);
    const float gaps[] = {-0.3f, 0.0f, 0.015f, 0.05f};
    const Vector3 turns[] = {{0, 0, 0}, {0, 45, 0}, {30, 10, 35}};
    for (size_t g = 0; g < std::size(gaps); ++g)
      for (size_t t = 0; t < std::size(turns); ++t) {
        const Vector3 at(-30.0f + 7.0f * static_cast<float>(g), 1.0f, -20.0f + 6.0f * static_cast<float>(t));
        const std::string name = "Pair" + std::to_string(g) + "_" + std::to_string(t);
        Track(Box(name + "a", at, Vector3(2.0f), Body::Simulated));
        GameObject* b = Box(name + "b", at + Vector3(2.0f + gaps[g], 0.2f * static_cast<float>(t), 0.0f), Vector3(2.0f),
                            Body::Simulated);
        b->GetTransform()->SetRotation(math::Euler(turns[t].x, turns[t].y, turns[t].z));
        Track(b);
      }
    std::vector<GameObject*> tower;
    for (int i = 0; i < 5; ++i) {
      tower.push_back(Box("Tower" + std::to_string(i),
                          {20.0f + 0.1f * static_cast<float>(i), 1.0f + 2.0f * static_cast<float>(i), -15.0f},
                          Vector3(2.0f), Body::Simulated));
      tower.back()->GetTransform()->SetRotation(math::Euler(0.0f, 11.0f * static_cast<float>(i), 0.0f));
      if (i != 2) Track(tower.back());
    }
    for (int i = 0; i < 14; ++i) {
      GameObject* c = Box(
          "Tumbler" + std::to_string(i),
          {1.7f * static_cast<float>(i % 4), 1.5f + 2.1f * static_cast<float>(i / 4), 2.6f * static_cast<float>(i % 3)},
          Vector3(1.0f + 0.25f * static_cast<float>(i % 3)), Body::Simulated);
      c->GetTransform()->SetRotation(math::Euler(13.0f * static_cast<float>(i), 29.0f * static_cast<float>(i), 7.0f));
      Track(c);
    }
    GameObject* sled = GameObject::Create("Sled");
    sled->GetTransform()->SetPosition({-6.0f, 0.6f, 10.0f});
    sled->AddComponent<Rigidbody>()->SetIsKinematic(true);
    for (int i = 0; i < 3; ++i) {
      GameObject* child = GameObject::Create("Slat" + std::to_string(i), sled->GetTransform());
      child->GetTransform()->SetLocalPositionAndRotation({2.1f * static_cast<float>(i), 0.0f, 0.0f},
                                                         math::Euler(0.0f, 9.0f * static_cast<float>(i), 0.0f));
      child->AddComponent<BoxCollider>()->SetSize(Vector3(2.0f, 1.0f, 2.0f));
    }
    for (int i = 0; i < 3; ++i)
      Track(Box("Rider" + std::to_string(i), {-5.5f + 2.3f * static_cast<float>(i), 2.5f, 10.3f}, Vector3(1.5f),
                Body::Simulated));

    std::vector<std::string> lines;
    for (int step = 0; step < 70; ++step) {
      sled->GetTransform()->Translate({0.06f, 0.0f, 0.03f});
      if (step == 35) DestroyImmediate(tower[2]);
      Steps(1);
      for (GameObject* go : tracked) lines.push_back(std::to_string(step) + " " + go->Name() + " " + Bits(go));
      btDispatcher* dispatcher = world->GetImpl()->dispatcher;
      for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        std::string line = std::to_string(step) + " manifold " + std::to_string(m->getNumContacts());
        for (int k = 0; k < m->getNumContacts(); ++k) {
          const btManifoldPoint& p = m->getContactPoint(k);
          if (p.m_lifeTime > 0) ++agedPoints;
          line += " |" + Bits(p.m_localPointA) + Bits(p.m_localPointB) + Bits(p.m_positionWorldOnA) +
                  Bits(p.m_positionWorldOnB) + Bits(p.m_normalWorldOnB) + Bits(p.m_lateralFrictionDir1) +
                  Bits(p.m_lateralFrictionDir2);
          for (float v : {p.m_distance1, p.m_combinedFriction, p.m_combinedRestitution, p.m_appliedImpulse,
                          p.m_appliedImpulseLateral1})
            line += Bits(v);
          for (int v : {p.m_lifeTime, p.m_partId0, p.m_partId1, p.m_index0, p.m_index1, p.m_contactPointFlags})
            line += std::to_string(v) + " ";
        }
        const int before = counts.size() > static_cast<size_t>(i) ? counts[i] : 0;
        if (m->getNumContacts() < before) ++droppedPoints;
        if (counts.size() <= static_cast<size_t>(i)) counts.resize(i + 1);
        counts[i] = m->getNumContacts();
        lines.push_back(line);
      }
    }
    return lines;
  }

  static std::string Bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return std::to_string(bits) + " ";
  }
  static std::string Bits(const btVector3& v) { return Bits(v.x()) + Bits(v.y()) + Bits(v.z()); }
  static std::string Bits(const GameObject* go) {
    const Vector3 p = go->GetTransform()->Position();
    const Quaternion q = go->GetTransform()->Rotation();
    std::string out;
    for (float v : {p.x, p.y, p.z, q.x, q.y, q.z, q.w}) out += Bits(v);
    return out;
  }

  void Track(GameObject* go) { tracked.push_back(go); }

  std::vector<GameObject*> tracked;
  std::vector<int> counts;
  int agedPoints = 0;
  int droppedPoints = 0;
};

TEST_F(BoxContactsTest, BoxPairsGiveBulletsPointsBitForBit) {
  physics_internal::UseBulletBoxContacts(*world);
  const std::vector<std::string> bullets = Play();
  const int bulletsAged = agedPoints, bulletsDropped = droppedPoints;
  TearDown();
  SetUp();
  tracked.clear();
  counts.clear();
  agedPoints = droppedPoints = 0;
  physics_internal::UseBulletBoxDetector(*world);
  const std::vector<std::string> ours = Play();

  // The scene keeps points over many steps (replaced in place) and drops some.
  EXPECT_GT(bulletsAged, 1000);
  EXPECT_GT(bulletsDropped, 10);
  EXPECT_EQ(agedPoints, bulletsAged);
  EXPECT_EQ(droppedPoints, bulletsDropped);
  ASSERT_EQ(ours.size(), bullets.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], bullets[i]) << "line " << i;
}

// Our pair algorithms are checked at compile time against the block of Bullet's algorithm pool
// (PhysicsAlgorithmBlock.h), which takes any size asked for: the world's pool must hand out blocks
// at least that large, or a checked algorithm could still overrun its block.
TEST_F(BoxContactsTest, PairAlgorithmsFitTheWorldsPoolBlocks) {
  EXPECT_GE(static_cast<size_t>(world->GetImpl()->config->getCollisionAlgorithmPool()->getElementSize()),
            physics_internal::kPairAlgorithmBlock);
}

}  // namespace
