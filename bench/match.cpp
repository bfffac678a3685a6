// The frame cost of a whole autoplayed match, per physics step, beside the time Bullet's own
// step takes in it; and, as a secondary figure, a floor: a physics world holding the same bodies,
// stepped alone the same number of steps.
//
//   bench_match [--seed S] [--arena largest|default] [--jellies N] [--no-floor] [--profile]
//               [--frames-out FILE] [--stop-after SECONDS] [--later-match]
//
// --arena largest (the default) is the "Map" template with every wall and cube draw passing, the
// most cubes it makes; default is "Map" as the game loads it. --jellies is the number of jellies
// in the match, both teams together (10 as the game plays; 2 and 40 for the small and the crowded
// match). --no-floor skips the replay (for runs under a profiler). --profile switches on the
// engine's debug timers and prints where the frame time goes (the timers add a little to the
// frame times). --stop-after cuts the match short after that many seconds of the match clock.
// --later-match loads the arena's template before the match, as a session's second and later
// matches find it: the arena is then generated in the scene's first frame, not in the next.
//
// (a) The match is set up as the game's autoplay does (physics, path-finding, the game scene,
//     the persistent objects and the publisher services). Each Engine::Step (all game work plus
//     physics) is timed on one core, and so is Bullet's step inside it. The first timed frame
//     loads the game scene, as the game's scene switch does; the arena is generated in the next.
//     A frame that runs a physics step is a step's frame; the others run game work only. Bullet's
//     contact manifolds are counted by kind after every step (outside the timed frame), and the
//     carried heaps' contact points (carried cubes against each other) measured for their overlap.
// (b) Every 300 physics steps every collider and body of the match's world is copied (kind, size,
//     layer, placement, velocities, sleep, which body rides on which). After the match each copy
//     is rebuilt in a fresh engine and its physics world alone is stepped as many steps as the
//     match ran from it, the jellies circling with the cubes they carry. This is a quieter world
//     than the match (fewer pairs touch), so the floor is a lower bound, not the physics' cost in
//     the match.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Autopilot.h"
#include "app/CommandLine.h"
#include "app/GameScene.h"
#include "app/Services.h"
#include "arena/ArenaTemplates.h"
#include "arena/StageSetting.h"
#include "core/GameLayers.h"
#include "core/GameManager.h"
#include "core/GameTypes.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Prefab.h"
#include "platform/time/Time.h"
#include "units/GameCube.h"
#include "units/JellyUnit.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Summary {
  size_t count = 0;
  double median = 0.0, p99 = 0.0, max = 0.0, total = 0.0;
};

Summary Summarise(std::vector<double> ms) {
  Summary s;
  s.count = ms.size();
  if (ms.empty()) return s;
  for (double v : ms) s.total += v;
  std::sort(ms.begin(), ms.end());
  s.median = ms[ms.size() / 2];
  s.p99 = ms[std::min(ms.size() - 1, (ms.size() * 99) / 100)];
  s.max = ms.back();
  return s;
}

// Counts the physics steps of the match and remembers their length.
class StepCounter : public EngineSystem {
 public:
  void FixedStep(float dt) override {
    ++steps;
    lastStep = dt;
  }
  long steps = 0;
  float lastStep = 0.0f;
};

// ---- The copy of a physics world --------------------------------------------------------

struct ColliderCopy {
  Collider::Kind kind = Collider::Kind::Box;
  Vector3 center{0.0f}, size{1.0f};
  float radius = 0.5f;
  MeshPtr mesh;
  bool convex = false;
  bool trigger = false;
  int layer = 0;
  Vector3 position{0.0f}, scale{1.0f};
  Quaternion rotation{1, 0, 0, 0};
  int body = -1;  // index into the body copies; -1 for a static collider
  bool onBodyObject = false;
};

