#include "app/Autopilot.h"

#include <algorithm>
#include <cmath>

#include "app/GameScene.h"
#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "core/GameManager.h"
#include "core/GameSceneManager.h"
#include "core/Util.h"
#include "platform/device/Input.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Ui.h"
#include "presentation/AdOverlay.h"
#include "presentation/GameCanvas.h"
#include "services/AirplaneManager.h"
#include "units/GameCube.h"
#include "units/Joystick.h"
#include "units/PlayerUnit.h"

namespace {
constexpr int POINTER = 0;
// The finger that taps the screens' controls, beside the one on the stick.
constexpr int TAP_POINTER = 1;
constexpr double TAP_PAUSE_SECONDS = 0.5;
constexpr double RETRY_PAUSE_SECONDS = 2.0;
// Where the finger goes down, in screen pixels: the lower middle of the screen.
Vector2 PadCentre() { return Vector2(Input::ScreenSize().x * 0.5f, Input::ScreenSize().y * 0.25f); }
}  // namespace

Autopilot::Autopilot() : path(std::make_unique<PathRequester>()) {}
Autopilot::~Autopilot() = default;

void Autopilot::OnDisable() { ReleaseStick(); }

void Autopilot::Update() {
  if (answerScreens) AnswerScreens();
  if (steer) Steer();
}

Autopilot* Autopilot::CreateForRoad(int first) {
  GameObject* go = GameObject::Create("Autopilot");
  DontDestroyOnLoad(go);
  auto* pilot = go->AddComponent<Autopilot>();
  pilot->firstMatch = first;
  return pilot;
}

// The controls a player would press, tapped through the same pointer events as a finger:
// the lobby's start control, the tutorial's pages and its start control, the answers of the two
// offers, the ending's continue control and skin panel, the adverts' close controls. A rewarded
// advert that never comes is asked for again, then declined.
void Autopilot::AnswerScreens() {
  if (tapHeld) {
    Input::PushUp(TAP_POINTER, tapAt);
    tapHeld = false;
    return;
  }
  GameManager* gm = GameManager::Instance();
  if (gm && gm != match.Get()) {
    match = gm;
    ++matches;
    if (firstMatch > 0) takeRewards = (firstMatch + matches - 1) % 2 == 1;
  }
  Scene* scene = Engine::Current()->Scenes().ActiveScene();
  const std::string sceneName = scene ? scene->Name() : "";
  const bool inLobby = sceneName == GameScene::LOBBY;
  const bool inMatch = !inLobby && gm && gm->GetStageSetting();
  const GameState state = inMatch ? gm->State() : GameState::READY;
  const std::string shown = sceneName + (inMatch ? std::string("/") + ToString(state) : "");
  const double now = Time::UnscaledTime();
  if (shown != screen) {
    screen = shown;
    answers = 0;
    answeredAt = -1.0;
    seenAt = now;
    skinRewardAsked = false;
  }
  waitingFor.clear();
  if (inLobby) {
    waitingFor = "StartGame";
  } else if (inMatch) {
    switch (state) {
      case GameState::READY:
        waitingFor = "readyTutorialGroup/Next or readyTutorialCloseObj or the countdown";
        break;
      case GameState::GAME_HALF_TIME:
        waitingFor = takeRewards ? "gameHalfTimePopup/RV" : "gameHalfTimePopup/Back";
        break;
      case GameState::GAME_MORE_TIME:
        waitingFor = takeRewards ? "gameMoreTimePopup/RV" : "gameMoreTimePopup/Back";
        break;
      case GameState::END:
        waitingFor = answers == 0 ? "endingNextButton"
                                  : "endingSkinGetButtonObj/RV or endingSkinGetButtonObj/No or "
                                    "endingSkinNextButtonObj/Next or the lobby";
        break;
      default:
        break;
    }
  }
  // A person takes a moment to read what shows up.
  if (now - lastTapAt < TAP_PAUSE_SECONDS) return;
  if (GameObject* close = TappableAdClose()) {
    Tap(close);
    return;
  }
  if (AnswerOfflineScreen(now)) return;
  // Nothing is pressed while the loading screen is up.
  if (GameSceneManager* scenes = GameSceneManager::Instance(); scenes && scenes->IsSwitching()) return;
  if (now - seenAt < TAP_PAUSE_SECONDS) return;
  if (inLobby) {
    if (GameObject* start = Tappable("StartGame")) Tap(start);
    return;
  }
  if (!inMatch) return;
  const bool due = answeredAt < 0.0 || now - answeredAt > 45.0;
  auto answer = [&](const char* popup) {
    if (!due) return;
    const bool rv = takeRewards && answers < 3;
    GameObject* control = Tappable(std::string(popup) + (rv ? "/RV" : "/Back"));
    if (!control) return;
    ++answers;
    answeredAt = now;
    Tap(control);
  };
  switch (state) {
    case GameState::READY:
      if (GameObject* next = Tappable("readyTutorialGroup/Next"))
        Tap(next);
      else if (GameObject* start = Tappable("readyTutorialCloseObj"))
        Tap(start);
      break;
    case GameState::GAME_HALF_TIME:
      answer("gameHalfTimePopup");
      break;
    case GameState::GAME_MORE_TIME:
      answer("gameMoreTimePopup");
      break;
    case GameState::END:
      AnswerEnding(now);
      break;
    default:
      break;
  }
}

