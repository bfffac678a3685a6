/*
 * Builds the cube, the team plate and the whole arena in code as prefabs, and reads the maze
 * settings that size the arena. Register ties each prefab to its key through a factory, so it has
 * to run before those keys are loaded. The maze settings and the arena prefab share the key "Map"
 * and are told apart by type. The arena takes cube and plate from Assets when it can and hands
 * them, with the start places, to the StageSetting on its root.
 */
#include "arena/ArenaTemplates.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "arena/ArenaAssets.h"
#include "arena/TeamPlate.h"
#include "core/GameLayers.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleJson.h"
#include "platform/render/ParticleSystem.h"
#include "platform/scene/GameObject.h"
#include "units/GameCube.h"

namespace ArenaTemplates {
namespace {
constexpr float CUBE_MASS = 1.0f;
constexpr float CUBE_DRAG = 0.2f;
constexpr float PLATE_TRIGGER_HEIGHT = 2.0f;
constexpr float CONFETTI_SECONDS = 3.0f;
// Start places as (across, forward) fractions of the team area's side, from its centre; the
// plate takes the back of the area, so the jellies stand in front of it.
constexpr float START_FRACTIONS[START_POSITIONS][2] = {
    {0.0f, 0.30f}, {-0.20f, 0.22f}, {0.20f, 0.22f}, {-0.38f, 0.12f}, {0.38f, 0.12f}};
constexpr float EXTRA_ROW_SPACING = 7.0f;

// Only vertex positions are scaled, as an axis-aligned box keeps its normals under uneven scaling.
// Without the recalculation the bounds would stay those of the unit cube.
MeshPtr BoxMesh(const Vector3& size, const std::string& name) {
  MeshPtr m = Mesh::Cube(1.0f);
  for (auto& v : m->vertices) v *= size;
  m->name = name;
  m->RecalculateBounds();
  return m;
}

const MeshPtr& CubeMesh() {
  static MeshPtr mesh = Mesh::Cube(GameCube::CUBE_SIZE);
  return mesh;
}

MaterialPtr DefaultMaterial(const std::string& name, const Color& color) {
  auto m = std::make_shared<Material>(name);
  m->SetMainColor(color);
  return m;
}

// Falls back to a template built on the spot when the key yields none. That one is not handed to
// Assets, so each fallback call makes another.
PrefabPtr SharedCubeTemplate() {
  auto cube = Assets::Load<Prefab>(CUBE_KEY);
  return cube ? cube : MakeCubeTemplate();
}

PrefabPtr SharedPlateTemplate() {
  auto plate = Assets::Load<Prefab>(PLATE_KEY);
  return plate ? plate : MakePlateTemplate();
}

Vector3 FacingOf(TeamType team) { return team == TeamType::BLUE ? Vector3(0, 0, 1) : Vector3(0, 0, -1); }
}  // namespace

bool ParseMaze(const nlohmann::json& doc, StageSetting::Maze& out, std::string& error) {
  if (!doc.is_object()) {
    error = "the maze settings are not a JSON object";
    return false;
  }
  // Filled locally and copied to `out` only at the end, so a refused document leaves `out` as it
  // was. Fields absent from the document keep the defaults of StageSetting::Maze.
  StageSetting::Maze maze;
  const std::pair<const char*, float*> fields[] = {{"Size", &maze.Size},
                                                   {"TeamSize", &maze.TeamSize},
                                                   {"WallPlacementThreshold", &maze.WallPlacementThreshold},
                                                   {"CubePlacementThreshold", &maze.CubePlacementThreshold}};
  for (auto [name, field] : fields) {
    auto it = doc.find(name);
    if (it == doc.end()) continue;
    if (!it->is_number()) {
      error = std::string("\"") + name + "\" is not a number";
      return false;
    }
    const double value = it->get<double>();
    // The test is negated so that NaN, which fails every ordered comparison, is refused too. It
    // must come before the cast, because converting a double outside float's range is undefined:
    // 1e39 is refused, the limit being about 3.4e38.
    if (!(std::abs(value) <= std::numeric_limits<float>::max())) {
      error = std::string("\"") + name + "\": " + it->dump() + " is too large";
      return false;
    }
    *field = static_cast<float>(value);
  }
  // The maze is a grid of Size / CELL_SIZE cells a side, all of them generated and kept.
  if (maze.Size > MAX_MAZE_SIZE) {
    error = "\"Size\": " + doc["Size"].dump() + " is more than " + std::to_string(static_cast<int>(MAX_MAZE_SIZE));
    return false;
  }
  out = maze;
  return true;
}

void Register() {
  GameLayers::Setup();
  RegisterArenaAssetTypes();
  ParticleJson::RegisterAssetType();
  Assets::RegisterParser<StageSetting::Maze>(
      "Maze",
      [](const nlohmann::json& doc, const std::string&, std::string& error) -> std::shared_ptr<StageSetting::Maze> {
        auto maze = std::make_shared<StageSetting::Maze>();
        return ParseMaze(doc, *maze, error) ? maze : nullptr;
      });
  // Nothing is built here: the makers run when Assets calls the factories, so the maze settings
  // are read when the arena is made, not at registration.
  Assets::RegisterFactory<Prefab>(CUBE_KEY, [](std::string&) { return MakeCubeTemplate(); });
  Assets::RegisterFactory<Prefab>(PLATE_KEY, [](std::string&) { return MakePlateTemplate(); });
  Assets::RegisterFactory<Prefab>(MAP_KEY, [](std::string&) { return MakeArenaTemplate(LoadMazeSetting()); });
}

StageSetting::Maze LoadMazeSetting() {
  if (auto maze = Assets::Load<StageSetting::Maze>(MAP_KEY)) return *maze;
  Log::Error("ArenaTemplates: using the built-in maze settings");
  return StageSetting::Maze{};
}

PrefabPtr MakeCubeTemplate() {
  auto prefab = std::make_shared<Prefab>(CUBE_KEY, [](GameObject& root) {
    root.SetLayer(GameLayers::CUBE);
    auto* renderer = root.AddComponent<MeshRenderer>();
    renderer->SetMesh(CubeMesh());
    static MaterialPtr material = DefaultMaterial("Cube", Color(1.0f));
    renderer->SetSharedMaterial(material);
    auto* box = root.AddComponent<BoxCollider>();
    box->SetSize(Vector3(GameCube::CUBE_SIZE));
    auto* body = root.AddComponent<Rigidbody>();
    body->SetMass(CUBE_MASS);
    body->SetDrag(CUBE_DRAG);
    // Kinematic from the start, so gravity and forces do not move the cube until this is cleared.
    body->SetIsKinematic(true);
    root.AddComponent<GameCube>();
  });
  return prefab;
}

PrefabPtr MakePlateTemplate() {
  auto prefab = std::make_shared<Prefab>(PLATE_KEY, [](GameObject& root) {
    root.SetLayer(GameLayers::PLATE);
    auto* renderer = root.AddComponent<MeshRenderer>();
    renderer->SetMesh(BoxMesh(PLATE_SIZE, "Plate"));
    static MaterialPtr material = DefaultMaterial("Plate", Color(0.92f, 0.96f, 1.0f, 1.0f));
    renderer->SetSharedMaterial(material);
    // Felt only by the jellies' trigger volumes (layer matrix), a little taller than the slab.
    auto* box = root.AddComponent<BoxCollider>();
    box->SetSize(Vector3(PLATE_SIZE.x, PLATE_TRIGGER_HEIGHT, PLATE_SIZE.z));
    // Lifts the box until its underside meets the slab's: 2 * 0.5 - 0.2 * 0.5 = 0.9, so it spans y
    // from -0.1 to 1.9 around a slab that reaches from -0.1 to 0.1.
    box->SetCenter(Vector3(0.0f, PLATE_TRIGGER_HEIGHT * 0.5f - PLATE_SIZE.y * 0.5f, 0.0f));
    GameObject* confetti = GameObject::Create("Confetti", root.GetTransform());
    confetti->GetTransform()->SetLocalPosition(Vector3(0.0f, 6.0f, 0.0f));
    confetti->SetLayer(GameLayers::EFFECT);
    auto* burst = confetti->AddComponent<ParticleSystem>();
    burst->SetDuration(CONFETTI_SECONDS);
    ParticleJson::ApplyAsset("Particles/Confetti", *burst);
    // Left inactive, so a new plate shows no burst; the plate keeps the object in confettiObj.
    confetti->SetActive(false);
    auto* plate = root.AddComponent<TeamPlate>();
    plate->render = renderer;
    plate->confettiObj = confetti;
  });
  return prefab;
}

Quaternion PlateRotation(TeamType team) { return math::LookRotation(FacingOf(team)); }

// The slot is index % 5 and the row index / 5, so `index` must not be negative. With a TeamSize of
// 40, index 7 is slot 2 in row 1: 0.20 * 40 = 8 to the right and 0.22 * 40 - 7 = 1.8 forward of
// the area's centre.
Vector3 StartPosition(const StageSetting::Maze& maze, TeamType team, int index) {
  const Bounds area = StageSetting::TeamBoundsOf(maze, team);
  const Vector3 forward = FacingOf(team);
  // BLUE's right is +x and RED's is -x, so the line-ups are half-turn images of each other: slot 1
  // stands on its own team's left for both.
  const Vector3 right(forward.z, 0.0f, -forward.x);
  const float* f = START_FRACTIONS[index % START_POSITIONS];
  const float row = static_cast<float>(index / START_POSITIONS) * EXTRA_ROW_SPACING;
  return Vector3(area.center.x, 0.0f, area.center.z) + right * (f[0] * maze.TeamSize) +
         forward * (f[1] * maze.TeamSize - row);
}

PrefabPtr MakeArenaTemplate(const StageSetting::Maze& maze, int startsPerTeam) {
  // Fetched before the builder exists and captured by value, so the prefab keeps both templates
  // alive and building looks neither up again. The settings are copied in as well, so later
  // changes to the caller's `maze` have no effect.
  PrefabPtr cube = SharedCubeTemplate();
  PrefabPtr plate = SharedPlateTemplate();
  auto prefab = std::make_shared<Prefab>(MAP_KEY, [maze, cube, plate, startsPerTeam](GameObject& root) {
    auto* stage = root.AddComponent<StageSetting>();
    stage->mazeSetting = maze;
    stage->cubePrefab = cube;

    // A thick box, so that fast cubes do not sink through it; its top is y = 0.
    GameObject* ground = GameObject::Create("Ground", root.GetTransform());
    ground->SetLayer(GameLayers::GROUND);
    ground->GetTransform()->SetLocalPosition(Vector3(0.0f, -GROUND_THICKNESS * 0.5f, 0.0f));
    const Vector3 groundSize(maze.Size, GROUND_THICKNESS, maze.Size);
    auto* groundRender = ground->AddComponent<MeshRenderer>();
    groundRender->SetMesh(BoxMesh(groundSize, "Ground"));
    static MaterialPtr groundMaterial = DefaultMaterial("Ground", Color(0.8f, 0.85f, 0.9f, 1.0f));
    groundRender->SetSharedMaterial(groundMaterial);
    ground->AddComponent<BoxCollider>()->SetSize(groundSize);
    stage->groundRender = groundRender;

    for (TeamType team : {TeamType::BLUE, TeamType::RED}) {
      auto& list = team == TeamType::BLUE ? stage->startPositionsBlue : stage->startPositionsRed;
      for (int i = 0; i < startsPerTeam; ++i) {
        GameObject* start =
            GameObject::Create(std::string("Start ") + ToString(team) + " " + std::to_string(i), root.GetTransform());
        start->GetTransform()->SetLocalPosition(StartPosition(maze, team, i));
        start->GetTransform()->SetLocalRotation(PlateRotation(team));
        list.emplace_back(start);
      }
      GameObject* plateObj = plate->Instantiate(root.GetTransform());
      plateObj->SetName(std::string(ToString(team)) + " Plate");
      plateObj->GetTransform()->SetLocalRotation(PlateRotation(team));
      // Used without a null check: the prefab behind PLATE_KEY must carry a TeamPlate on its root,
      // as the one from MakePlateTemplate does.
      auto* teamPlate = plateObj->GetComponent<TeamPlate>();
      teamPlate->teamType = team;
      (team == TeamType::BLUE ? stage->bluePlate : stage->redPlate) = teamPlate;
    }
  });
  return prefab;
}
}  // namespace ArenaTemplates
