// One physics step of an arena-sized world at 1/30 s: 2,000 idle kinematic cubes in touching
// groups, 100 kinematic 20-unit walls, a ground box, 10 kinematic jellies (a solid sphere and a
// trigger child) moving through the groups, and 300 simulated cubes kept tumbling by kicks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;

// Counts notifications so that the dispatch has somebody to call.
class Counter : public Component {
 public:
  void OnTriggerEnter(Collider*) override { ++enters; }
  void OnTriggerExit(Collider*) override { ++exits; }
  void OnTriggerStay(Collider*) override { ++stays; }
  void OnCollisionEnter(const Collision&) override { ++collisions; }
  static inline long enters = 0, exits = 0, stays = 0, collisions = 0;
};

GameObject* Cube(Vector3 pos, bool kinematic, float scale = 1.0f) {
  GameObject* go = GameObject::Create("Cube");
  go->GetTransform()->SetPosition(pos);
  go->GetTransform()->SetLocalScale(Vector3(scale));
  go->AddComponent<BoxCollider>()->SetSize(Vector3(2.0f));
  go->AddComponent<Rigidbody>()->SetIsKinematic(kinematic);
  return go;
}

struct Arena {
  struct Options {
    int idleCubes = 2000;
    int tumbling = 300;
    int walls = 100;
    int jellies = 10;
  };
  explicit Arena(Options o) : options(o) {
    engine = std::make_unique<Engine>();
    Time::SetFixedDeltaTime(kStep);
    world = std::make_unique<PhysicsWorld>();
    engine->AddSystem(world.get());
    GameObject* ground = GameObject::Create("Ground");
    ground->GetTransform()->SetPosition({0.0f, -5.0f, 0.0f});
    ground->AddComponent<BoxCollider>()->SetSize({800.0f, 10.0f, 800.0f});
    // Groups of 20 cubes (5 x 2 x 2, faces touching) on a grid across the arena.
    const int groups = std::max(1, options.idleCubes / 20);
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(groups))));
    for (int g = 0; g < groups; ++g) {
      Vector3 base(-300.0f + 600.0f * (g % side) / side, 1.0f, -300.0f + 600.0f * (g / side) / side);
      groupCentres.push_back(base + Vector3(4.0f, 2.0f, 1.0f));
      for (int i = 0; i < 20 && g * 20 + i < options.idleCubes; ++i)
        Cube(base + Vector3(2.0f * (i % 5), 2.0f * ((i / 5) % 2), 2.0f * (i / 10)), true);
    }
    // Wall blocks: the 2-unit template scaled by 10, around the edge.
    for (int w = 0; w < options.walls; ++w) {
      float t = -380.0f + 760.0f * static_cast<float>(w % 25) / 25.0f;
      Vector3 p = w < 25   ? Vector3(t, 10, -390)
                  : w < 50 ? Vector3(t, 10, 390)
                  : w < 75 ? Vector3(-390, 10, t)
                           : Vector3(390, 10, t);
      Cube(p, true, 10.0f);
    }
    for (int j = 0; j < options.jellies; ++j) {
      GameObject* jelly = GameObject::Create("Jelly");
      jelly->AddComponent<Rigidbody>()->SetIsKinematic(true);
      jelly->AddComponent<SphereCollider>()->SetRadius(3.0f);
      jelly->AddComponent<Counter>();
      GameObject* zone = GameObject::Create("Zone", jelly->GetTransform());
      auto* sc = zone->AddComponent<SphereCollider>();
      sc->SetRadius(6.0f);
      sc->SetIsTrigger(true);
      jellies.push_back(jelly);
    }
    // Loose cubes dropped onto the groups, three to a group, so they land on kinematic cubes.
    for (int i = 0; i < options.tumbling; ++i) {
      Vector3 over = groupCentres[(i / 3) % groupCentres.size()];
      GameObject* c = Cube(over + Vector3(2.5f * static_cast<float>(i % 3) - 2.5f, 6.0f + 3.0f * (i % 3), 0.0f), false);
      c->AddComponent<Counter>();
      tumbling.push_back(c->GetComponent<Rigidbody>());
    }
  }

  void Step() {
    // Jellies circle through the cube groups; the tumbling cubes get a kick every two seconds.
    const float t = static_cast<float>(steps) * kStep;
    for (size_t j = 0; j < jellies.size(); ++j) {
      float a = t * 0.3f + static_cast<float>(j);
      jellies[j]->GetTransform()->SetPosition(
          {std::cos(a) * (60.0f + 20.0f * j), 3.0f, std::sin(a) * (60.0f + 20.0f * j)});
    }
    if (steps % 60 == 0)
      for (size_t i = 0; i < tumbling.size(); ++i)
        tumbling[i]->AddForce({std::sin(static_cast<float>(i)) * 4.0f, 8.0f, std::cos(static_cast<float>(i)) * 4.0f},
                              ForceMode::VelocityChange);
    world->FixedStep(kStep);
    ++steps;
  }

  Options options;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<PhysicsWorld> world;
  std::vector<GameObject*> jellies;
  std::vector<Rigidbody*> tumbling;
  std::vector<Vector3> groupCentres;
  long steps = 0;
};

void Report(benchmark::State& state, std::vector<double>& ms, const Arena& arena) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  auto s = arena.world->GetStats();
  state.counters["objects"] = s.collisionObjects;
  state.counters["awake"] = s.awakeSimulatedBodies;
  state.counters["pairs"] = s.overlappingPairs;
  state.counters["manifolds"] = s.manifolds;
  state.counters["contacts"] = s.contactPairs;
}

void RunArena(benchmark::State& state, Arena::Options options) {
  Counter::enters = Counter::exits = 0;
  Arena arena(options);
  for (int i = 0; i < 30; ++i) arena.Step();  // let the first drop happen
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    arena.Step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  Report(state, ms, arena);
  state.counters["trigger_events"] = static_cast<double>(Counter::enters + Counter::exits);
}

void BM_ArenaStep(benchmark::State& state) { RunArena(state, {static_cast<int>(state.range(0)), 300, 100, 10}); }
// The same world without anything moving: what idle bodies cost.
void BM_IdleArenaStep(benchmark::State& state) { RunArena(state, {2000, 0, 100, 0}); }
void BM_IdleCubesOnly(benchmark::State& state) { RunArena(state, {static_cast<int>(state.range(0)), 0, 0, 0}); }

BENCHMARK(BM_ArenaStep)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_IdleArenaStep)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_IdleCubesOnly)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
