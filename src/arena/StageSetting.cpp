#include "arena/StageSetting.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "arena/ArenaAssets.h"
#include "arena/NavScan.h"
#include "arena/TeamPlate.h"
#include "core/GameLayers.h"
#include "core/SaveManager.h"
#include "core/Util.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderSettings.h"
#include "platform/scene/GameObject.h"

namespace {
StageSetting::ContentSource& Source() {
  static StageSetting::ContentSource source;
  return source;
}

std::vector<ColorGroupPtr> AllColorGroups() {
  if (Source().colorGroups) return Source().colorGroups();
  return LoadColorGroups();
}

std::vector<BaseModelPtr> AllBaseModels() {
  if (Source().baseModels) return Source().baseModels();
  return LoadBaseModels();
}

// A yaw drawn uniformly in [0, 180] degrees.
Quaternion RandomRotation() { return math::Euler(0.0f, Random::Range(0.0f, 180.0f), 0.0f); }

// The world box of a loose cube placed with a yaw: wider than 2 when turned.
Bounds PlacedCubeBox(const Vector3& center, const Quaternion& rotation) {
  const float h = GameCube::CUBE_SIZE * 0.5f;
  Vector3 extent(0.0f);
  for (int axis = 0; axis < 3; ++axis) {
    Vector3 a(0.0f);
    a[axis] = h;
    extent += glm::abs(rotation * a);
  }
  return {center, extent * 2.0f};
}
}  // namespace

void StageSetting::SetContentSource(ContentSource source) { Source() = std::move(source); }

void StageSetting::Awake() {
  GenerateMaze(GetRandomColorGroup());
  // The path graph must see the new walls; the scan runs in the next frame, not awaited, so that
  // the generation's frame does not carry it too.
  ScanNextFrame(Ref<StageSetting>(this));
}

// The scan itself is spread over the frames after it, so that none of them carries all of it.
Task StageSetting::ScanNextFrame(Ref<StageSetting> self) {
  co_await NextFrame();
  if (StageSetting* stage = self.Get()) stage->scanId = NavScan::StartScan(*stage);
}

// A scan of an arena that is gone would only be thrown away by the next one.
void StageSetting::OnDestroy() { Pathfinding::Instance().CancelScan(scanId); }

int StageSetting::GetStartPositionCount(TeamType type) const {
  return static_cast<int>(type == TeamType::RED ? startPositionsRed.size() : startPositionsBlue.size());
}

Vector3 StageSetting::GetStartPositon(TeamType type, int index) const {
  const auto& list = type == TeamType::RED ? startPositionsRed : startPositionsBlue;
  if (index < 0 || index >= static_cast<int>(list.size())) {
    Log::Error("StageSetting: there is no start position " + std::to_string(index) + " for " + ToString(type));
    return Vector3(0.0f);
  }
  GameObject* obj = list[index].Get();
  return obj ? obj->GetTransform()->Position() : Vector3(0.0f);
}

TeamPlate* StageSetting::GetBluePlate() const { return bluePlate.Get(); }
TeamPlate* StageSetting::GetRedPlate() const { return redPlate.Get(); }

BaseModelPtr StageSetting::GetRandomBaseModel() {
  std::vector<BaseModelPtr> models = AllBaseModels();
  if (models.empty()) {
    Log::Error("StageSetting: there is no voxel model in \"Base\"");
    return nullptr;
  }
  SaveManager* save = SaveManager::Instance();
  if (!save) return models.front();
  const std::vector<int>& unlocked = save->GetUnlockedModel();
  std::vector<BaseModelPtr> open;
  for (auto& m : models)
    if (std::find(unlocked.begin(), unlocked.end(), m->GetID()) != unlocked.end()) open.push_back(m);
  // A save that unlocks none of the present models must not leave the plate without one.
  if (open.empty()) {
    Log::Warning("StageSetting: no unlocked voxel model is present; using the first one");
    return models.front();
  }
  return open[Random::Range(0, static_cast<int>(open.size()))];
}