struct BodyCopy {
  int parent = -1;  // the body it rides on (a cube carried by a jelly), else -1
  Vector3 position{0.0f}, scale{1.0f};
  Quaternion rotation{1, 0, 0, 0};
  bool kinematic = true, useGravity = true, freezeRotation = false, sleeping = false, sphere = false;
  float mass = 1.0f, drag = 0.0f, angularDrag = 0.05f;
  Vector3 velocity{0.0f}, angularVelocity{0.0f};
  int layer = 0;
};

struct WorldCopy {
  std::vector<ColliderCopy> colliders;
  std::vector<BodyCopy> bodies;
  PhysicsWorld::Stats stats;
  double atGameSeconds = 0.0;
};

void CollectColliders(GameObject* go, std::vector<Collider*>& out) {
  for (auto& c : go->Components())
    if (auto* col = dynamic_cast<Collider*>(c.get()); col && !col->IsDestroyed() && col->InWorld()) out.push_back(col);
  for (auto& child : go->GetTransform()->ChildObjects()) CollectColliders(child.get(), out);
}

WorldCopy CopyWorld(Engine& engine, PhysicsWorld& world) {
  WorldCopy copy;
  copy.stats = world.GetStats();
  copy.atGameSeconds = Time::GameTime();
  std::vector<Collider*> colliders;
  for (Scene* s : {engine.Scenes().ActiveScene(), engine.Scenes().PersistentScene()})
    if (s)
      for (auto& root : s->Roots()) CollectColliders(root.get(), colliders);
  std::map<Rigidbody*, int> bodyIndex;
  for (Collider* c : colliders) {
    ColliderCopy cc;
    cc.kind = c->GetKind();
    cc.trigger = c->IsTrigger();
    cc.layer = c->GetGameObject()->Layer();
    const Transform* t = c->GetTransform();
    cc.position = t->Position();
    cc.rotation = t->Rotation();
    cc.scale = t->LossyScale();
    if (auto* box = dynamic_cast<BoxCollider*>(c)) {
      cc.center = box->Center();
      cc.size = box->Size();
    } else if (auto* sphere = dynamic_cast<SphereCollider*>(c)) {
      cc.center = sphere->Center();
      cc.radius = sphere->Radius();
    } else if (auto* mesh = dynamic_cast<MeshCollider*>(c)) {
      cc.mesh = mesh->GetMesh();
      cc.convex = mesh->Convex();
    }
    if (Rigidbody* rb = c->AttachedRigidbody()) {
      auto [it, fresh] = bodyIndex.emplace(rb, static_cast<int>(copy.bodies.size()));
      if (fresh) {
        BodyCopy b;
        const Transform* bt = rb->GetTransform();
        b.position = bt->Position();
        b.rotation = bt->Rotation();
        b.scale = bt->LossyScale();
        b.kinematic = rb->IsKinematic();
        b.useGravity = rb->UseGravity();
        b.freezeRotation = rb->FreezeRotation();
        b.sleeping = rb->IsSleeping();
        b.mass = rb->Mass();
        b.drag = rb->Drag();
        b.angularDrag = rb->AngularDrag();
        b.velocity = rb->Velocity();
        b.angularVelocity = rb->AngularVelocity();
        b.layer = rb->GetGameObject()->Layer();
        copy.bodies.push_back(b);
      }
      cc.body = it->second;
      cc.onBodyObject = c->GetGameObject() == rb->GetGameObject();
      if (cc.kind == Collider::Kind::Sphere && !cc.trigger) copy.bodies[cc.body].sphere = true;
    }
    copy.colliders.push_back(std::move(cc));
  }
  // Bodies that sit under another body (cubes in a jelly) move with it in the copy too.
  for (auto& [rb, index] : bodyIndex)
    for (Transform* t = rb->GetTransform()->Parent(); t; t = t->Parent()) {
      Rigidbody* up = t->GetGameObject()->GetComponent<Rigidbody>();
      auto it = up ? bodyIndex.find(up) : bodyIndex.end();
      if (it != bodyIndex.end()) {
        copy.bodies[index].parent = it->second;
        break;
      }
    }
  return copy;
}

