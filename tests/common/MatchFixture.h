#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/GameScene.h"
#include "arena/ArenaTemplates.h"
#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "common/EngineFixture.h"
#include "common/StandInReset.h"
#include "common/WidgetTap.h"
#include "core/Callback.h"
#include "core/GameManager.h"
#include "core/ObjectPool.h"
#include "core/SaveManager.h"
#include "platform/PlatformTestUtil.h"
#include "platform/device/Input.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/net/HttpClient.h"
#include "platform/physics/Physics.h"
#include "platform/scene/GameObject.h"
#include "platform/sdk/AdNetwork.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/OptionalSdks.h"
#include "platform/sdk/SocialSdk.h"
#include "platform/storage/SaveStore.h"
#include "platform/time/Time.h"
#include "platform/ui/Ui.h"
#include "presentation/GameCanvas.h"
#include "services/AdsManager.h"
#include "services/EventsManager.h"
#include "services/Pulsegate.h"
#include "services/TidewellAdUnitID.h"
#include "units/AIManager.h"
#include "units/AIUnit.h"
#include "units/GameCube.h"
#include "units/PlayerUnit.h"

namespace match_test {

// What the bus announced, with the game time of each notification.
struct BusLog {
  struct PlayTime {
    int value;
    double t;
  };
  struct State {
    GameState value, prev;
    double t;
  };
  std::vector<PlayTime> playTimes;
  std::vector<State> states;
  int teamScores = 0;

  std::vector<int> PlayTimeValues(size_t from = 0) const {
    std::vector<int> out;
    for (size_t i = from; i < playTimes.size(); ++i) out.push_back(playTimes[i].value);
    return out;
  }
};

// Counting down from `from` to `to`, both included.
inline std::vector<int> Countdown(int from, int to) {
  std::vector<int> out;
  for (int v = from; v >= to; --v) out.push_back(v);
  return out;
}

// A whole match scene on a small arena, with the save, the ads and analytics stand-ins, through
// the real engine loop: physics, path-finding, the object pool and the event bus.
class MatchTest : public EngineTest {
 protected:
  // A smaller maze than "Map" with the same team areas, so a match is cheap to run.
  static StageSetting::Maze SmallMaze() {
    StageSetting::Maze m;
    m.Size = 180.0f;
    m.TeamSize = 60.0f;
    m.WallPlacementThreshold = 0.3f;
    m.CubePlacementThreshold = 0.6f;
    return m;
  }

  void SetUp() override {
    EngineTest::SetUp();
    ResetProcessState();
    Layers::ResetToDefaults();
    Physics::ResetCollisionMatrix();
    Pathfinding::Instance().Reset();
    world = std::make_unique<PhysicsWorld>();
    engine->AddSystem(world.get());
    engine->AddSystem(&Pathfinding::Instance());
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);

    store = std::make_shared<SaveStore>();
    ASSERT_TRUE(store->Open(dir.Path()).Ok());
    SaveStore::SetShared(store);
    auto& ads = AdNetwork::Instance().Settings();
    ads.initLatencySeconds = 0.05;
    ads.loadLatencySeconds = 0.1;
    ads.interstitialSeconds = 0.5;
    ads.rewardedSeconds = 0.5;
    AnalyticsSdk::Instance().SetCheckLatencySeconds(0.0);
    // The beacon that the ads' user identifier starts never reaches a network.
    offline.Shutdown();
    Pulsegate::SetHttpClient(&offline);

    GameScene::Register();
    const StageSetting::Maze maze = SmallMaze();
    Assets::RegisterFactory<Prefab>(ArenaTemplates::MAP_KEY,
                                    [maze](std::string&) { return ArenaTemplates::MakeArenaTemplate(maze); });
    GameScene::CreatePersistentObjects();
    MakeServices();
  }

  void TearDown() override {
    world.reset();
    EngineTest::TearDown();
    ResetProcessState();
    SaveStore::SetShared(nullptr);
    store.reset();
    Pathfinding::Instance().Reset();
    Layers::ResetToDefaults();
    Physics::ResetCollisionMatrix();
  }

  static void ResetProcessState() { ResetStandIns(); }

  // The save, analytics and ads on objects that survive the scene, as at start-up.
  void MakeServices() {
    auto ids = std::make_shared<TidewellAdUnitID>();
    ids->AOS_has_IS = true;
    ids->AOS_IS_AdUnitID = "test-is";
    ids->AOS_has_RV = true;
    ids->AOS_RV_AdUnitID = "test-rv";
    ids->AOS_has_BN = false;
    Persistent<EventsManager>("EventsManager", [](EventsManager&) {});
    save = Persistent<SaveManager>("SaveManager", [](SaveManager&) {});
    ads = Persistent<AdsManager>("AdsManager", [ids](AdsManager& a) {
      a.adUnitIDs = ids;
      a.delay = 0.0f;
    });
  }
  template <class T, class F>
  T* Persistent(const char* name, F configure) {
    GameObject* go = GameObject::Create(name);
    go->SetActive(false);
    T* c = go->AddComponent<T>();
    configure(*c);
    DontDestroyOnLoad(go);
    go->SetActive(true);
    return c;
  }

