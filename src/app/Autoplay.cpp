#include "app/Autoplay.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/Autopilot.h"
#include "app/GameScene.h"
#include "app/MatchReport.h"
#include "app/PlayFigures.h"
#include "app/Services.h"
#include "core/Callback.h"
#include "core/GameManager.h"
#include "core/SaveManager.h"
#include "platform/base/Log.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/sdk/AdNetwork.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/storage/SaveStore.h"
#include "platform/time/Time.h"
#include "presentation/GameCanvas.h"
#include "services/AirplaneManager.h"
#include "units/JellyUnit.h"

namespace {
// Listens for everything the report lists, in the order it happens. Analytics events are read
// from the SDK's record before every other event and at the end of every frame, so each carries
// the time of the frame in which it was logged.
class ReportListener : public EngineSystem {
 public:
  explicit ReportListener(MatchRecorder& recorder) : recorder_(recorder) {
    owner_ = GameObject::Create("Report Listener");
    DontDestroyOnLoad(owner_.Get());
    seenAnalytics_ = AnalyticsSdk::Instance().RecordedLines().size();
    Callback* bus = Callback::Instance();
    bus->SetListener(
        CallbackType::ON_CHANGE_GAMESTATE,
        [this] {
          GameManager* gm = GameManager::Instance();
          if (!gm) return;
          Record({{"type", "state"}, {"value", ToString(gm->State())}, {"prev", ToString(gm->PrevState())}});
        },
        owner_.Get());
    bus->SetListener(
        CallbackType::ON_CHANGE_PLAY_TIME,
        [this] {
          GameManager* gm = GameManager::Instance();
          if (!gm) return;
          Record({{"type", "play_time"}, {"value", static_cast<int>(gm->GetPlayTime())}});
        },
        owner_.Get());
    AdNetwork& ads = AdNetwork::Instance();
    Keep(ads.Rewarded().onAdReceivedReward.Subscribe(
        [this](const std::string&, const AdReward&, const AdInfo&) { rewardGranted_ = true; }));
    Keep(ads.Rewarded().onAdHidden.Subscribe([this](const std::string&, const AdInfo&) {
      Record({{"type", "ad"}, {"kind", "rewarded"}, {"rewarded", rewardGranted_}});
      rewardGranted_ = false;
    }));
    Keep(ads.Interstitial().onAdHidden.Subscribe([this](const std::string&, const AdInfo&) {
      Record({{"type", "ad"}, {"kind", "interstitial"}, {"rewarded", false}});
    }));
  }

  void WatchCanvas(GameCanvas* canvas) {
    if (!canvas) return;
    canvas->popupObserver = [this](const std::string& name, bool open) {
      Record({{"type", "popup"}, {"name", name}, {"open", open}});
    };
  }

  void EndFrame() override { FlushAnalytics(); }

  void FlushAnalytics() {
    const auto& lines = AnalyticsSdk::Instance().RecordedLines();
    for (; seenAnalytics_ < lines.size(); ++seenAnalytics_) {
      auto doc = nlohmann::ordered_json::parse(lines[seenAnalytics_], nullptr, false);
      if (doc.is_discarded()) continue;
      nlohmann::ordered_json e;
      e["type"] = "analytics";
      e["name"] = doc.value("event", "");
      e["params"] = doc.contains("params") ? doc["params"] : nlohmann::ordered_json::object();
      recorder_.Record(std::move(e));
    }
  }

 private:
  template <class Connection>
  void Keep(Connection&& c) {
    connections_.push_back(std::make_shared<std::decay_t<Connection>>(std::move(c)));
  }
  void Record(nlohmann::ordered_json e) {
    FlushAnalytics();
    recorder_.Record(std::move(e));
  }

  MatchRecorder& recorder_;
  Ref<GameObject> owner_;
  size_t seenAnalytics_ = 0;
  bool rewardGranted_ = false;
  std::vector<std::shared_ptr<void>> connections_;
};

nlohmann::ordered_json SaveSnapshot() {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  auto store = SaveStore::Shared();
  for (const char* key : {"OPTION_DATA", "PLAY_DATA", "UPGRADE_DATA", "UNLOCK_DATA"}) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    if (store)
      if (auto record = store->GetRecord(key)) value = nlohmann::ordered_json::parse(record->dump());
    out[key] = value;
  }
  return out;
}

// Keeps the listener on the engine's frame for the length of the run.
class FrameHook {
 public:
  FrameHook(Engine* engine, EngineSystem* system) : engine_(engine), system_(system) { engine_->AddSystem(system_); }
  ~FrameHook() { engine_->RemoveSystem(system_); }
  FrameHook(const FrameHook&) = delete;
  FrameHook& operator=(const FrameHook&) = delete;

 private:
  Engine* engine_;
  EngineSystem* system_;
};
}  // namespace