ColorGroupPtr StageSetting::GetRandomColorGroup() {
  std::vector<ColorGroupPtr> groups = AllColorGroups();
  if (groups.empty()) {
    Log::Error("StageSetting: there is no palette in \"Color\"; the arena keeps its template materials");
    return nullptr;
  }
  return groups[Random::Range(0, static_cast<int>(groups.size()))];
}

StageSetting::CubeModel StageSetting::GetRandomCubeModel() { return GetCubeModel(Random::Range(0, 9)); }

StageSetting::CubeModel StageSetting::GetCubeModel(int k) {
  CubeModel model;
  auto add = [&model](float x, float y, float z, const Quaternion& q) { model.push_back({Vector3(x, y, z), q}); };
  switch (k) {
    case 0: {  // one cube pushed off-centre
      Vector3 d = Util::RandomDirection();
      add(2.0f * d.x, 0.0f, 2.0f * d.z, RandomRotation());
      break;
    }
    case 1: {  // plus sign with a cap
      Quaternion q = RandomRotation();
      for (Vector3 o : {Vector3(0, 0, 0), Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(0, 0, 1),
                        Vector3(0, 1, 0)})
        add(o.x, o.y, o.z, q);
      break;
    }
    case 2:  // tower, every cube turned its own way
      for (int y = 0; y < 4; ++y) add(0.0f, static_cast<float>(y), 0.0f, RandomRotation());
      break;
    case 3: {  // table with a knob
      Quaternion q = RandomRotation();
      for (float y : {0.0f, 1.0f}) {
        add(-1, y, -1, q);
        add(1, y, -1, q);
        add(1, y, 1, q);
        add(-1, y, 1, q);
      }
      for (int x = -1; x <= 1; ++x)
        for (int z = -1; z <= 1; ++z) add(static_cast<float>(x), 2.0f, static_cast<float>(z), q);
      add(0, 3, 0, q);
      break;
    }
    case 4: {  // upright slab
      Quaternion q = RandomRotation();
      for (int y = 0; y < 4; ++y)
        for (int z = -2; z <= 2; ++z) add(0.0f, static_cast<float>(y), static_cast<float>(z), q);
      break;
    }
    case 5: {  // pair
      Quaternion q = RandomRotation();
      add(0, 0, -0.5f, q);
      add(0, 0, 0.5f, q);
      break;
    }
    case 6: {  // 2 x 2 x 2 block
      Quaternion q = RandomRotation();
      for (float y : {0.0f, 1.0f}) {
        add(-0.5f, y, -0.5f, q);
        add(-0.5f, y, 0.5f, q);
        add(0.5f, y, 0.5f, q);
        add(0.5f, y, -0.5f, q);
      }
      break;
    }
    case 7: {  // tower with battlements; the deck fills the posts' gap at y = 3
      Quaternion q = RandomRotation();
      for (float y : {0.0f, 1.0f, 2.0f, 4.0f, 5.0f}) {
        add(-2, y, -2, q);
        add(-2, y, 2, q);
        add(2, y, 2, q);
        add(2, y, -2, q);
      }
      for (int x = -2; x <= 2; ++x)
        for (int z = -2; z <= 2; ++z) add(static_cast<float>(x), 3.0f, static_cast<float>(z), q);
      for (Vector3 o : {Vector3(-1, 4, -2), Vector3(-2, 4, -1), Vector3(-2, 4, 1), Vector3(-1, 4, 2), Vector3(1, 4, 2),
                        Vector3(2, 4, 1), Vector3(2, 4, -1), Vector3(1, 4, -2)})
        add(o.x, o.y, o.z, q);
      break;
    }
    case 8: {  // 3 x 3 x 3 block
      Quaternion q = RandomRotation();
      for (int x = -1; x <= 1; ++x)
        for (int y = 0; y <= 2; ++y)
          for (int z = -1; z <= 1; ++z) add(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), q);
      break;
    }
    default:
      break;
  }
  return model;
}