// The continue control, then the skin panel: the rewarded unlock once when taking rewards, else
// (or when it is not offered) "No"; "Next" when that is what the panel shows.
void Autopilot::AnswerEnding(double now) {
  GameObject* control = nullptr;
  if (takeRewards && !skinRewardAsked && (control = Tappable("endingSkinGetButtonObj/RV"))) skinRewardAsked = true;
  if (!control) control = Tappable("endingSkinGetButtonObj/No");
  if (!control) control = Tappable("endingSkinNextButtonObj/Next");
  if (!control) control = Tappable("endingNextButton");
  if (!control) return;
  ++answers;
  answeredAt = now;
  Tap(control);
}

// The offline screen holds everything: Retry now and then, a few times; true while it shows.
bool Autopilot::AnswerOfflineScreen(double now) {
  AirplaneManager* gate = AirplaneManager::Instance();
  if (!gate || !gate->IsOfflineScreenShowing()) {
    retries = 0;
    return false;
  }
  waitingFor = "retryButton";
  if (retries >= MAX_RETRIES || now - lastTapAt < RETRY_PAUSE_SECONDS) return true;
  if (GameObject* retry = Tappable(gate->retryButton ? gate->retryButton->GetGameObject() : nullptr)) {
    ++retries;
    Tap(retry);
  }
  return true;
}

GameObject* Autopilot::Tappable(const std::string& path) { return Tappable(Ui::Find(path)); }

// The widget, when it shows, takes presses and is the one a tap on it would reach.
GameObject* Autopilot::Tappable(GameObject* go) {
  if (!go || !Ui::IsVisible(go)) return nullptr;
  auto* rect = go->GetComponent<RectTransform>();
  if (!rect || EventSystem::Raycast(rect->CanvasRect().Center()) != go) return nullptr;
  // Still growing in: wait until it has its size.
  if (go->GetTransform()->LocalScale().x < 0.99f) return nullptr;
  return go;
}

GameObject* Autopilot::TappableAdClose() {
  // They live on the overlay's full-screen panels; no look-up in the frames without an advert.
  if (const AdOverlay* overlay = AdOverlay::Instance(); overlay && !overlay->ShowsFullScreen()) return nullptr;
  // Both come at the advert's end, so a rewarded video is always watched through.
  for (const char* path : {"AdOverlay/Interstitial/Close", "AdOverlay/Rewarded/Close"})
    if (GameObject* t = Tappable(path)) return t;
  return nullptr;
}

