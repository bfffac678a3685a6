#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "common/PhysicsFixture.h"

namespace {

class PairCacheTest : public PhysicsTest {
 protected:
  using Named = std::pair<std::string, std::string>;

  // The world's contact manifolds by the names of their two objects.
  std::multiset<Named> ManifoldNames() const {
    std::multiset<Named> out;
    for (const PhysicsWorld::Manifold& m : world->Manifolds()) {
      std::string a = m.a ? m.a->GetGameObject()->Name() : "?", b = m.b ? m.b->GetGameObject()->Name() : "?";
      out.insert(a < b ? Named{a, b} : Named{b, a});
    }
    return out;
  }
  // Two boxes make one manifold: a pair left behind by a body that left would make a second one.
  void ExpectOneManifoldPerPair(const std::string& when) const {
    const std::multiset<Named> names = ManifoldNames();
    for (const Named& n : names) EXPECT_EQ(names.count(n), 1u) << n.first << " and " << n.second << ", " << when;
  }
  static std::multiset<Named> Without(std::multiset<Named> from, const std::string& name) {
    std::erase_if(from, [&](const Named& n) { return n.first == name || n.second == name; });
    return from;
  }

  std::vector<std::string> log;
};

// A body that leaves Bullet's world and comes back drops its own pairs and no others; back in, it
// meets what it touches again and moves with the others. A grid of touching cubes gives each of them pairs all over the
// broadphase's list, so the removals move pairs of the leaving cube and of others into the gaps.
TEST_F(PairCacheTest, ABodyLeavingTheWorldDropsOnlyItsOwnPairsAndCollidesAgainWhenBack) {
  struct Case {
    const char* name;
    std::function<void(GameObject*)> leave, back;
  };
  const Case cases[] = {
      {"switched kinematic and back", [](GameObject* go) { go->GetComponent<Rigidbody>()->SetIsKinematic(true); },
       [](GameObject* go) { go->GetComponent<Rigidbody>()->SetIsKinematic(false); }},
      {"its body switched off and on", [](GameObject* go) { go->GetComponent<Rigidbody>()->SetEnabled(false); },
       [](GameObject* go) { go->GetComponent<Rigidbody>()->SetEnabled(true); }},
      {"its object switched off and on", [](GameObject* go) { go->SetActive(false); },
       [](GameObject* go) { go->SetActive(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    GameObject* ground = Ground();
    constexpr int kCubes = 12;
    std::vector<GameObject*> cubes;
    for (int i = 0; i < kCubes; ++i) {
      const std::string name = "Cube" + std::to_string(i);
      GameObject* cube = Box(name, {(i % 4) * 1.01f, 0.5f, (i / 4) * 1.01f}, Vector3(1.0f), Body::Simulated);
      cube->AddComponent<ContactLog>(&log, name);
      cubes.push_back(cube);
    }
    Steps(10);
    for (int k = 0; k < kCubes; ++k) {
      GameObject* cube = cubes[(k * 5) % kCubes];
      const std::string name = cube->Name();
      std::multiset<Named> before = ManifoldNames();
      ASSERT_GE(std::count_if(before.begin(), before.end(), [&](const Named& n) { return n.second == name; }) +
                    std::count_if(before.begin(), before.end(), [&](const Named& n) { return n.first == name; }),
                2)
          << name << " touches the ground and a neighbour";
      c.leave(cube);
      EXPECT_EQ(ManifoldNames(), Without(before, name)) << name << " left";
      Steps(1);
      ExpectOneManifoldPerPair(name + " left");
      before = ManifoldNames();
      c.back(cube);
      EXPECT_EQ(ManifoldNames(), Without(before, name)) << name << " came back";
      Steps(1);
      ExpectOneManifoldPerPair(name + " came back");
    }
    Steps(60);
    for (GameObject* cube : cubes) {
      EXPECT_NEAR(cube->GetTransform()->Position().y, 0.5f, 0.05f) << cube->Name() << " rests on the ground";
      EXPECT_GE(CountOf(log, cube->Name() + " collision-enter Ground"), 2) << "met the ground again when back";
    }
    // Each one still moves under the step: none was dropped from the world's moving bodies.
    for (GameObject* cube : cubes) cube->GetComponent<Rigidbody>()->SetVelocity({0.0f, 6.0f, 0.0f});
    Steps(3);
    for (GameObject* cube : cubes) EXPECT_GT(cube->GetTransform()->Position().y, 1.0f) << cube->Name() << " jumps";
    for (GameObject* cube : cubes) DestroyImmediate(cube);
    DestroyImmediate(ground);
  }
}

}  // namespace