void AddColliderTo(GameObject* go, const ColliderCopy& cc) {
  Collider* made = nullptr;
  switch (cc.kind) {
    case Collider::Kind::Box: {
      auto* box = go->AddComponent<BoxCollider>();
      box->SetCenter(cc.center);
      box->SetSize(cc.size);
      made = box;
      break;
    }
    case Collider::Kind::Sphere: {
      auto* sphere = go->AddComponent<SphereCollider>();
      sphere->SetCenterAndRadius(cc.center, cc.radius);
      made = sphere;
      break;
    }
    case Collider::Kind::Mesh: {
      auto* mesh = go->AddComponent<MeshCollider>();
      mesh->SetMesh(cc.mesh);
      mesh->SetConvex(cc.convex);
      made = mesh;
      break;
    }
  }
  made->SetIsTrigger(cc.trigger);
}

Vector3 Divide(const Vector3& a, const Vector3& b) {
  return {b.x != 0.0f ? a.x / b.x : 0.0f, b.y != 0.0f ? a.y / b.y : 0.0f, b.z != 0.0f ? a.z / b.z : 0.0f};
}

// Builds the copy under one inactive root, then switches it on so that everything joins the
// world at once. Returns the kinematic jelly bodies (sphere colliders), which the floor moves.
std::vector<Transform*> BuildWorld(const WorldCopy& copy) {
  GameObject* root = GameObject::Create("Floor");
  root->SetActive(false);
  std::vector<GameObject*> bodyObjects(copy.bodies.size(), nullptr);
  std::vector<Transform*> movers;
  // Parents first, so that a carried cube can be placed under its jelly.
  std::vector<int> order;
  std::vector<bool> placed(copy.bodies.size(), false);
  while (order.size() < copy.bodies.size())
    for (size_t i = 0; i < copy.bodies.size(); ++i) {
      const int parent = copy.bodies[i].parent;
      if (!placed[i] && (parent < 0 || placed[parent])) {
        placed[i] = true;
        order.push_back(static_cast<int>(i));
      }
    }
  for (int index : order) {
    const BodyCopy& b = copy.bodies[index];
    GameObject* parent = b.parent >= 0 ? bodyObjects[b.parent] : root;
    GameObject* go = GameObject::Create("Body", parent->GetTransform());
    go->SetLayer(b.layer);
    Transform* t = go->GetTransform();
    t->SetPositionAndRotation(b.position, b.rotation);
    t->SetLocalScale(b.parent >= 0 ? Divide(b.scale, copy.bodies[b.parent].scale) : b.scale);
    auto* rb = go->AddComponent<Rigidbody>();
    rb->SetIsKinematic(b.kinematic);
    rb->SetMass(b.mass);
    rb->SetDrag(b.drag);
    rb->SetAngularDrag(b.angularDrag);
    rb->SetUseGravity(b.useGravity);
    rb->SetFreezeRotation(b.freezeRotation);
    rb->SetVelocity(b.velocity);
    rb->SetAngularVelocity(b.angularVelocity);
    if (b.sleeping) rb->Sleep();
    bodyObjects[index] = go;
    if (b.kinematic && b.sphere && b.parent < 0) movers.push_back(t);
  }
  for (const ColliderCopy& cc : copy.colliders) {
    GameObject* go = nullptr;
    if (cc.body >= 0 && cc.onBodyObject) {
      go = bodyObjects[cc.body];
    } else {
      Transform* parent = cc.body >= 0 ? bodyObjects[cc.body]->GetTransform() : root->GetTransform();
      go = GameObject::Create("Collider", parent);
      go->SetLayer(cc.layer);
      Transform* t = go->GetTransform();
      t->SetPositionAndRotation(cc.position, cc.rotation);
      t->SetLocalScale(cc.body >= 0 ? Divide(cc.scale, copy.bodies[cc.body].scale) : cc.scale);
    }
    AddColliderTo(go, cc);
  }
  root->SetActive(true);
  return movers;
}

// ---- Set-up shared with the game's autoplay ----------------------------------------------