namespace {
// Unscaled seconds the road may take from one scene to where the autopilot goes next (from the
// splash to the lobby, from the lobby into the match, from the match's end back to the lobby).
constexpr double LEG_LIMIT_SECONDS = 90.0;
// Game time a match may take, breaks and adverts included, before the run gives up on it.
constexpr double MATCH_LIMIT_SECONDS = 900.0;

std::string ActiveSceneName(Engine& engine) {
  Scene* scene = engine.Scenes().ActiveScene();
  return scene ? scene->Name() : "";
}

// Where the road stopped: the scene, the control the autopilot waits for, and what covers it.
std::string StuckMessage(Engine& engine, const Autopilot& pilot, double seconds) {
  const std::string waiting = pilot.WaitingFor().empty() ? "the next scene" : pilot.WaitingFor();
  std::string message = "Autoplay: stuck in scene " + ActiveSceneName(engine) + " waiting for " + waiting + " for " +
                        std::to_string(static_cast<int>(seconds)) + " s";
  if (pilot.GaveUpRetrying())
    message = "Autoplay: stuck in scene " + ActiveSceneName(engine) + ": the offline screen stayed up after " +
              std::to_string(Autopilot::MAX_RETRIES) + " taps on retryButton";
  else if (AirplaneManager* gate = AirplaneManager::Instance(); gate && gate->IsOfflineScreenShowing())
    message += " (the offline screen is up)";
  if (Time::TimeScale() == 0.0f) message += "; game time stands still";
  return message;
}

// Steps until pred() holds or `limit` unscaled seconds have passed; false then.
bool RunFor(Engine& engine, double limit, const std::function<bool()>& pred) {
  const double start = Time::UnscaledTime();
  return engine.RunUntil([&] { return engine.QuitRequested() || pred() || Time::UnscaledTime() - start > limit; },
                         static_cast<int>(limit * 70)) &&
         !engine.QuitRequested() && pred();
}
}  // namespace

int RunAutoplay(const Options& options, uint64_t seed, const std::string& firstScene) {
  Engine* engine = Engine::Current();
  MatchRecorder recorder;
  // Events are listened for only when a report is asked for; the report is written as the matches
  // end, so neither grows with the number of matches.
  std::optional<ReportWriter> writer;
  std::string error;
  if (!options.report.empty()) {
    writer.emplace();
    if (!writer->Open(options.report, seed, error)) {
      Log::Error("Autoplay: " + error);
      return 1;
    }
  }
  std::unique_ptr<ReportListener> listener;
  std::optional<FrameHook> listening;
  if (writer) {
    listener = std::make_unique<ReportListener>(recorder);
    listening.emplace(engine, listener.get());
  }
  PlayFigures figures;
  FrameHook counting(engine, &figures);

  // Every scene that becomes active is listed; a match's record starts with its scene.
  nlohmann::ordered_json scenes = nlohmann::ordered_json::array();
  int matchScenes = 0, lobbyVisits = 0;
  const int sceneListener = engine->Scenes().AddActiveSceneListener([&](const std::string& name, double t) {
    if (writer) scenes.push_back({{"t", std::round(t * 1000.0) / 1000.0}, {"name", name}});
    if (name == GameScene::LOBBY) ++lobbyVisits;
    if (name != GameScene::GAME) return;
    ++matchScenes;
    recorder.BeginMatch();
    figures.BeginMatch();
    if (listener)
      if (GameManager* gm = GameManager::Instance()) listener->WatchCanvas(gm->GetGameCanvas());
  });
  struct Unlisten {
    Engine* engine;
    int handle;
    ~Unlisten() { engine->Scenes().RemoveActiveSceneListener(handle); }
  } unlisten{engine, sceneListener};

  Autopilot* pilot = Autopilot::CreateForRoad(options.firstMatch);
  // One stretch of the road, between two scenes; a stretch that never ends is named.
  auto leg = [&](const std::function<bool()>& arrived) {
    if (RunFor(*engine, LEG_LIMIT_SECONDS, [&] { return arrived() || pilot->GaveUpRetrying(); }) &&
        !pilot->GaveUpRetrying())
      return true;
    if (!engine->QuitRequested()) Log::Error(StuckMessage(*engine, *pilot, LEG_LIMIT_SECONDS));
    return false;
  };
  engine->Scenes().LoadScene(firstScene);
  for (int k = 0; k < options.matches; ++k) {
    const int match = options.firstMatch + k;
    // Through the splash, the lobby or the last match's ending into this match.
    if (!leg([&] { return matchScenes > k; })) return 1;
    const double start = Time::UnscaledTime();
    bool ended = engine->RunUntil(
        [&] {
          GameManager* g = GameManager::Instance();
          return engine->QuitRequested() || (g && g->State() == GameState::END) ||
                 Time::UnscaledTime() - start > MATCH_LIMIT_SECONDS;
        },
        static_cast<int>(MATCH_LIMIT_SECONDS * 70));
    if (listener) listener->FlushAnalytics();
    GameManager* gm = GameManager::Instance();
    if (!ended || !gm || gm->State() != GameState::END) {
      Log::Error("Autoplay: match " + std::to_string(match) + " did not end");
      return 1;
    }
    CubeCensus census = TakeCubeCensus();
    if (!census.error.empty()) {
      Log::Error("Autoplay: match " + std::to_string(match) + ": " + census.error);
      return 1;
    }
    auto [blue, red] = gm->GetTeamCubeCount();
    JellyUnit::ScoreData score;
    if (JellyUnit* player = gm->GetPlayerUnit()) score = player->GetScoreData();
    const char* result = ToString(gm->LastResult());
    std::printf("match %d: %s  BLUE %d  RED %d  player Eat %d Team %d Smash %d  %.1f s\n", match, result, blue, red,
                score.Eat, score.Team, score.Smash, recorder.Now());
    std::fflush(stdout);

    if (writer) {
      nlohmann::ordered_json m;
      m["result"] = result;
      m["blue"] = blue;
      m["red"] = red;
      m["player"] = {{"Eat", score.Eat}, {"Team", score.Team}, {"Smash", score.Smash}};
      m["events"] = recorder.TakeEvents();
      m["cubes"] = census.ToJson();
      m["figures"] = figures.ToJson();
      if (!writer->WriteMatch(m, error)) {
        Log::Error("Autoplay: " + error);
        return 1;
      }
    }
  }
  // The last match's ending leads back to the lobby.
  const int visits = lobbyVisits;
  if (!leg([&] { return lobbyVisits > visits; })) return 1;
  if (writer && !writer->Finish(scenes, SaveSnapshot(), error)) {
    Log::Error("Autoplay: " + error);
    return 1;
  }
  return 0;
}