  // Loads "Game" and runs until the arena is built, the nine computer jellies are placed and the
  // state is READY; the adverts are loaded by then.
  void StartScene() {
    ASSERT_TRUE(engine->Scenes().LoadScene(GameScene::GAME));
    gm = GameManager::Instance();
    ASSERT_NE(gm, nullptr);
    WatchBus();
    ASSERT_TRUE(engine->RunUntil(
        [&] {
          return gm->GetStageSetting() && gm->GetAIManager()->GetAIUnits().size() == 9 && ads->IsRewardedReady() &&
                 ads->IsInterstitialReady() && !EventsManager::Instance()->IsAnalyticsPending();
        },
        600));
    ASSERT_EQ(gm->State(), GameState::READY);
    Canvas()->popupObserver = [this](const std::string& name, bool open) { popups.push_back({name, open}); };
  }

  // Listens on the bus from an object that outlives the scene.
  void WatchBus() {
    if (busOwner) return;
    GameObject* owner = GameObject::Create("Bus Log");
    DontDestroyOnLoad(owner);
    busOwner = owner;
    Callback* bus = Callback::Instance();
    bus->SetListener(
        CallbackType::ON_CHANGE_PLAY_TIME,
        [this] {
          bus_.playTimes.push_back({static_cast<int>(GameManager::Instance()->GetPlayTime()), Time::GameTime()});
        },
        owner);
    bus->SetListener(
        CallbackType::ON_CHANGE_GAMESTATE,
        [this] {
          GameManager* g = GameManager::Instance();
          bus_.states.push_back({g->State(), g->PrevState(), Time::GameTime()});
        },
        owner);
    bus->SetListener(
        CallbackType::ON_CHANGE_TEAM_SCORE, [this] { ++bus_.teamScores; }, owner);
  }

  // Steps until pred holds, at most maxSeconds of game time; frames of `frame` seconds.
  bool RunUntil(const std::function<bool()>& pred, double maxSeconds, float frame = 1.0f / 60.0f) {
    const double end = Time::GameTime() + maxSeconds;
    while (!pred()) {
      if (Time::GameTime() >= end) return false;
      engine->Step(frame);
    }
    return true;
  }
  bool RunUntilState(GameState state, double maxSeconds, float frame = 1.0f / 60.0f) {
    return RunUntil([&] { return gm->State() == state; }, maxSeconds, frame);
  }
  // A finger on the widget's centre, lifted a frame later.
  void Tap(const std::string& path) { TapWidget(*engine, path); }
  // Runs `seconds` of game time in frames of `frame` seconds.
  void Run(double seconds, float frame = 1.0f / 60.0f) {
    const double end = Time::GameTime() + seconds - 1e-6;
    while (Time::GameTime() < end) engine->Step(frame);
  }

  StageSetting* Stage() const { return gm->GetStageSetting(); }
  PlayerUnit* Player() const { return gm->GetPlayer(); }
  GameCanvas* Canvas() const { return gm->GetGameCanvas(); }
  std::vector<AIUnit*> Units() const { return gm->GetAIManager()->GetAIUnits(); }
  std::vector<GameCube*> Loose() const {
    std::vector<GameCube*> out;
    for (GameCube* c : Stage()->GetPlaceCubes())
      if (c && c->IsInteractable() && c->GetCubeState() == GameCube::CubeState::PLACE) out.push_back(c);
    return out;
  }

  // Analytics events logged so far: (name, params).
  std::vector<std::pair<std::string, nlohmann::json>> Analytics() const {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    for (const auto& line : AnalyticsSdk::Instance().RecordedLines()) {
      auto doc = nlohmann::json::parse(line);
      out.emplace_back(doc.value("event", ""), doc.value("params", nlohmann::json::object()));
    }
    return out;
  }
  int CountAnalytics(const std::string& name) const { return AnalyticsSdk::Instance().CountEvents(name); }
  int PopupCount(const std::string& name, bool open) const {
    int n = 0;
    for (auto& [p, o] : popups) n += p == name && o == open;
    return n;
  }

  platform_test::TempDir dir;
  HttpClient offline;
  std::shared_ptr<SaveStore> store;
  std::unique_ptr<PhysicsWorld> world;
  SaveManager* save = nullptr;
  AdsManager* ads = nullptr;
  GameManager* gm = nullptr;
  Ref<GameObject> busOwner;
  BusLog bus_;
  std::vector<std::pair<std::string, bool>> popups;
};

}  // namespace match_test