// "Map" as the game loads it, or with every wall and cube draw passing (the most cubes it can
// make); with start positions for `jellies` jellies.
void RegisterArena(bool largest, int jellies) {
  const int starts = std::max(ArenaTemplates::START_POSITIONS, (jellies + 1) / 2);
  Assets::RegisterFactory<Prefab>(ArenaTemplates::MAP_KEY, [largest, starts](std::string&) {
    StageSetting::Maze maze = ArenaTemplates::LoadMazeSetting();
    if (largest) {
      maze.WallPlacementThreshold = -1.0f;
      maze.CubePlacementThreshold = -1.0f;
    }
    return ArenaTemplates::MakeArenaTemplate(maze, starts);
  });
}

// ---- Contact manifolds by kind -----------------------------------------------------------

enum ManifoldKind {
  CARRIED_CARRIED,
  CARRIED_OWN_TRIGGER,
  CARRIED_OTHER_TRIGGER,
  CARRIED_OTHER,
  LOOSE_TRIGGER,
  LOOSE_LOOSE,
  LOOSE_WALL_GROUND,
  OTHER_TRIGGER,
  OTHER,
  MANIFOLD_KINDS
};
const char* const MANIFOLD_NAMES[MANIFOLD_KINDS] = {
    "carried/carried",     "carried/own trigger", "carried/other trigger",
    "carried/other solid", "loose/trigger",       "loose/loose",
    "loose/wall+ground",   "other/trigger",       "other"};

// A carried heap's contact point this deep counts as a deep overlap (the cubes are 2 units wide).
constexpr float HEAP_DEEP = 0.04f;

enum class Part { CARRIED, LOOSE, TRIGGER, WALL_GROUND, OTHER };

Part PartOf(Collider* c, JellyUnit** owner) {
  *owner = nullptr;
  if (!c) return Part::OTHER;
  if (c->IsTrigger()) {
    Rigidbody* rb = c->AttachedRigidbody();
    if (rb) *owner = rb->GetComponent<JellyUnit>();
    return Part::TRIGGER;
  }
  const int layer = c->GetGameObject()->Layer();
  if (layer == GameLayers::WALL || layer == GameLayers::GROUND) return Part::WALL_GROUND;
  if (GameCube* cube = c->GetComponent<GameCube>()) {
    const auto state = cube->GetCubeState();
    if (cube->GetOwner() && (state == GameCube::CubeState::TWEEN_JELLY || state == GameCube::CubeState::IN_JELLY)) {
      *owner = cube->GetOwner();
      return Part::CARRIED;
    }
    if (layer != GameLayers::WALL) return Part::LOOSE;
  }
  return Part::OTHER;
}

// A step's parts by collider: a cube is in several manifolds, and finding its cube component
// walks the object's components.
struct Classified {
  Part part;
  JellyUnit* owner;
};
using PartCache = std::unordered_map<const Collider*, Classified>;

Part PartOf(Collider* c, JellyUnit** owner, PartCache& parts) {
  auto [it, fresh] = parts.try_emplace(c);
  if (fresh) it->second.part = PartOf(c, &it->second.owner);
  *owner = it->second.owner;
  return it->second.part;
}

ManifoldKind KindOf(const PhysicsWorld::Manifold& m, PartCache& parts) {
  JellyUnit *oa = nullptr, *ob = nullptr;
  Part a = PartOf(m.a, &oa, parts), b = PartOf(m.b, &ob, parts);
  if (a > b) {
    std::swap(a, b);
    std::swap(oa, ob);
  }
  switch (a) {
    case Part::CARRIED:
      if (b == Part::CARRIED) return CARRIED_CARRIED;
      if (b == Part::TRIGGER) return oa == ob ? CARRIED_OWN_TRIGGER : CARRIED_OTHER_TRIGGER;
      return CARRIED_OTHER;
    case Part::LOOSE:
      if (b == Part::TRIGGER) return LOOSE_TRIGGER;
      if (b == Part::LOOSE) return LOOSE_LOOSE;
      if (b == Part::WALL_GROUND) return LOOSE_WALL_GROUND;
      return OTHER;
    default:
      return a == Part::TRIGGER || b == Part::TRIGGER ? OTHER_TRIGGER : OTHER;
  }
}

