/*
 * Registers the scenes and the things they load by key, creates the objects shared by all scenes,
 * and assembles the match scene in code. Register only stores functions for the scenes; BuildGame
 * runs when the scene manager builds the match. Objects that act on becoming active, such as the
 * match hub, are created inactive, given their fields and then switched on, so they never start
 * with fields unset.
 */
#include "app/GameScene.h"

#include "app/LobbyScene.h"
#include "arena/ArenaAssets.h"
#include "arena/ArenaTemplates.h"
#include "core/Callback.h"
#include "core/GameLayers.h"
#include "core/GameManager.h"
#include "core/GameSceneManager.h"
#include "core/ObjectPool.h"
#include "platform/assets/Assets.h"
#include "platform/audio/AudioClip.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Prefab.h"
#include "platform/ui/Ui.h"
#include "presentation/CameraManager.h"
#include "presentation/CameraTemplates.h"
#include "presentation/GameCanvas.h"
#include "presentation/MatchArrows.h"
#include "presentation/SaveNotice.h"
#include "presentation/SkinAssets.h"
#include "presentation/SoundManager.h"
#include "services/TidewellSplash.h"
#include "units/AIManager.h"
#include "units/JellyTemplates.h"
#include "units/Joystick.h"
#include "units/PlayerUnit.h"

