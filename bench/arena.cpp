// The arena's costs: generating the largest arena of the "Map" template (every wall and every
// cube draw passing), the path-finding scan of it (whole, and each of the parts the game spreads
// over the frames after the generation), and the physics step with all of its cubes released and
// tumbling.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "arena/ArenaAssets.h"
#include "arena/ArenaTemplates.h"
#include "arena/NavScan.h"
#include "arena/StageSetting.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/navigation/NavMeshBake.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "units/GameCube.h"

namespace {
constexpr float STEP = 0.033f;    // the game's physics step at 45 frames per second and more
constexpr int TUMBLE_STEPS = 60;  // two seconds of tumbling per generated arena

struct Runtime {
  Runtime() {
    Log::SetQuiet(true);
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    engine = std::make_unique<Engine>();
    world = std::make_unique<PhysicsWorld>();
    engine->AddSystem(world.get());
    ArenaTemplates::Register();
    // Read before the first frame, as the game does, so that a generation only looks them up.
    LoadBaseModels();
    StageSetting::Maze maze = ArenaTemplates::LoadMazeSetting();
    maze.WallPlacementThreshold = -1.0f;
    maze.CubePlacementThreshold = -1.0f;
    arena = ArenaTemplates::MakeArenaTemplate(maze);
    Random::InitState(1);
  }
  ~Runtime() {
    engine.reset();
    world.reset();
  }
  std::unique_ptr<Engine> engine;
  std::unique_ptr<PhysicsWorld> world;
  PrefabPtr arena;
};

// Every loose cube simulated: the shapes released as a jelly's swallow would, single cubes too.
void ReleaseAll(StageSetting* stage) {
  std::vector<GameCube*> cubes = stage->GetPlaceCubes();
  for (GameCube* c : cubes) c->KinematicChain();
  for (GameCube* c : cubes) c->GetRigidbody()->SetIsKinematic(false);
}

void BM_GenerateLargestArena(benchmark::State& state) {
  Runtime rt;
  size_t cubes = 0, walls = 0;
  for (auto _ : state) {
    GameObject* obj = rt.arena->Instantiate();
    state.PauseTiming();
    auto* stage = obj->GetComponent<StageSetting>();
    cubes = stage->GetPlaceCubes().size();
    walls = stage->GetWallCubes().size();
    DestroyImmediate(obj);
    rt.engine->Scheduler().Clear();
    state.ResumeTiming();
  }
  state.counters["cubes"] = static_cast<double>(cubes);
  state.counters["walls"] = static_cast<double>(walls);
}
BENCHMARK(BM_GenerateLargestArena)->Unit(benchmark::kMillisecond);

// The whole scan at once, as a test or a tool runs it.
void BM_NavScanLargestArena(benchmark::State& state) {
  Runtime rt;
  GameObject* obj = rt.arena->Instantiate();
  rt.engine->Scheduler().Clear();
  auto* stage = obj->GetComponent<StageSetting>();
  const size_t walls = stage->GetWallCubes().size();
  bool built = true;
  for (auto _ : state) built = NavScan::Scan(*stage) && built;
  if (!built) state.SkipWithError("the scan failed");
  DestroyImmediate(obj);
  state.counters["walls"] = static_cast<double>(walls);
}
BENCHMARK(BM_NavScanLargestArena)->Unit(benchmark::kMillisecond);

// One part of the scan as the game runs it, a part a frame from the frame after the generation on;
// the first part gathers the arena's boxes too. The slowest part is the most a frame carries.
void BM_NavScanPart(benchmark::State& state) {
  Runtime rt;
  GameObject* obj = rt.arena->Instantiate();
  rt.engine->Scheduler().Clear();
  auto* stage = obj->GetComponent<StageSetting>();
  const int part = static_cast<int>(state.range(0));
  bool failed = false;
  for (auto _ : state) {
    std::unique_ptr<NavMeshBake> bake;
    if (part == 1) {
      bake = std::make_unique<NavMeshBake>(NavScan::Gather(*stage), NavScan::ArenaConfig());
    } else {
      state.PauseTiming();
      bake = std::make_unique<NavMeshBake>(NavScan::Gather(*stage), NavScan::ArenaConfig());
      for (int i = 1; i < part; ++i) bake->Step();
      state.ResumeTiming();
    }
    bake->Step();
    state.PauseTiming();
    failed = failed || bake->Failed();
    bake.reset();
    state.ResumeTiming();
  }
  if (failed) state.SkipWithError("the scan failed");
  DestroyImmediate(obj);
}
BENCHMARK(BM_NavScanPart)->DenseRange(1, NavMeshBake::kParts)->Unit(benchmark::kMillisecond);

void BM_PhysicsStepAllCubesTumbling(benchmark::State& state) {
  Runtime rt;
  Time::SetFixedDeltaTime(STEP);
  GameObject* obj = nullptr;
  int steps = TUMBLE_STEPS;
  size_t cubes = 0;
  int awake = 0;
  for (auto _ : state) {
    if (steps == TUMBLE_STEPS) {
      state.PauseTiming();
      if (obj) DestroyImmediate(obj);
      obj = rt.arena->Instantiate();
      auto* stage = obj->GetComponent<StageSetting>();
      ReleaseAll(stage);
      cubes = stage->GetPlaceCubes().size();
      steps = 0;
      state.ResumeTiming();
    }
    // One frame of exactly one physics step, with the cubes' contact notifications.
    rt.engine->Step(STEP);
    ++steps;
    if (steps == TUMBLE_STEPS / 2) awake = rt.world->GetStats().awakeSimulatedBodies;
  }
  if (obj) DestroyImmediate(obj);
  state.counters["cubes"] = static_cast<double>(cubes);
  state.counters["awake_at_1s"] = awake;
}
BENCHMARK(BM_PhysicsStepAllCubesTumbling)->Unit(benchmark::kMillisecond)->Iterations(TUMBLE_STEPS * 5);

// `--navmesh-fingerprints N` prints the scan's mesh for the largest arena and for "Map" arenas of
// seeds 1..N, so a cheaper scan can show that it bakes the same mesh.
int PrintNavMeshFingerprints(int seeds) {
  Runtime rt;
  PrefabPtr map = ArenaTemplates::MakeArenaTemplate(ArenaTemplates::LoadMazeSetting());
  for (int seed = 0; seed <= seeds; ++seed) {
    Random::InitState(static_cast<uint64_t>(seed));
    GameObject* obj = (seed == 0 ? rt.arena : map)->Instantiate();
    rt.engine->Scheduler().Clear();
    NavMesh mesh;
    std::string error;
    if (!mesh.Build(NavScan::Gather(*obj->GetComponent<StageSetting>()), NavScan::ArenaConfig(), &error)) {
      std::fprintf(stderr, "seed %d: %s\n", seed, error.c_str());
      return 1;
    }
    std::printf("%-8s %3d polys %4d verts %4d fingerprint %016llx\n", seed == 0 ? "largest" : "seed", seed,
                mesh.PolyCount(), mesh.VertexCount(), static_cast<unsigned long long>(mesh.Fingerprint()));
    DestroyImmediate(obj);
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--navmesh-fingerprints")
    return PrintNavMeshFingerprints(std::atoi(argv[2]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