int StageSetting::MazeCountOf(float size) {
  // Ties to even, as the default rounding mode does.
  long n = std::lrint(size / CELL_SIZE);
  return n > 0 ? static_cast<int>(n) : 0;
}

Vector3 StageSetting::CellCenter(int n, int x, int z, float y) {
  const float half = static_cast<float>(n) * CELL_SIZE * 0.5f;
  return {-half + CELL_SIZE * static_cast<float>(x) + CELL_SIZE * 0.5f, y,
          -half + CELL_SIZE * static_cast<float>(z) + CELL_SIZE * 0.5f};
}

Bounds StageSetting::GetTeamBounds(TeamType type) const { return TeamBoundsOf(mazeSetting, type); }

Bounds StageSetting::TeamBoundsOf(const Maze& maze, TeamType type) {
  const float size = maze.Size, team = maze.TeamSize;
  // One wall block in from the maze's -z edge (BLUE) or +z edge (RED).
  const float z =
      type == TeamType::BLUE ? CELL_SIZE + (team * 0.5f - size * 0.5f) : size * 0.5f - team * 0.5f - CELL_SIZE;
  return {Vector3(0.0f, 0.0f, z), Vector3(team)};
}

void StageSetting::GenerateMaze(const ColorGroupPtr& group) {
  colorGroup = group;
  ignoreBounds.clear();
  ignoreBounds.push_back(GetTeamBounds(TeamType::BLUE));
  ignoreBounds.push_back(GetTeamBounds(TeamType::RED));
  mazeCount = MazeCountOf(mazeSetting.Size);
  mazeData.assign(mazeCount, std::vector<bool>(mazeCount, false));
  GenerateWall();
  GenerateCube();
  PlacePlate(bluePlate.Get(), TeamType::BLUE);
  PlacePlate(redPlate.Get(), TeamType::RED);
  if (MeshRenderer* ground = groundRender.Get(); ground && colorGroup) {
    ground->SetSharedMaterial(colorGroup->GroundMaterial());
    // The fog toward the arena's edge, and the void past it, take the ground's colour.
    if (const MaterialPtr& m = colorGroup->GroundMaterial()) {
      RenderSettings& look = RenderSettings::Current();
      look.fogColor = look.skyColor = m->MainColor();
    }
  }
}

void StageSetting::GenerateMaze() {
  Clean();
  GenerateMaze(GetRandomColorGroup());
}

void StageSetting::PlacePlate(TeamPlate* plate, TeamType type) {
  if (!plate) return;
  Vector3 c = GetTeamBounds(type).center;
  Transform* t = plate->GetTransform();
  t->SetPosition(Vector3(c.x, PLATE_HEIGHT, c.z) - PLATE_BACK_OFFSET * t->Forward());
  plate->NewBaseModel(GetRandomBaseModel());
}

void StageSetting::GenerateWall() {
  const int n = mazeCount;
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      if (x == 0 || z == 0 || x == n - 1 || z == n - 1) {
        CreateWall(n, x, z, true);
        continue;
      }
      if (x % 3 != 0 || z % 3 != 0) continue;
      if (Random::Value() <= mazeSetting.WallPlacementThreshold) continue;
      CreateWall(n, x, z, false);
      // The second block points north, south, east or west; it is tried even when the first
      // was refused.
      float a = Random::Value();
      float b = Random::Value();
      int s = b < 0.5f ? -1 : 1;
      if (a < 0.5f)
        CreateWall(n, x, z + s, false);
      else
        CreateWall(n, x + s, z, false);
    }
}

