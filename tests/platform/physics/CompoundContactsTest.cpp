#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/PhysicsFixture.h"
#include "platform/base/Math.h"
#include "platform/physics/PhysicsInternal.h"

namespace {

// The world's own algorithm for compound bodies must give Bullet's contacts bit for bit: the same
// scene played with Bullet's algorithm and with ours moves every body the same to the last bit and
// lists the same manifolds in the same order with the same point counts, step by step.
class CompoundContactsTest : public PhysicsTest {
 protected:
  // Cubes next to each other on the ground, apart by these gaps (negative: overlapping; Bullet
  // keeps points of boxes up to 0.02 apart), straight and turned; a kinematic body of many box
  // children (a heap of frozen cubes) sliding under tumbling cubes and a ball, losing and gaining
  // a child on the way.
  std::vector<std::string> Play() {
    world->SetGravity({0.0f, -9.81f, 0.0f});
    Ground(80.0f);
    const float gaps[] = {-0.3f, 0.0f, 0.01f, 0.05f, 0.5f};
    const Vector3 turns[] = {{0, 0, 0}, {0, 45, 0}, {45, 0, 35}, {0.5f, 1.0f, 0.0f}};
    for (size_t g = 0; g < std::size(gaps); ++g)
      for (size_t t = 0; t < std::size(turns); ++t) {
        const Vector3 at(-30.0f + 7.0f * static_cast<float>(g), 1.2f, -20.0f + 6.0f * static_cast<float>(t));
        const std::string name = "Pair" + std::to_string(g) + "_" + std::to_string(t);
        Track(Box(name + "a", at, Vector3(2.0f), Body::Simulated));
        GameObject* b = Box(name + "b", at + Vector3(2.0f + gaps[g], 0.3f * static_cast<float>(t), 0.0f), Vector3(2.0f),
                            Body::Simulated);
        b->GetTransform()->SetRotation(math::Euler(turns[t].x, turns[t].y, turns[t].z));
        Track(b);
      }

    GameObject* heap = GameObject::Create("Heap");
    heap->GetTransform()->SetPosition({10.0f, 1.0f, 0.0f});
    heap->AddComponent<Rigidbody>()->SetIsKinematic(true);
    std::vector<GameObject*> children;
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < 6; ++k) {
        GameObject* child =
            GameObject::Create("Frozen" + std::to_string(i) + "_" + std::to_string(k), heap->GetTransform());
        child->GetTransform()->SetLocalPositionAndRotation(
            {2.1f * static_cast<float>(i), 0.4f * static_cast<float>((i + k) % 3), 2.1f * static_cast<float>(k)},
            math::Euler(0.0f, 7.0f * static_cast<float>(i * k), 0.0f));
        child->AddComponent<BoxCollider>()->SetSize(Vector3(2.0f));
        children.push_back(child);
      }
    for (int i = 0; i < 12; ++i) {
      GameObject* c = Box("Tumbler" + std::to_string(i),
                          {11.0f + 1.7f * static_cast<float>(i % 4), 4.0f + 2.3f * static_cast<float>(i / 4),
                           1.0f + 2.9f * static_cast<float>(i % 3)},
                          Vector3(2.0f), Body::Simulated);
      c->GetTransform()->SetRotation(math::Euler(13.0f * static_cast<float>(i), 29.0f * static_cast<float>(i), 0.0f));
      Track(c);
    }
    Track(Ball("Ball", {14.0f, 6.0f, 5.0f}, 0.8f, Body::Simulated));

    std::vector<std::string> lines;
    for (int step = 0; step < 75; ++step) {
      heap->GetTransform()->Translate({0.05f, 0.0f, 0.02f});
      if (step == 30) DestroyImmediate(children[7]);
      if (step == 45) {
        GameObject* extra = GameObject::Create("Extra", heap->GetTransform());
        extra->GetTransform()->SetLocalPosition({4.0f, 2.2f, 4.0f});
        extra->AddComponent<BoxCollider>()->SetSize(Vector3(2.0f));
      }
      Steps(1);
      for (GameObject* go : tracked) lines.push_back(std::to_string(step) + " " + go->Name() + " " + Bits(go));
      for (const PhysicsWorld::Manifold& m : world->Manifolds()) {
        lines.push_back(std::to_string(step) + " manifold " + NameOf(m.a) + " " + NameOf(m.b) + " " +
                        std::to_string(m.points));
        if (m.points == 0) ++emptyManifolds;
        if (m.points > 0 && (IsFrozen(m.a) || IsFrozen(m.b))) ++frozenContacts;
      }
    }
    return lines;
  }

  void Track(GameObject* go) { tracked.push_back(go); }
  static std::string NameOf(const Collider* c) { return c ? c->GetGameObject()->Name() : "?"; }
  static bool IsFrozen(const Collider* c) { return c && c->GetGameObject()->Name().rfind("Frozen", 0) == 0; }
  // The placement to the last bit.
  static std::string Bits(GameObject* go) {
    const Vector3 p = go->GetTransform()->Position();
    const Quaternion q = go->GetTransform()->Rotation();
    const float values[] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w};
    std::string out;
    for (float v : values) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      out += std::to_string(bits) + " ";
    }
    return out;
  }

  std::vector<GameObject*> tracked;
  int emptyManifolds = 0;
  int frozenContacts = 0;
};

TEST_F(CompoundContactsTest, CompoundPairsGiveBulletsContactsBitForBit) {
  physics_internal::UseBulletCompoundContacts(*world);
  const std::vector<std::string> bullets = Play();
  const int bulletsEmpty = emptyManifolds, bulletsFrozen = frozenContacts;
  TearDown();
  SetUp();
  tracked.clear();
  emptyManifolds = frozenContacts = 0;
  const std::vector<std::string> ours = Play();

  // The scene reaches pairs apart with a manifold and contacts with the compound's children.
  EXPECT_GT(bulletsEmpty, 100);
  EXPECT_GT(bulletsFrozen, 100);
  EXPECT_EQ(emptyManifolds, bulletsEmpty);
  EXPECT_EQ(frozenContacts, bulletsFrozen);
  ASSERT_EQ(ours.size(), bullets.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], bullets[i]) << "line " << i;
}

}  // namespace