void Autopilot::Tap(GameObject* go) {
  auto* rect = go->GetComponent<RectTransform>();
  tapAt = Canvas::CanvasToScreen(rect->CanvasRect().Center());
  Input::PushDown(TAP_POINTER, tapAt);
  tapHeld = true;
  lastTapAt = Time::UnscaledTime();
}

void Autopilot::Steer() {
  GameManager* gm = GameManager::Instance();
  PlayerUnit* player = gm ? gm->GetPlayer() : nullptr;
  StageSetting* stage = gm ? gm->GetStageSetting() : nullptr;
  if (!player || !stage || gm->State() != GameState::GAME) {
    ReleaseStick();
    return;
  }
  auto& carried = player->GetCubes();
  // The arena's cube list is long: it is walked only as far as a question about it needs.
  const std::vector<GameCube*>& placed = stage->GetPlaceCubes();
  auto isLoose = [](const GameCube* c) {
    return c && c->IsInteractable() && c->GetCubeState() == GameCube::CubeState::PLACE;
  };
  if (carried.empty()) goingHome = false;
  if (static_cast<int>(carried.size()) >= homeAt ||
      (!carried.empty() && std::none_of(placed.begin(), placed.end(), isLoose)))
    goingHome = true;
  // Toward the last part of the match everything carried is worth more at home.
  if (!carried.empty() && gm->GetPlayTime() <= 8.0f) goingHome = true;

  Vector3 goal;
  if (goingHome) {
    if (player->IsContribution()) {
      ReleaseStick();
      return;
    }
    goal = stage->GetBluePlate()->GetTransform()->Position();
  } else {
    retargetIn -= Time::DeltaTime();
    GameCube* t = target.Get();
    bool valid = t && !t->GetOwner() && t->IsInteractable() && t->GetCubeState() == GameCube::CubeState::PLACE;
    if (!valid || retargetIn <= 0.0f) {
      t = Util::FindNearestIf(placed, player->GetTransform()->Position(), isLoose);
      target = t;
      retargetIn = 1.0f;
    }
    if (!t) {
      ReleaseStick();
      return;
    }
    goal = t->GetTransform()->Position();
  }
  Ref<Autopilot> self(this);
  path->StartPath(Util::SetY(player->GetTransform()->Position(), 0.0f), Util::SetY(goal, 0.0f),
                  [self](const PathResult& r) {
                    Autopilot* a = self.Get();
                    GameManager* g = GameManager::Instance();
                    if (!a || !g || !g->GetPlayerUnit() || r.error || r.vectorPath.size() < 2) return;
                    Vector3 p = g->GetPlayerUnit()->GetTransform()->Position();
                    Vector3 w = r.vectorPath[1];
                    a->direction = math::Normalized(Vector3(w.x - p.x, 0.0f, w.z - p.z));
                  });
  if (glm::length(direction) > 0.0f) MoveStick(direction);
}

// A drag from the pad's centre toward the direction, as far as the pad's rim.
void Autopilot::MoveStick(const Vector3& worldDir) {
  GameManager* gm = GameManager::Instance();
  Joystick* stick = gm && gm->GetPlayer() ? gm->GetPlayer()->joystick.Get() : nullptr;
  if (!stick) return;
  Vector2 centre = PadCentre();
  if (!heldDown) {
    Input::PushDown(POINTER, centre);
    heldDown = true;
    return;
  }
  float reach = 200.0f;
  if (Image* pad = stick->stickPad.Get())
    if (auto* rect = pad->GetComponent<RectTransform>()) reach = rect->Width() * 0.5f;
  float pixels = reach * Input::ScreenSize().y / RectTransform::REFERENCE_HEIGHT;
  Vector3 padPos = stick->stickPad ? stick->stickPad->GetTransform()->Position() : Vector3(centre, 0.0f);
  Input::PushMove(POINTER, Vector2(padPos.x, padPos.y) + Vector2(worldDir.x, worldDir.z) * pixels);
}

void Autopilot::ReleaseStick() {
  if (!heldDown) return;
  Input::PushUp(POINTER, PadCentre());
  heldDown = false;
}