// The measurement runs on one core: the thread is pinned to the core it started on.
void PinToOneCore() {
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct MatchResult {
  std::vector<double> frameMs;
  // For each frame that ran a physics step: the whole frame and Bullet's step inside it.
  std::vector<double> stepFrameMs, bulletMs;
  double manifolds[MANIFOLD_KINDS] = {};  // summed over the steps
  int peakManifolds[MANIFOLD_KINDS] = {};
  // Contact points of carried cubes with each other (the heaps inside jellies), summed over the steps.
  double heapDepth = 0.0;
  long heapPoints = 0, heapDeepPoints = 0;
  double loopMs = 0.0;  // the whole match loop, bench bookkeeping included
  long steps = 0;
  float step = 0.033f;
  double gameSeconds = 0.0;
  int placeCubes = 0, walls = 0;
  std::pair<int, int> score{0, 0};
  const char* result = "";
  // Copies of the world every COPY_EVERY physics steps, with the step they were taken at.
  std::vector<WorldCopy> copies;
  std::vector<long> copySteps;
  int busiest = -1;     // the copy with the most awake simulated bodies
  int arenaFrame = -1;  // the frame that generated the arena
  bool ended = false;
  Engine::FrameTimes times;
  std::vector<std::pair<std::string, double>> byType;
  PhysicsWorld::Times physicsTimes;
};

MatchResult PlayMatch(uint64_t seed, const std::string& dataDir, bool largest, int jellies, bool profile,
                      double stopAfter, bool laterMatch) {
  MatchResult out;
  Random::InitState(seed);
  Engine engine;
  PhysicsWorld physics;
  engine.AddSystem(&physics);
  engine.AddSystem(&Pathfinding::Instance());
  StepCounter counter;
  engine.AddSystem(&counter);
  GameScene::Register();
  RegisterArena(largest, jellies);
  GameScene::CreatePersistentObjects();
  Options options;
  options.headless = true;
  options.autoplay = true;
  options.seed = seed;
  options.dataDir = dataDir;
  CreatePublisherServices(options);

  // The scene loads inside the first timed frame, as the game's scene switch loads it: the
  // switch's LoadSceneAsync builds it in the next frame's scene update, and the frame then runs
  // its starts, physics and updates. The arena itself follows in the frame after (its template
  // arrives from the asset queue), or in the same frame when the template is loaded already.
  if (laterMatch) Assets::Load<Prefab>(ArenaTemplates::MAP_KEY);
  bool loaded = false;
  engine.Scenes().LoadSceneAsync(GameScene::GAME, [&loaded, jellies] {
    GameManager* hub = GameManager::Instance();
    if (!hub) return;
    loaded = true;
    hub->teamPlayers = std::max(1, jellies / 2);
    auto* pilot = GameObject::Create("Autopilot")->AddComponent<Autopilot>();
    pilot->takeRewards = true;  // half time and extra time taken: the long match
  });
  const double start = Time::UnscaledTime();
  constexpr double MATCH_LIMIT_SECONDS = 900.0;
  constexpr long COPY_EVERY = 300;
  long nextCopy = 1;
  out.frameMs.reserve(static_cast<size_t>(MATCH_LIMIT_SECONDS * 60));
  engine.SetProfiling(profile);
  // The physics timers cost a few clock reads a step; Bullet's share is read from them.
  physics.SetProfiling(true);
  const auto loop0 = Clock::now();
  for (int frame = 0;; ++frame) {
    GameManager* gm = GameManager::Instance();
    if (gm && gm->State() == GameState::END) {
      out.ended = true;
      break;
    }
    if (engine.QuitRequested() || Time::UnscaledTime() - start > MATCH_LIMIT_SECONDS) break;
    if (stopAfter > 0.0 && Time::UnscaledTime() - start >= stopAfter) {
      out.ended = true;  // cut short on purpose
      break;
    }
    const long stepsBefore = counter.steps;
    const double bulletBefore = physics.GetTimes().simulate;
    const auto t0 = Clock::now();
    engine.Step();
    const double ms = Ms(Clock::now() - t0);
    if (!loaded) {
      std::fprintf(stderr, "the game scene has no GameManager\n");
      std::exit(1);
    }
    if (out.arenaFrame < 0 && GameManager::Instance() && GameManager::Instance()->GetStageSetting())
      out.arenaFrame = frame;
    out.frameMs.push_back(ms);
    if (counter.steps > stepsBefore) {
      out.stepFrameMs.push_back(ms);
      out.bulletMs.push_back((physics.GetTimes().simulate - bulletBefore) * 1e3);
      int count[MANIFOLD_KINDS] = {};
      PartCache parts;
      for (const PhysicsWorld::Manifold& m : physics.Manifolds()) {
        const ManifoldKind kind = KindOf(m, parts);
        ++count[kind];
        if (kind != CARRIED_CARRIED) continue;
        for (int j = 0; j < m.points && j < 4; ++j) {
          out.heapDepth += m.depth[j];
          out.heapDeepPoints += m.depth[j] > HEAP_DEEP;
        }
        out.heapPoints += m.points;
      }
      for (int k = 0; k < MANIFOLD_KINDS; ++k) {
        out.manifolds[k] += count[k];
        out.peakManifolds[k] = std::max(out.peakManifolds[k], count[k]);
      }
    }
    if (counter.steps >= nextCopy) {
      out.copies.push_back(CopyWorld(engine, physics));
      out.copySteps.push_back(counter.steps);
      nextCopy = counter.steps + COPY_EVERY;
      const int awake = out.copies.back().stats.awakeSimulatedBodies;
      if (out.busiest < 0 || awake > out.copies[out.busiest].stats.awakeSimulatedBodies)
        out.busiest = static_cast<int>(out.copies.size()) - 1;
    }
  }
  out.loopMs = Ms(Clock::now() - loop0);
  out.times = engine.Times();
  out.byType = engine.TimesByType();
  out.physicsTimes = physics.GetTimes();
  out.steps = counter.steps;
  out.step = counter.lastStep > 0.0f ? counter.lastStep : 0.033f;
  out.gameSeconds = Time::UnscaledTime() - start;
  if (GameManager* gm = GameManager::Instance()) {
    out.score = gm->GetTeamCubeCount();
    out.result = ToString(gm->LastResult());
    if (StageSetting* stage = gm->GetStageSetting()) out.walls = static_cast<int>(stage->GetWallCubes().size());
  }
  if (out.busiest >= 0)
    for (const ColliderCopy& c : out.copies[out.busiest].colliders)
      if (c.layer == GameLayers::CUBE && !c.trigger) ++out.placeCubes;
  engine.RemoveSystem(&counter);
  engine.RemoveSystem(&Pathfinding::Instance());
  engine.RemoveSystem(&physics);
  return out;
}

// Each copy is rebuilt in a fresh engine and stepped for as many steps as the match ran from it.
std::vector<double> StepFloor(const MatchResult& match) {
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(match.steps));
  const float step = match.step;
  for (size_t k = 0; k < match.copies.size(); ++k) {
    const long steps = (k + 1 < match.copies.size() ? match.copySteps[k + 1] : match.steps) - match.copySteps[k];
    Engine engine;
    PhysicsWorld world;
    engine.AddSystem(&world);
    std::vector<Transform*> movers = BuildWorld(match.copies[k]);
    std::vector<Vector3> origins;
    for (Transform* t : movers) origins.push_back(t->Position());
    for (long i = 0; i < steps; ++i) {
      // The jellies circle where they stood, at about their speed, so their pairs stay live.
      const float a = static_cast<float>(i) * step * 1.2f;
      for (size_t j = 0; j < movers.size(); ++j) {
        const float phase = a + static_cast<float>(j);
        movers[j]->SetPosition(origins[j] + Vector3(std::cos(phase), 0.0f, std::sin(phase)) * 20.0f);
      }
      const auto t0 = Clock::now();
      world.FixedStep(step);
      ms.push_back(Ms(Clock::now() - t0));
    }
    engine.RemoveSystem(&world);
  }
  return ms;
}

