#pragma once
#include <memory>
#include <string>
#include <vector>

#include "common/ArenaFixture.h"
#include "core/Callback.h"
#include "core/ObjectPool.h"
#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/ui/Ui.h"
#include "presentation/CameraManager.h"
#include "presentation/CameraTemplates.h"
#include "presentation/GameCanvas.h"
#include "presentation/SkinAssets.h"
#include "presentation/SoundManager.h"
#include "units/AIManager.h"
#include "units/AIUnit.h"
#include "units/JellyTemplates.h"
#include "units/Joystick.h"
#include "units/PlayerUnit.h"

// A 7 x 7 arena (border walls only, no loose cubes of its own; free ground from -50 to 50 in x
// and z) behind a match hub wired to the real player's jelly, its stick, the match screen and
// the camera rig. Computer jellies come from the pool and stand still unless a test moves them.
// The screen is 621 x 1344 pixels under a canvas scaled 0.5, so interface units are twice the
// pixels.
class JellyTest : public ArenaTest {
 protected:
  static constexpr float PAD_WIDTH = 400.0f;     // interface units: a reach of 200
  static constexpr float REACH_PIXELS = 100.0f;  // the same reach on the screen
  static constexpr float INNER_WALL = 50.0f;     // the border blocks' inner faces
  static constexpr float DT = 1.0f / 60.0f;      // frame time
  static constexpr int POINTER = 3;

  void SetUp() override {
    ArenaTest::SetUp();
    JellyTemplates::Register();
    RegisterSkinAssetType();
    Input::SetScreenSize(Vector2(621.0f, 1344.0f));
    GameObject::Create("Callback")->AddComponent<Callback>();
    pool = GameObject::Create("ObjectPool")->AddComponent<ObjectPool>();
    GameObject::Create("SoundManager")->AddComponent<SoundManager>();

    cameras = CameraTemplates::CreateCameraRig();

    GameObject* canvasObj = GameObject::Create("GameCanvas");
    canvasObj->GetTransform()->SetLocalScale(Vector3(0.5f));
    canvas = canvasObj->AddComponent<GameCanvas>();
    joystick = GameObject::Create("Joystick", canvasObj->GetTransform())->AddComponent<Joystick>();
    GameObject* pad = GameObject::Create("Pad", joystick->GetTransform());
    pad->AddComponent<RectTransform>()->SetSizeDelta(Vector2(PAD_WIDTH, PAD_WIDTH));
    joystick->stickPad = pad->AddComponent<Image>();
    joystick->stick = GameObject::Create("Stick", pad->GetTransform());
    joystick->point = GameObject::Create("Point", canvasObj->GetTransform());
    combo = GameObject::Create("ComboText", canvasObj->GetTransform())->AddComponent<Text>();

    player = JellyTemplates::CreatePlayerJelly();
    player->joystick = joystick;
    player->comboText = combo;
    for (const Ref<VirtualCamera>& cam : cameras->virtualCameras) cam->SetFollow(player->GetTransform());

    gm = MakeGameManager();
    gm->gameCanvas = canvas;
    gm->playerUnit = player;
    Assets::RegisterFactory<Prefab>(
        "Map", [](std::string&) { return ArenaTemplates::MakeArenaTemplate(MazeOf(140.0f, 40.0f, 2.0f, 2.0f)); });
    // Loaded now, so the pool answers at once.
    for (const char* key :
         {JellyTemplates::AI_JELLY_KEY, JellyTemplates::KNOCKBACK_KEY, JellyTemplates::CONTRIBUTION_KEY})
      Assets::Load<Prefab>(key);
    gm->LoadStage(1);
    Frames(1);
    stage = gm->GetStageSetting();
    ASSERT_NE(stage, nullptr);
  }
  void TearDown() override {
    ArenaTest::TearDown();
    Input::SetScreenSize(Vector2(1242.0f, 2688.0f));
  }

  // A computer jelly from the pool, placed for the match.
  AIUnit* Computer(TeamType team, Vector3 pos) {
    AIUnit* unit = nullptr;
    pool->GetSafePool(
        JellyTemplates::AI_JELLY_KEY, [&unit](GameObject* obj) { unit = obj ? obj->GetComponent<AIUnit>() : nullptr; },
        pool->GetPoolTempRoot());
    EXPECT_NE(unit, nullptr);
    if (unit) unit->Init(pos, team);
    return unit;
  }
  // Cubes swallowed straight through the jelly's bookkeeping, made far apart in the air outside
  // the arena so that they touch nothing (they ride along wherever they float).
  std::vector<GameCube*> Feed(JellyUnit* jelly, int count) {
    std::vector<GameCube*> made;
    for (int i = 0; i < count; ++i) {
      Vector3 at(100.0f + 4.0f * static_cast<float>(fed % 20), 30.0f + 4.0f * static_cast<float>(fed / 400),
                 -40.0f + 4.0f * static_cast<float>((fed / 20) % 20));
      ++fed;
      GameCube* cube = LooseCube(stage, at);
      jelly->AddCube(cube);
      made.push_back(cube);
    }
    return made;
  }
  // Puts the finger down at the pad's spot and, a frame later, moves it by `value` reaches.
  void Stick(Vector2 value) {
    if (!fingerDown) {
      Input::PushDown(POINTER, padSpot);
      fingerDown = true;
      Frames(1);
    }
    Input::PushMove(POINTER, padSpot + value * REACH_PIXELS);
  }
  void Release() {
    Input::PushUp(POINTER, padSpot);
    fingerDown = false;
  }
  // Up to the end of the next frame that runs a physics step (every other frame here).
  void PhysicsFrame() {
    const float before = Time::FixedTime();
    do Frames(1);
    while (Time::FixedTime() == before);
  }
  // Steps single frames until `pred` holds; false after `maxFrames`.
  bool Until(const std::function<bool()>& pred, int maxFrames = 600) { return engine->RunUntil(pred, maxFrames); }
  static float Horizontal(const Vector3& v) { return std::hypot(v.x, v.z); }

  ObjectPool* pool = nullptr;
  CameraManager* cameras = nullptr;
  GameCanvas* canvas = nullptr;
  Joystick* joystick = nullptr;
  Text* combo = nullptr;
  PlayerUnit* player = nullptr;
  GameManager* gm = nullptr;
  StageSetting* stage = nullptr;
  Vector2 padSpot{300.0f, 400.0f};
  bool fingerDown = false;
  int fed = 0;
};

// The jelly arena with the computer jellies' manager on the hub, which steps them every frame.
class ComputerJellyTest : public JellyTest {
 protected:
  void SetUp() override {
    JellyTest::SetUp();
    ai = GameObject::Create("AIManager")->AddComponent<AIManager>();
    gm->aiManager = ai;
    blueStarts = stage->startPositionsBlue;
    redStarts = stage->startPositionsRed;
  }
  // Only the first `blue` BLUE and `red` RED start positions remain.
  void KeepStarts(int blue, int red) {
    stage->startPositionsBlue.assign(blueStarts.begin(), blueStarts.begin() + blue);
    stage->startPositionsRed.assign(redStarts.begin(), redStarts.begin() + red);
  }

  AIManager* ai = nullptr;
  std::vector<Ref<GameObject>> blueStarts, redStarts;
};
