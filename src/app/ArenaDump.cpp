/*
 * Builds an arena from the registered template outside a match and writes its layout as JSON.
 * DumpArena sets up what instantiation leans on, a physics world, the templates and a SaveManager
 * with loaded records, then hands the StageSetting to ArenaJson, which reads the walls, loose
 * cubes, team areas and plates into one document. The shared save store and the engine's list of
 * systems are changed for the duration, so the steps at the end must undo them on every path after
 * set-up.
 */
#include "app/ArenaDump.h"

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "arena/ArenaTemplates.h"
#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "core/SaveManager.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/physics/Physics.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Prefab.h"
#include "platform/storage/DataDir.h"
#include "platform/storage/SaveStore.h"
#include "units/GameCube.h"

namespace {
using Json = nlohmann::ordered_json;

// Rounded so that the file reads well; the same seed still gives the same bytes.
double Round(float v) {
  // Four decimals: 1.23456 becomes 12345.6, then 12346, then 1.2346.
  double r = std::round(static_cast<double>(v) * 10000.0) / 10000.0;
  // A small negative such as -0.00001 rounds to -0.0, which compares equal to 0.0 and is replaced
  // by it.
  return r == 0.0 ? 0.0 : r;  // no "-0.0"
}
Json Vec(const Vector3& v) { return Json::array({Round(v.x), Round(v.y), Round(v.z)}); }

// Chain groups numbered in the order of their first cube in the loose-cube list; a cube
// without partners is a group of its own.
std::map<const GameCube*, int> ChainGroups(const std::vector<GameCube*>& cubes) {
  std::map<const GameCube*, int> group;
  int next = 0;
  for (GameCube* cube : cubes) {
    // Already numbered as the partner of an earlier cube.
    if (group.count(cube)) continue;
    const int g = next++;
    // For cubes A, B, C where A lists C, A and C get 0 and B gets 1. Only direct partners are
    // followed, and emplace leaves a partner that already has a number unchanged.
    group[cube] = g;
    for (const auto& partner : cube->GetKinematicChainCubes())
      if (GameCube* p = partner.Get()) group.emplace(p, g);
  }
  return group;
}

// A missing plate gives an empty object, and a plate without a current model gives a null "model",
// so a reader can tell the two apart.
Json PlateJson(const TeamPlate* plate) {
  Json j = Json::object();
  if (!plate) return j;
  const Transform* t = plate->GetTransform();
  j["pos"] = Vec(t->Position());
  j["forward"] = Vec(t->Forward());
  const auto& current = plate->GetCurrentPlateModel();
  j["model"] = current && current->Model ? Json(current->Model->GetID()) : Json(nullptr);
  return j;
}

std::string ArenaJson(StageSetting& stage) {
  const int n = stage.GetMazeCount();
  Json doc;
  doc["N"] = n;
  doc["size"] = Round(stage.mazeSetting.Size);
  Json areas;
  for (TeamType team : {TeamType::BLUE, TeamType::RED}) {
    Bounds b = stage.GetTeamBounds(team);
    areas[ToString(team)] = Json{{"center", Vec(b.center)}, {"size", Vec(b.size)}};
  }
  doc["teamAreas"] = areas;
  Json walls = Json::array();
  // The grid is centred on the origin, so this is the distance from the centre to its edge.
  const float half = static_cast<float>(n) * StageSetting::CELL_SIZE * 0.5f;
  for (const auto& w : stage.GetWallCubes()) {
    GameCube* block = w.Get();
    // The reference can be empty when its cube is gone; such a wall is left out.
    if (!block) continue;
    Vector3 c = block->GetTransform()->Position();
    // Turns a block's centre back into its cell index. With N = 10 and cell size s, half is 5s: a
    // centre at -4.5s gives 0 and one at 4.5s gives 9. Rounding rather than truncating keeps a
    // float slightly below a whole number from landing one cell too low.
    int x = static_cast<int>(std::lround((c.x + half - StageSetting::CELL_SIZE * 0.5f) / StageSetting::CELL_SIZE));
    int z = static_cast<int>(std::lround((c.z + half - StageSetting::CELL_SIZE * 0.5f) / StageSetting::CELL_SIZE));
    walls.push_back(Json{{"cell", Json::array({x, z})}, {"center", Vec(c)}});
  }
  doc["walls"] = walls;
  Json cubes = Json::array();
  const auto& loose = stage.GetPlaceCubes();
  auto groups = ChainGroups(loose);
  for (GameCube* cube : loose)
    cubes.push_back(Json{{"pos", Vec(cube->GetTransform()->Position())}, {"group", groups[cube]}});
  doc["cubes"] = cubes;
  doc["plates"] = Json{{"BLUE", PlateJson(stage.GetBluePlate())}, {"RED", PlateJson(stage.GetRedPlate())}};
  return doc.dump(1) + "\n";
}
}  // namespace

int DumpArena(const Options& options) {
  if (!Engine::Current()) {
    Log::Error("DumpArena: there is no engine");
    return 1;
  }
  // Lives on this function's stack while the engine holds its address, so it has to be removed
  // from the engine before the function returns.
  PhysicsWorld world;
  Engine::Current()->AddSystem(&world);
  ArenaTemplates::Register();

  // The plates start models that the player's save has unlocked, as in the game. The save is
  // read through a SaveManager that goes again before its first frame, so the first launch is
  // left for the game to handle.
  const std::string dataDir = options.dataDir.empty() ? DefaultDataDir() : options.dataDir;
  // Kept to be put back at the end. If the data directory is unknown or its store does not open,
  // this one simply stays shared and the dump goes on.
  const std::shared_ptr<SaveStore> previousStore = SaveStore::Shared();
  auto store = std::make_shared<SaveStore>();
  if (dataDir.empty())
    Log::Error("DumpArena: no data directory (XDG_DATA_HOME and HOME are unset; pass --data-dir)");
  else if (store->Open(dataDir).Ok())
    SaveStore::SetShared(store);
  GameObject* saveObj = GameObject::Create("SaveManager");
  // Comes before the arena is instantiated, because the plates pick their models from the loaded
  // records.
  saveObj->AddComponent<SaveManager>()->LoadRecords();

  // Stays at failure until the whole file is known to be written.
  int status = 1;
  auto arena = Assets::Load<Prefab>(ArenaTemplates::MAP_KEY);
  if (!arena) {
    Log::Error("DumpArena: the arena template \"Map\" could not be loaded");
  } else {
    GameObject* obj = arena->Instantiate();
    StageSetting* stage = obj->GetComponent<StageSetting>();
    std::ofstream out(options.dumpArena, std::ios::binary | std::ios::trunc);
    if (!stage) {
      Log::Error("DumpArena: the arena template has no StageSetting");
    } else if (!out) {
      Log::Error("DumpArena: cannot write " + options.dumpArena);
    } else {
      out << ArenaJson(*stage);
      // Closing flushes the buffered text, so a late write error, such as a full disk, shows in
      // the stream's state before success is reported.
      out.close();
      if (out) {
        status = 0;
        Log::Info("DumpArena: wrote " + options.dumpArena);
      } else {
        Log::Error("DumpArena: cannot write " + options.dumpArena);
      }
    }
    // The arena's bodies leave the world before the world goes.
    DestroyImmediate(obj);
  }
  // Goes before the previous store is put back, so the temporary manager never sees the stores
  // change.
  DestroyImmediate(saveObj);
  SaveStore::SetShared(previousStore);
  Engine::Current()->RemoveSystem(&world);
  return status;
}