// Where the frames' time went, from the engine's and the physics world's debug timers.
void PrintBreakdown(const MatchResult& m) {
  const Engine::FrameTimes& t = m.times;
  const PhysicsWorld::Times& p = m.physicsTimes;
  const double frames = std::max(1L, t.frames);
  auto row = [&](const char* name, double seconds) {
    std::printf("  %-28s %8.1f ms  %6.1f us/frame\n", name, seconds * 1e3, seconds * 1e6 / frames);
  };
  std::printf("where the match's frame time goes (%ld frames, timers on):\n", t.frames);
  row("events, scenes, asset loads", t.events);
  row("FixedUpdate hooks", t.fixedHooks);
  row("physics steps", t.fixedSystems);
  row("  sync transforms to Bullet", p.sync);
  row("  Bullet stepSimulation", p.simulate);
  row("  pull simulated transforms", p.pull);
  row("  contact notifications", p.contacts);
  row("Update hooks", t.updateHooks);
  row("per-frame systems", t.frameSystems);
  row("routines (task scheduler)", t.routines);
  row("tweens", t.tweens);
  row("LateUpdate hooks", t.lateHooks);
  row("end of frame (destruction)", t.endOfFrame);
  std::printf("  scene queries: %ld, %.1f ms (inside the hooks above)\n", p.queries, p.queryTime * 1e3);
  std::printf("  by component type and system:\n");
  for (const auto& [name, seconds] : m.byType)
    if (seconds * 1e3 >= 1.0) row(("    " + name).c_str(), seconds);
}