void StageSetting::CreateWall(int n, int x, int z, bool force) {
  if (x < 0 || z < 0 || x >= n || z >= n) return;
  if (mazeData[x][z]) return;
  // Taken before the team-area test: a refused cell stays empty of walls and cubes.
  mazeData[x][z] = true;
  // A second block that reaches a border cell before the border pass is built whatever it
  // touches, so the outer wall never gets a hole.
  force = force || x == 0 || z == 0 || x == n - 1 || z == n - 1;
  const float wall = GameCube::GetSize(GameCube::CubeType::WALL);
  Vector3 center = CellCenter(n, x, z, wall * 0.5f);
  if (!force && TouchesTeamArea(Bounds{center, Vector3(wall)})) return;
  if (GameCube* block = GenerateGameCube(GameCube::CubeType::WALL, center, Quaternion(1, 0, 0, 0)))
    wallCubes.emplace_back(block);
}

bool StageSetting::TouchesTeamArea(const Bounds& box) const {
  for (const Bounds& b : ignoreBounds)
    if (b.Intersects(box)) return true;
  return false;
}

void StageSetting::GenerateCube() {
  CleanCube();
  std::vector<GameCube*> chainCubes;
  std::vector<Ref<GameCube>> group;
  const int n = mazeCount;
  if (n <= 0) return;
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      if (Random::Value() <= mazeSetting.CubePlacementThreshold) continue;
      chainCubes.clear();
      for (const auto& [offset, rotation] : GetRandomCubeModel()) CreateCube(n, x, z, offset, rotation, chainCubes);
      // One chain group per shape: it floats kinematic until one of its cubes is taken.
      group.assign(chainCubes.begin(), chainCubes.end());
      for (GameCube* a : chainCubes) a->AddKinematicChainGroup(group);
    }
}

void StageSetting::CreateCube(int n, int x, int z, const Vector3& offset, const Quaternion& rotation,
                              std::vector<GameCube*>& chainCubes) {
  if (mazeData[x][z]) return;
  const float cube = GameCube::GetSize(GameCube::CubeType::CUBE);
  Vector3 p = CellCenter(n, x, z, cube * 0.5f);
  Vector3 position = p + rotation * (offset * cube);
  // Tested where the cube really lies, so no loose cube ever touches a team area.
  if (TouchesTeamArea(PlacedCubeBox(position, rotation))) return;
  GameCube* made = GenerateGameCube(GameCube::CubeType::CUBE, position, rotation);
  if (!made) return;
  placeCubes.push_back(made);
  chainCubes.push_back(made);
}

GameCube* StageSetting::GenerateGameCube(GameCube::CubeType type, const Vector3& position, const Quaternion& rotation) {
  if (!cubePrefab) {
    Log::Error("StageSetting: the arena has no cube template");
    return nullptr;
  }
  GameObject* obj = cubePrefab->Instantiate(position, rotation, GetTransform());
  GameCube* cube = obj->GetComponent<GameCube>();
  if (!cube) {
    Log::Error("StageSetting: the cube template has no GameCube");
    DestroyImmediate(obj);
    return nullptr;
  }
  const bool isCube = type == GameCube::CubeType::CUBE;
  cube->SetColorGroup(colorGroup.get(), isCube ? ColorGroupType::CUBE : ColorGroupType::WALL);
  cube->SetInteractable(isCube);
  cube->SetStageSetting(this);
  if (Rigidbody* body = cube->GetRigidbody()) body->SetIsKinematic(true);
  if (!isCube) {
    int wallLayer = Layers::NameToLayer("Wall");
    obj->SetLayer(wallLayer >= 0 ? wallLayer : GameLayers::WALL);
  }
  return cube;
}

void StageSetting::Clean() {
  for (auto& w : wallCubes)
    if (GameCube* block = w.Get()) DestroyImmediate(block->GetGameObject());
  wallCubes.clear();
  CleanCube();
  if (TeamPlate* plate = bluePlate.Get()) plate->Clean();
  if (TeamPlate* plate = redPlate.Get()) plate->Clean();
}

void StageSetting::CleanCube() {
  std::vector<GameCube*> cubes;
  cubes.swap(placeCubes);
  for (GameCube* cube : cubes)
    if (cube) Destroy(cube->GetGameObject());
}