namespace GameScene {
// Needs a current Engine, since the scenes are registered with its SceneManager, and has to run
// before a scene is loaded.
void Register() {
  GameLayers::Setup();
  ArenaTemplates::Register();
  JellyTemplates::Register();
  RegisterSkinAssetType();
  // Floating texts: layout files behind the pool's keys.
  for (const char* key :
       {GameCanvas::KNOCKBACK_TEXT_KEY, GameCanvas::CONTRIBUTION_TEXT_KEY, GameCanvas::BUILT_TEXT_KEY}) {
    // An owned copy of the key for both functions below, the outer one making the Prefab and the
    // inner one filling its root. The same key names the layout file, under "UI/".
    const std::string name = key;
    Assets::RegisterFactory<Prefab>(name, [name](std::string&) {
      return std::make_shared<Prefab>(name, [name](GameObject& root) {
        root.AddComponent<RectTransform>()->SetSizeDelta(Vector2(0.0f));
        Layouts::Load("UI/" + name, root.GetTransform());
      });
    });
  }
  SceneManager& scenes = Engine::Current()->Scenes();
  // The position in this list is the scene's build index. The splash has index 0, and RunGame
  // starts from that index when no scene is named.
  scenes.SetBuildScenes({SPLASH, LOBBY, GAME});
  // The lobby's index is looked up when the splash is built, so it follows the list above if the
  // order changes.
  scenes.Register(SPLASH, [] { TidewellSplash::Create(Engine::Current()->Scenes().BuildIndexOf(LOBBY)); });
  scenes.Register(GAME, &BuildGame);
  scenes.Register(LOBBY, &LobbyScene::Build);
}

// Each object is made only while its Instance() is null, so a second call does not double one that
// is already there.
void CreatePersistentObjects() {
  if (!Callback::Instance()) {
    GameObject* bus = GameObject::Create("Callback");
    bus->AddComponent<Callback>();
    DontDestroyOnLoad(bus);
  }
  if (!ObjectPool::Instance()) {
    GameObject* poolObj = GameObject::Create("ObjectPool");
    // Kept inactive until poolingAddress is filled, so the pool is not started with an empty list
    // of keys.
    poolObj->SetActive(false);
    auto* pool = poolObj->AddComponent<ObjectPool>();
    pool->poolingAddress = {JellyTemplates::AI_JELLY_KEY, JellyTemplates::KNOCKBACK_KEY,
                            JellyTemplates::CONTRIBUTION_KEY};
    poolObj->SetActive(true);
  }
  // The scene switcher with its loading screen.
  if (!GameSceneManager::Instance()) GameSceneManager::Create();
  if (!SaveNotice::Instance()) {
    GameObject* notice = GameObject::Create("SaveNotice");
    notice->AddComponent<SaveNotice>();
    DontDestroyOnLoad(notice);
  }
  // The palettes, voxel models and jelly skins are read now, before any frame, so that the first
  // arena's frame only looks them up (they stay in the asset cache).
  LoadBaseModels();
  LoadSkins();
}

// Parts are made before the ones that point to them: the canvas before the stick, the stick before
// the player, and the hub after everything it refers to.
void BuildGame() {
  // Camera rig first: its brain places the camera after every other per-frame update.
  CameraManager* cameras = CameraTemplates::CreateCameraRig();

  // The match screen and its stick.
  auto* canvas = GameCanvas::Create();
  GameObject* canvasObj = canvas->GetGameObject();
  GameObject* stickObj = GameObject::Create("Joystick", canvasObj->GetTransform());
  auto* joystick = stickObj->AddComponent<Joystick>();
  GameObject* pad = GameObject::Create("Pad", stickObj->GetTransform());
  pad->AddComponent<RectTransform>()->SetSizeDelta(Vector2(400.0f, 400.0f));
  joystick->stickPad = pad->AddComponent<Image>();
  joystick->stick = GameObject::Create("Stick", pad->GetTransform());
  // A child of the canvas, unlike the stick, which hangs from the pad: moving the pad carries the
  // stick along but leaves the point where it is.
  joystick->point = GameObject::Create("Point", canvasObj->GetTransform());
  GameObject* combo = GameObject::Create("ComboText", canvasObj->GetTransform());
  auto* comboText = combo->AddComponent<Text>();
  // The edge arrows of the match screen's layout, each with its icon.
  auto* arrows = canvasObj->AddComponent<MatchArrows>();
  // Pairs each field of arrows with its name, so that one loop fills both through the slot
  // pointer.
  for (auto [slot, name] :
       {std::pair{&arrows->gameBaseArrow, "gameBaseArrow"}, {&arrows->gameCubeArrow, "gameCubeArrow"}}) {
    // A widget from the layout is used as it is. Without one, a bare arrow with an "Icon" child is
    // made below, so the field is set either way.
    if (GameObject* widget = canvas->Widget(name)) {
      *slot = widget;
      continue;
    }
    GameObject* arrow = GameObject::Create(name, canvasObj->GetTransform());
    GameObject::Create("Icon", arrow->GetTransform());
    // A made arrow starts hidden.
    arrow->SetActive(false);
    *slot = arrow;
  }

  PlayerUnit* player = JellyTemplates::CreatePlayerJelly();
  player->joystick = joystick;
  player->comboText = comboText;
  // The rig was created without a target because the player did not exist yet, so every virtual
  // camera gets it here.
  for (const Ref<VirtualCamera>& cam : cameras->virtualCameras) cam->SetFollow(player->GetTransform());

  GameObject* aiObj = GameObject::Create("AIManager");
  auto* ai = aiObj->AddComponent<AIManager>();
  GameObject* soundObj = GameObject::Create("SoundManager");
  soundObj->SetActive(false);
  auto* sound = soundObj->AddComponent<SoundManager>();
  // The name is both the file under "Sound/" and the name stored beside the clip: "SMASH" is read
  // from "Sound/SMASH".
  for (const char* name : {"SMASH", "CONTRIBUTION", "FIREWORKS", "CLAP"})
    sound->initData.push_back({AudioClip::Get(std::string("Sound/") + name), name});
  soundObj->SetActive(true);

  GameObject* hub = GameObject::Create("GameManager");
  // Inactive while its references are set, because becoming active is what starts the loading of
  // the arena.
  hub->SetActive(false);
  auto* gm = hub->AddComponent<GameManager>();
  gm->gameCanvas = canvas;
  gm->aiManager = ai;
  gm->playerUnit = player;
  // Has to stay the last step: the canvas, the computer jellies' manager and the player must be in
  // place when the hub wakes.
  hub->SetActive(true);
}
}  // namespace GameScene