void Print(const char* what, const Summary& s) {
  std::printf("  %-30s n=%-6zu p50 %7.3f ms   p99 %7.3f ms   max %8.3f ms   total %8.1f ms\n", what, s.count, s.median,
              s.p99, s.max, s.total);
}
}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 5;
  std::string framesOut;
  double stopAfter = 0.0;
  bool profile = false, floor = true, largest = true, laterMatch = false;
  int jellies = 2 * GameManager::TEAM_PLAYER;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--profile") {
      profile = true;
    } else if (a == "--later-match") {
      laterMatch = true;
    } else if (a == "--no-floor") {
      floor = false;
    } else if (a == "--arena" && i + 1 < argc &&
               (std::string(argv[i + 1]) == "largest" || std::string(argv[i + 1]) == "default")) {
      largest = std::string(argv[++i]) == "largest";
    } else if (a == "--jellies" && i + 1 < argc && std::atoi(argv[i + 1]) >= 2) {
      jellies = std::atoi(argv[++i]);
    } else if (a == "--stop-after" && i + 1 < argc) {
      stopAfter = std::strtod(argv[++i], nullptr);
    } else if (a == "--frames-out" && i + 1 < argc) {
      framesOut = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seed S] [--arena largest|default] [--jellies N>=2] [--no-floor] [--profile] "
                   "[--frames-out FILE] [--stop-after SECONDS] [--later-match]\n",
                   argv[0]);
      return 2;
    }
  }
  Log::SetQuiet(true);
  Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
  PinToOneCore();
  char tmpl[] = "/tmp/wobble-bench-match-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    std::perror("mkdtemp");
    return 1;
  }

  MatchResult match = PlayMatch(seed, dir, largest, jellies, profile, stopAfter, laterMatch);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (!match.ended || match.copies.empty()) {
    std::fprintf(stderr, "the match did not end\n");
    return 1;
  }
  if (!framesOut.empty()) {
    std::ofstream f(framesOut);
    for (double v : match.frameMs) f << v << "\n";
  }

  const Summary frames = Summarise(match.frameMs);
  const Summary stepFrames = Summarise(match.stepFrameMs);
  const Summary bullet = Summarise(match.bulletMs);
  std::vector<double> ownMs(match.stepFrameMs.size());
  for (size_t i = 0; i < ownMs.size(); ++i) ownMs[i] = match.stepFrameMs[i] - match.bulletMs[i];
  const Summary own = Summarise(ownMs);
  const WorldCopy& peak = match.copies[std::max(0, match.busiest)];
  const PhysicsWorld::Stats& st = peak.stats;

  std::printf(
      "%s arena, %d jellies, seed %llu: %s  BLUE %d  RED %d  %.1f game s, %zu frames, %ld physics steps of "
      "%.3f s\n",
      largest ? "largest" : "default", jellies, static_cast<unsigned long long>(seed), match.result, match.score.first,
      match.score.second, match.gameSeconds, frames.count, match.steps, match.step);
  std::printf(
      "world copied %zu times; the busiest, at %.1f s: %d objects, %d simulated (%d awake), %d kinematic, %d static, "
      "%d triggers; %d cube colliders, %d walls\n",
      match.copies.size(), peak.atGameSeconds, st.collisionObjects, st.simulatedBodies, st.awakeSimulatedBodies,
      st.kinematicBodies, st.staticColliders, st.triggers, match.placeCubes, match.walls);
  std::printf("per physics step (frames that ran one):\n");
  Print("whole frame", stepFrames);
  Print("Bullet's step", bullet);
  Print("game's own (frame - Bullet)", own);
  std::printf("  frame / Bullet: %.2f (totals)\n", bullet.total > 0 ? stepFrames.total / bullet.total : 0.0);
  std::printf("all frames:\n");
  Print("frame", frames);
  std::printf(
      "  first frame %.3f ms; slowest frame %.3f ms (frame %zu)\n", match.frameMs.empty() ? 0.0 : match.frameMs.front(),
      frames.max,
      static_cast<size_t>(std::max_element(match.frameMs.begin(), match.frameMs.end()) - match.frameMs.begin()));
  if (match.arenaFrame >= 0)
    std::printf("  the scene's load in frame 0, the arena's generation in frame %d: %.3f ms\n", match.arenaFrame,
                match.frameMs[static_cast<size_t>(match.arenaFrame)]);
  const double gamePerWall = frames.total > 0 ? match.gameSeconds / (frames.total * 1e-3) : 0.0;
  std::printf(
      "game seconds per wall second: %.1f (%.0f ms in frames; %.0f ms for the loop with the bench's own work)\n",
      gamePerWall, frames.total, match.loopMs);
  std::printf("contact manifolds per step, mean (peak):\n");
  const double steps = std::max<size_t>(1, match.stepFrameMs.size());
  double all = 0.0;
  for (int k = 0; k < MANIFOLD_KINDS; ++k) {
    all += match.manifolds[k];
    std::printf("  %-22s %8.1f (%d)\n", MANIFOLD_NAMES[k], match.manifolds[k] / steps, match.peakManifolds[k]);
  }
  std::printf("  %-22s %8.1f\n", "all", all / steps);
  const double heapPoints = std::max<long>(1, match.heapPoints);
  std::printf("carried heaps' contact points: mean overlap %.3f, %.1f %% deeper than %.2f\n",
              match.heapDepth / heapPoints, 100.0 * match.heapDeepPoints / heapPoints, HEAP_DEEP);
  if (floor) {
    std::vector<double> floorMs = StepFloor(match);
    std::printf("floor, a quieter world (the match's bodies replayed without game work; fewer pairs touch):\n");
    Print("physics step alone", Summarise(floorMs));
  }
  if (profile) PrintBreakdown(match);
  if (largest)
    std::printf("aims (largest arena): p99 frame <= 3.5 ms: %s; >= 35 game s per wall s: %s; no frame > 20 ms: %s\n",
                frames.p99 <= 3.5 ? "met" : "NOT met", gamePerWall >= 35.0 ? "met" : "NOT met",
                frames.max <= 20.0 ? "met" : "NOT met");
  else
    std::printf("aims (default arena): >= 60 game s per wall s: %s\n", gamePerWall >= 60.0 ? "met" : "NOT met");
  return 0;
}
