#pragma once
#include <memory>
#include <string>
#include <vector>

#include "arena/ArenaTemplates.h"
#include "arena/BaseModel.h"
#include "arena/ColorGroup.h"
#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "common/PhysicsFixture.h"
#include "core/GameLayers.h"
#include "core/GameManager.h"
#include "core/Util.h"
#include "platform/assets/Assets.h"
#include "platform/navigation/NavMeshBake.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/render/MeshRenderer.h"
#include "units/GameCube.h"
#include "units/JellyUnit.h"

// A jelly stand-in: a team, a size and a carried list, and the swallow step of a real jelly.
class TestJelly : public JellyUnit {
 public:
  std::vector<GameCube*>& GetCubes() override { return cubes; }
  Vector3 GetMoveDirection() override { return Vector3(0.0f); }
  std::string GetName() override { return "Test"; }
  // A stand-in only: no movement, body placement or containment of what it carries (its list
  // may hold cubes the test has handed on and destroyed).
  void Update() override {}
  void FixedUpdate() override {}
  void SetTeam(TeamType t) { teamType = t; }
  void SetScale(float s) { lastJellyScale = s; }
  void Swallow(GameCube* cube) {
    cube->GetTransform()->SetParent(GetTransform(), true);
    cube->SetOwner(this);
    cube->TweenJelly();
    cube->KinematicChain();
    cubes.push_back(cube);
  }
  std::vector<GameCube*> cubes;
};

// Carries a running scan on and answers path requests once per frame, as the game loop does.
struct PathAnswers : EngineSystem {
  void FrameUpdate() override { Pathfinding::Instance().FrameUpdate(); }
};

// The engine, real physics with the game's layer table, the path-finding service and in-memory
// palettes and voxel models (so these tests do not depend on the content files).
class ArenaTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    GameLayers::Setup();
    Pathfinding::Instance().Reset();
    engine->AddSystem(&paths);
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    palettes = {MakePalette("Test A", 0.2f), MakePalette("Test B", 0.6f)};
    models = {MakeModel(1, {3, 2}), MakeModel(2, {1, 1, 1})};
    StageSetting::SetContentSource({[this] { return palettes; }, [this] { return models; }});
    ArenaTemplates::Register();
  }
  void TearDown() override {
    StageSetting::SetContentSource({});
    engine->RemoveSystem(&paths);
    PhysicsTest::TearDown();
    Pathfinding::Instance().Reset();
  }

  static ColorGroupPtr MakePalette(const std::string& name, float shade) {
    auto p = std::make_shared<ColorGroup>();
    p->name = name;
    auto material = [&](const std::string& n, Color c) {
      auto m = std::make_shared<Material>(name + " " + n);
      m->SetMainColor(c);
      return m;
    };
    p->wallMaterial = material("wall", Color(shade, shade, shade, 1));
    p->groundMaterial = material("ground", Color(shade, 1, shade, 1));
    for (int i = 0; i < 3; ++i)
      p->cubeMaterials.push_back(material("cube " + std::to_string(i), Color(i * 0.3f, shade, 1, 1)));
    return p;
  }

  // Parts stacked upwards, each a 4 x 2 x 4 box taking `counts[i]` cubes.
  BaseModelPtr MakeModel(int id, const std::vector<int>& counts) {
    auto m = std::make_shared<BaseModel>();
    m->id = id;
    m->name = "Model " + std::to_string(id);
    std::vector<BaseModel::ModelData> parts;
    for (size_t i = 0; i < counts.size(); ++i) {
      BaseModel::ModelData d;
      d.Mesh = Mesh::Cube(1.0f);
      for (auto& v : d.Mesh->vertices) v *= Vector3(4, 2, 4);
      d.Mesh->RecalculateBounds();
      d.Mesh->name = "Part " + std::to_string(i);
      for (auto& p : palettes) d.ColorRefs.push_back({p, static_cast<int>(i % 3)});
      d.Count = counts[i];
      d.Position = Vector3(0.0f, 2.0f * static_cast<float>(i) + 1.0f, 0.0f);
      d.Size = Vector3(4, 2, 4);
      parts.push_back(d);
    }
    m->SetModelPosition(parts);
    return m;
  }

  // Runs frames until the path-finding scan that an arena asks for (in the frame after its own) has
  // ended; true if it left a mesh.
  bool FinishScan() {
    for (int frame = 0; frame < 2 * NavMeshBake::kParts; ++frame) {
      Frames(1);
      if (!Pathfinding::Instance().IsScanning()) break;
    }
    return !Pathfinding::Instance().IsScanning() && Pathfinding::Instance().IsScanned();
  }

  static StageSetting::Maze MazeOf(float size, float team, float wallThreshold, float cubeThreshold) {
    StageSetting::Maze m;
    m.Size = size;
    m.TeamSize = team;
    m.WallPlacementThreshold = wallThreshold;
    m.CubePlacementThreshold = cubeThreshold;
    return m;
  }
  // Instantiates an arena template for `maze`; it generates itself at once.
  StageSetting* MakeArena(const StageSetting::Maze& maze) {
    GameObject* obj = ArenaTemplates::MakeArenaTemplate(maze)->Instantiate();
    return obj->GetComponent<StageSetting>();
  }
  GameManager* MakeGameManager() {
    auto* gm = GameObject::Create("GameManager")->AddComponent<GameManager>();
    gm->loadOnStart = false;
    // The fixture keeps its own physics step: the hub's per-frame step choice stays off.
    gm->SetEnabled(false);
    return gm;
  }
  TestJelly* MakeJelly(TeamType team, Vector3 pos = Vector3(0.0f)) {
    GameObject* go = GameObject::Create("Jelly");
    go->GetTransform()->SetPosition(pos);
    auto* jelly = go->AddComponent<TestJelly>();
    jelly->SetTeam(team);
    return jelly;
  }
  // A loose cube of the arena, lying kinematic at `pos` and listed in placeCubes.
  static GameCube* LooseCube(StageSetting* stage, Vector3 pos) {
    GameCube* cube = stage->GenerateGameCube(GameCube::CubeType::CUBE, pos, Quaternion(1, 0, 0, 0));
    stage->GetPlaceCubes().push_back(cube);
    return cube;
  }
  static bool Listed(StageSetting* stage, GameCube* cube) {
    auto& l = stage->GetPlaceCubes();
    return std::find(l.begin(), l.end(), cube) != l.end();
  }

  PathAnswers paths;
  std::vector<ColorGroupPtr> palettes;
  std::vector<BaseModelPtr> models;
};
