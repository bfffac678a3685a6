/*
 * Drives the match's screen UI from the game state. Create loads two layouts and Bind caches their
 * widgets; from then on the Callback bus delivers state, score and play-time changes, and each
 * handler reads the current values from GameManager instead of receiving them. OnChangeState
 * decides which screen is visible and runs that screen's set-up, while the tutorial, the countdown
 * and the popup answers call back into GameManager to move the match on. Floating texts take their
 * objects from the pool and sit on a separate dynamic canvas. Widgets are held as Refs and tested
 * before use, because a layout reload replaces them while the controller lives on.
 */
#include "presentation/GameCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "core/Callback.h"
#include "core/GameManager.h"
#include "core/ObjectPool.h"
#include "core/SaveManager.h"
#include "core/Util.h"
#include "platform/base/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/ui/Ui.h"
#include "presentation/CameraManager.h"
#include "units/AIManager.h"
#include "units/AIUnit.h"
#include "units/GameCube.h"
#include "units/JellyUnit.h"

namespace {
constexpr const char* CLOCK_COLOR = "#EAF5FF";
constexpr const char* ALERT_COLOR = "#F93A48";
constexpr int TUTORIAL_PAGES = 3;
constexpr float GAUGE_HEIGHT = 110.0f;

// Minutes and whole seconds.
std::pair<int, int> TimeConv(float t) {
  // Both parts are rounded down, so 95.7 gives 1 minute and 35 seconds, and the last fraction of a
  // second already reads 00:00.
  const int minutes = static_cast<int>(std::floor(t / 60.0f));
  return {minutes, static_cast<int>(std::floor(t - minutes * 60.0f))};
}

std::string Clock(float t) {
  auto [m, s] = TimeConv(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", m, s);
  return buf;
}

void SetActive(GameObject* go, bool on) {
  if (go) go->SetActive(on);
}
// Takes a component Ref and switches the whole object that carries it; an empty Ref is ignored, so
// callers need no test of their own.
template <class T>
void SetActive(const Ref<T>& c, bool on) {
  if (c) c->GetGameObject()->SetActive(on);
}

void SetLocalX(Transform* t, float x) {
  Vector3 p = t->LocalPosition();
  p.x = x;
  t->SetLocalPosition(p);
}

// Tweens still running on the object are killed first, so that quick repeats, such as one per
// clock update, do not pile up on the same scale.
void Punch(Transform* t, int vibrato) {
  Tweens::Kill(Ref<GameObject>(t->GetGameObject()), true);
  Tweens::PunchScale(t, Vector3(0.2f), 0.5f, vibrato, 1.0f);
}

void Haptic() {
  if (SaveManager* save = SaveManager::Instance()) save->Haptic(HapticType::LightImpact);
}

// Null while there is no camera manager; FloatingText tests for that.
Camera* MainCamera() {
  CameraManager* cams = CameraManager::Instance();
  return cams ? cams->GetMainCamera() : nullptr;
}

}  // namespace

GameCanvas* GameCanvas::Create() {
  // The controller sits beside its canvases, which are roots of the scene as every screen canvas
  // is; they live and die with the scene.
  GameObject* holder = GameObject::Create("GameCanvas Controller");
  holder->SetLayer(5);
  GameObject* root = Layouts::Load(LAYOUT_KEY);
  GameObject* dynamic = Layouts::Load(DYNAMIC_LAYOUT_KEY);
  // Stays hidden until OnChangeState sees a playing state.
  if (dynamic) dynamic->SetActive(false);
  // Bound before it first becomes active: the set-up starts the pulses and the light on the widgets.
  holder->SetActive(false);
  auto* canvas = holder->AddComponent<GameCanvas>();
  canvas->layoutRoot = root;
  canvas->dynamicCanvas = dynamic;
  canvas->Bind();
  holder->SetActive(true);
  return canvas;
}

// Searches the whole layout and returns the first object with that name, so a name used twice
// yields just one of the two. Null when the layout is not loaded or nothing matches.
GameObject* GameCanvas::Widget(const std::string& field) const {
  GameObject* root = layoutRoot.Get();
  if (!root) return nullptr;
  for (auto* t : root->GetComponentsInChildren<RectTransform>(true))
    if (t->GetGameObject()->Name() == field) return t->GetGameObject();
  return nullptr;
}

// Finds every field's widget by name; the missing ones are reported at once.
bool GameCanvas::Bind() {
  GameObject* root = layoutRoot.Get();
  if (!root) return false;
  LayoutBinder b(root, LAYOUT_KEY);
  readyScreen = b.Object("readyScreen");
  readyCountDownGroup = b.Get<CanvasGroup>("readyScreen/readyCountDownGroup");
  readyCountText = b.Get<Text>("readyScreen/readyCountDownGroup/readyCountText");
  readyTutorialGroup = b.Get<CanvasGroup>("readyScreen/readyTutorialGroup");
  readyTutorialCloseObj = b.Object("readyScreen/readyTutorialGroup/readyTutorialCloseObj");
  gameScreen = b.Object("gameScreen");
  gamePlayTimeText = b.Get<Text>("gameScreen/gamePlayTimeText");
  gamePlayTimeAlertText = b.Get<Text>("gameScreen/gamePlayTimeAlertText");
  gamePlayHalfTimeAlert = b.Object("gameScreen/gamePlayHalfTimeAlert");
  gameMoreCubeAlertObj = b.Object("gameScreen/gameMoreCubeAlertObj");
  gameRemainTimeAlertObj = b.Object("gameScreen/gameRemainTimeAlertObj");
  // The result is dropped here; SlideBanner looks up the Image child by path each time a banner
  // plays.
  b.Object("gameScreen/gameMoreCubeAlertObj/Image");
  b.Object("gameScreen/gameRemainTimeAlertObj/Image");
  gameHalfTimePopup = b.Object("gameScreen/gameHalfTimePopup");
  gameMoreTimePopup = b.Object("gameScreen/gameMoreTimePopup");
  // These children are not kept in fields either. OnEnable finds RV and Back/Icon for the pulses,
  // ShowPopup finds Title, and the click handlers below go by path.
  for (const char* popup : {"gameScreen/gameHalfTimePopup", "gameScreen/gameMoreTimePopup"})
    for (const char* child : {"/Title", "/RV", "/Back", "/Back/Icon"}) b.Object(std::string(popup) + child);
  gameTeamBlueBar = b.Get<Image>("gameScreen/gameTeamBlueBar");
  gameTeamRedBar = b.Get<Image>("gameScreen/gameTeamRedBar");
  gameTeamBlueText = b.Get<Text>("gameScreen/gameTeamBlueBar/gameTeamBlueText");
  gameTeamRedText = b.Get<Text>("gameScreen/gameTeamRedBar/gameTeamRedText");
  b.Object("gameScreen/gameBaseArrow/Icon");
  b.Object("gameScreen/gameCubeArrow/Icon");
  // Without this a second Bind would append after the old rows, and RankingUpdate, which reads
  // indices 0 to 2, would keep writing to replaced widgets.
  gameRankingList.clear();
  for (int i = 0; i < 3; ++i) {
    GameObject* row = b.Object("gameScreen/gameRankingList/Row" + std::to_string(i));
    if (row && !row->GetComponentInChildren<Text>(true))
      b.Get<Text>("gameScreen/gameRankingList/Row" + std::to_string(i));
    // A missing row is still pushed as an empty Ref, which keeps the list index equal to the row
    // number.
    gameRankingList.push_back(Ref<GameObject>(row));
  }
  BindEnding(b);
  bound = b.Report();

  // Controls bound to the handlers, as the scene binds them.
  auto onClick = [root](const std::string& path, std::function<void()> fn) { OnClick(root, path, std::move(fn)); };
  // The handlers hold a Ref and test it, so a click that arrives after the canvas is gone does
  // nothing.
  Ref<GameCanvas> self(this);
  onClick("readyScreen/readyTutorialGroup/Next", [self] {
    if (self) self->ButtonTutorialNext();
  });
  onClick("readyScreen/readyTutorialGroup/readyTutorialCloseObj", [self] {
    if (self) self->ButtonTutorialStart();
  });
  // Makes the handler for one popup button: halfTime picks which GameManager call is made, rv is
  // the answer passed to it. The manager is looked up at the click, not at binding.
  auto answer = [](bool halfTime, bool rv) {
    return [halfTime, rv] {
      GameManager* gm = GameManager::Instance();
      if (!gm) return;
      if (halfTime)
        gm->StartHalfTime(rv);
      else
        gm->StartMoreTime(rv);
    };
  };
  onClick("gameScreen/gameHalfTimePopup/RV", answer(true, true));
  onClick("gameScreen/gameHalfTimePopup/Back", answer(true, false));
  onClick("gameScreen/gameMoreTimePopup/RV", answer(false, true));
  onClick("gameScreen/gameMoreTimePopup/Back", answer(false, false));
  return bound;
}

void GameCanvas::OnClick(GameObject* root, const std::string& path, std::function<void()> fn) {
  GameObject* go = root ? Ui::FindChild(root, path) : nullptr;
  if (Button* button = go ? go->GetComponent<Button>() : nullptr) {
    // Old listeners go first, otherwise binding the same button twice would run its handler twice
    // per click.
    button->RemoveAllListeners();
    button->AddListener(std::move(fn));
  }
}

void GameCanvas::Awake() {
  // F5 builds the layouts anew: the fields follow the new widgets.
  Ref<GameCanvas> self(this);
  // The listener hears reloads of any layout and sorts them by key. For the main layout the order
  // matters: Bind reads layoutRoot, the ending light needs the new widgets, and OnChangeState
  // comes last to put the fresh screens into the visibility of the current state. In the READY
  // state with the tutorial done, that also restarts the countdown from the top.
  reloadHandle = Layouts::AddReloadListener([self](GameObject* root, const std::string& key) {
    GameCanvas* c = self.Get();
    if (!c) return;
    if (key == LAYOUT_KEY) {
      c->layoutRoot = root;
      c->Bind();
      c->StartEndingLight();
      c->OnChangeState();
    } else if (key == DYNAMIC_LAYOUT_KEY) {
      c->dynamicCanvas = root;
    }
  });
}

void GameCanvas::OnEnable() {
  // The object can be enabled more than once. A second pass would stack another endless pulse on
  // each button and take its 1.1 target from a scale that is already in mid-pulse.
  if (setUp) return;
  setUp = true;
  if (Callback* bus = Callback::Instance()) {
    bus->SetListener(CallbackType::ON_CHANGE_GAMESTATE, this, &GameCanvas::OnChangeState);
    bus->SetListener(CallbackType::ON_CHANGE_TEAM_SCORE, this, &GameCanvas::OnChangeTeamScore);
    bus->SetListener(CallbackType::ON_CHANGE_PLAY_TIME, this, &GameCanvas::OnChangePlayTime);
  }
  // Endless pulses of the popups' answers, also while the popups are hidden.
  for (GameObject* popup : {gameHalfTimePopup.Get(), gameMoreTimePopup.Get()}) {
    if (!popup) continue;
    if (GameObject* rv = Ui::FindChild(popup, "RV")) {
      // The target is relative to the scale set in the layout, so a button laid out at 0.8 swings
      // between 0.8 and 0.88. The 0.4 second delay keeps this pulse out of step with the icon's.
      Tweens::Scale(rv->GetTransform(), rv->GetTransform()->LocalScale() * 1.1f, 0.75f)
          .SetEase(Ease::InOutSine)
          .SetLoops(-1, LoopType::Yoyo)
          .SetDelay(0.4f);
    }
    if (GameObject* icon = Ui::FindChild(popup, "Back/Icon")) {
      Tweens::Scale(icon->GetTransform(), icon->GetTransform()->LocalScale() * 1.1f, 0.75f)
          .SetEase(Ease::InOutSine)
          .SetLoops(-1, LoopType::Yoyo);
    }
  }
  StartEndingLight();
}

void GameCanvas::OnDestroy() {
  // Both running tasks are told to stop and the gauge sequence is killed, since they would
  // otherwise go on working for a canvas that no longer exists.
  if (countdownToken) countdownToken->Cancel();
  if (endingToken) endingToken->Cancel();
  teamGaugeSeq.Kill();
  Layouts::RemoveReloadListener(reloadHandle);
}

// Measured in the canvas's reference units rather than in pixels, so it can be used directly for
// the local x positions of sliding widgets.
float GameCanvas::GetScreenWidth() const { return Canvas::ReferenceSizeFor(Canvas::ScreenPixels()).x; }

// Visibility is derived afresh from the state for all screens, so no transition has to know which
// screen was open before. Half time and more time count as playing: the game screen stays up
// behind their popups. The Init calls come after the screens are switched.
void GameCanvas::OnChangeState() {
  GameManager* gm = GameManager::Instance();
  if (!gm) return;
  const GameState s = gm->State();
  const bool playing = s == GameState::GAME || s == GameState::GAME_HALF_TIME || s == GameState::GAME_MORE_TIME;
  SetActive(readyScreen.Get(), s == GameState::READY);
  SetActive(gameScreen.Get(), playing);
  SetActive(dynamicCanvas.Get(), playing);
  SetActive(endingScreen.Get(), s == GameState::END);
  if (s == GameState::READY) InitReadyScreen();
  if (s == GameState::GAME) InitGameScreen();
  if (s == GameState::END) InitEndingScreen();
}

void GameCanvas::InitReadyScreen() {
  SaveManager* save = SaveManager::Instance();
  // With no save manager the tutorial counts as not done and is shown.
  const bool tutorialDone = save && save->IsTutorial();
  if (!tutorialDone) {
    SetActive(readyCountDownGroup, false);
    SetActive(readyTutorialGroup, true);
    // ButtonTutorialStart fades this group to 0, so the alpha has to be restored before the group
    // can be seen again. The countdown group below needs the same.
    if (readyTutorialGroup) readyTutorialGroup->SetAlpha(1.0f);
    SetActive(readyTutorialCloseObj.Get(), false);
    ShowTutorialPage(0);
    return;
  }
  SetActive(readyCountDownGroup, true);
  if (readyCountDownGroup) readyCountDownGroup->SetAlpha(1.0f);
  SetActive(readyTutorialGroup, false);
  if (readyCountText) readyCountText->SetText(std::to_string(READY_COUNTDOWN));
  // Entering READY again while a countdown runs, for instance through a layout reload, must not
  // leave two of them racing to call GameStart.
  if (countdownToken) countdownToken->Cancel();
  countdownToken = NewCancellationSource();
  CountDown(Ref<GameCanvas>(this), countdownToken->Token());
}

// 3 at 0 s, 2 at 0.75 s, 1 at 1.5 s, "Start!" at 2.25 s, the fade from 3 s and the start at 3.5 s.
Task GameCanvas::CountDown(Ref<GameCanvas> self, CancellationToken token) {
  int count = READY_COUNTDOWN;
  auto show = [&](const std::string& text) {
    if (Text* t = self ? self->readyCountText.Get() : nullptr) {
      t->SetText(text);
      Punch(t->GetTransform(), 8);
    }
  };
  show(std::to_string(count));
  co_await WaitMs(750, token);
  while (self) {
    --count;
    // Zero still has its own step for "Start!", so the countdown ends one step later, at -1.
    if (count < 0) {
      CanvasGroup* group = self->readyCountDownGroup.Get();
      auto start = [self] {
        GameCanvas* c = self.Get();
        if (!c) return;
        SetActive(c->readyCountDownGroup, false);
        if (GameManager* gm = GameManager::Instance()) gm->GameStart();
      };
      // Without a group to fade, the start is delayed by the same half second, so the match begins
      // at the same moment either way.
      if (group)
        Tweens::Fade(group, 0.0f, 0.5f).OnComplete(start);
      else
        Util::DelayFunction(start, 0.5f);
      co_return;
    }
    show(count == 0 ? std::string("Start!") : std::to_string(count));
    co_await WaitMs(750, token);
  }
}

void GameCanvas::ShowTutorialPage(int page) {
  // Clamping makes a Next press on the last page harmless: with three pages, page 3 becomes 2
  // again.
  tutorialPage = std::clamp(page, 0, TUTORIAL_PAGES - 1);
  GameObject* group = readyTutorialGroup ? readyTutorialGroup->GetGameObject() : nullptr;
  if (!group) return;
  for (int i = 0; i < TUTORIAL_PAGES; ++i) {
    SetActive(Ui::FindChild(group, "Page" + std::to_string(i)), i == tutorialPage);
    if (GameObject* dot = Ui::FindChild(group, "Dots/Dot" + std::to_string(i)))
      if (Image* img = dot->GetComponent<Image>())
        img->SetColor(Util::ToColor(i == tutorialPage ? "#3A3F55" : "#C5C9D6", 1.0f));
  }
  const bool last = tutorialPage == TUTORIAL_PAGES - 1;
  SetActive(Ui::FindChild(group, "Next"), !last);
  // The last page swaps Next for the start control, so the tutorial can be left only after paging
  // through it.
  if (last) ButtonTutorialEndPage(true);
}

void GameCanvas::ButtonTutorialNext() { ShowTutorialPage(tutorialPage + 1); }

void GameCanvas::ButtonTutorialEndPage(bool value) {
  if (!value) return;
  GameObject* close = readyTutorialCloseObj.Get();
  if (!close) return;
  // The pop-in plays only when the control was hidden; showing the last page again leaves it at
  // full size. The scale is set to zero before activation so that it does not appear full-sized
  // first.
  if (!close->ActiveSelf()) {
    close->GetTransform()->SetLocalScale(Vector3(0.0f));
    Tweens::Scale(close->GetTransform(), 1.0f, 0.5f).SetEase(Ease::OutBack);
  }
  close->SetActive(true);
}

void GameCanvas::ButtonTutorialStart() {
  // Hides the tutorial and starts the match directly, with no countdown. It runs when the fade
  // completes, or at once if there is no group to fade.
  auto start = [self = Ref<GameCanvas>(this)] {
    GameCanvas* c = self.Get();
    if (!c) return;
    SetActive(c->readyTutorialGroup, false);
    if (GameManager* gm = GameManager::Instance()) gm->GameStart();
  };
  // One start however often the control is pressed during the fade.
  if (Button* b = readyTutorialCloseObj ? readyTutorialCloseObj->GetComponent<Button>() : nullptr)
    b->SetInteractable(false);
  if (readyTutorialGroup)
    Tweens::Fade(readyTutorialGroup.Get(), 0.0f, 0.5f).OnComplete(start);
  else
    start();
}

void GameCanvas::InitGameScreen() {
  GameManager* gm = GameManager::Instance();
  if (!gm) return;
  // Coming back from half time or more time continues the same match, so the scores, gauges, clock
  // and alerts on show must survive.
  if (gm->PrevState() == GameState::GAME_HALF_TIME || gm->PrevState() == GameState::GAME_MORE_TIME) return;
  const float w = GetTeamWidth();
  if (gameTeamBlueText) gameTeamBlueText->SetText("0");
  if (gameTeamRedText) gameTeamRedText->SetText("0");
  // Both bars begin at half of the team width, the even split that OnChangeTeamScore then moves
  // away from.
  for (Image* bar : {gameTeamBlueBar.Get(), gameTeamRedBar.Get()})
    if (bar)
      if (auto* r = bar->GetComponent<RectTransform>()) r->SetSizeDelta(Vector2(w * 0.5f, GAUGE_HEIGHT));
  SetActive(gamePlayTimeAlertText, false);
  SetActive(gameMoreCubeAlertObj.Get(), false);
  SetActive(gameRemainTimeAlertObj.Get(), false);
  SetClockColor(CLOCK_COLOR);
  SetActive(gameHalfTimePopup.Get(), false);
  SetActive(gameMoreTimePopup.Get(), false);
  SetActive(gamePlayHalfTimeAlert.Get(), false);
  if (gamePlayTimeText) gamePlayTimeText->SetText(Clock(GameManager::PLAY_TIME));
  RankingUpdate(false);
  // Rearms the 30 second banner for the new match.
  remainTimeAlert = false;
}

void GameCanvas::SetClockColor(const char* html) {
  if (gamePlayTimeText) gamePlayTimeText->SetColor(Util::ToColor(html, 1.0f));
}

void GameCanvas::OnChangePlayTime() {
  GameManager* gm = GameManager::Instance();
  if (!gm) return;
  const float t = gm->GetPlayTime();
  if (gamePlayTimeText) gamePlayTimeText->SetText(Clock(t));
  // The flag is needed because this condition holds on every later update too, and the banner
  // would restart each time.
  if (t <= 30.0f && !remainTimeAlert) {
    remainTimeAlert = true;
    SlideBanner(gameRemainTimeAlertObj.Get());
  }
  // The last five seconds before the one-minute mark. There is no flag here: each update in the
  // range, such as 64 or 61.5, punches the alert and vibrates again. The red clock stays until a
  // popup call or a new match resets its colour.
  if (t > 60.0f && t <= 65.0f) {
    if (GameObject* alert = gamePlayHalfTimeAlert.Get()) {
      alert->SetActive(true);
      alert->GetTransform()->SetLocalScale(Vector3(1.0f));
      Punch(alert->GetTransform(), 10);
    }
    SetClockColor(ALERT_COLOR);
    Haptic();
  }
  // The same repeated alert for the final five seconds, with the time in large digits. Zero itself
  // is excluded, so nothing punches once time has run out.
  if (t > 0.0f && t <= 5.0f) {
    if (Text* big = gamePlayTimeAlertText.Get()) {
      big->GetGameObject()->SetActive(true);
      big->SetText(Clock(t));
      Punch(big->GetTransform(), 10);
    }
    Haptic();
  }
}

// In from the right, a pause in the middle, out to the left.
void GameCanvas::SlideBanner(GameObject* banner) {
  if (!banner) return;
  GameObject* image = Ui::FindChild(banner, "Image");
  const float w = GetScreenWidth();
  // A banner called again before it has finished starts over. Otherwise the earlier sequence would
  // keep moving it and its final callback would hide it in the middle of the new run.
  Tweens::Kill(Ref<GameObject>(banner));
  banner->SetActive(true);
  SetLocalX(banner->GetTransform(), w);
  Sequence seq = Tweens::NewSequence();
  seq.Append(Tweens::LocalMoveX(banner->GetTransform(), 0.0f, 0.5f).SetEase(Ease::OutBack));
  // The image is a child that makes its own slide 0.2 seconds behind the banner, so it seems to
  // catch up. On the way out only the banner moves and carries the image along.
  if (image) {
    Tweens::Kill(Ref<GameObject>(image));
    SetLocalX(image->GetTransform(), w);
    seq.Join(Tweens::LocalMoveX(image->GetTransform(), 0.0f, 0.5f).SetEase(Ease::OutBack).SetDelay(0.2f));
  }
  Ref<GameObject> ref(banner);
  seq.AppendInterval(2.0f)
      .Append(Tweens::LocalMoveX(banner->GetTransform(), -w, 0.5f).SetEase(Ease::InBack))
      .AppendCallback([ref] {
        if (ref) ref->SetActive(false);
      });
  // Ties the sequence to the banner object, which is what lets the Kill at the top find it on the
  // next call.
  seq.SetTarget(ref);
}

void GameCanvas::ShowMoreCubeAlert() { SlideBanner(gameMoreCubeAlertObj.Get()); }

// The flag is written before the observer is told, so an observer that asks the canvas sees the
// new value.
void GameCanvas::SetPopup(const char* name, bool& flag, bool open) {
  flag = open;
  if (popupObserver) popupObserver(name, open);
}

// Shared by both popups. The countdown digits and the alert colour are cleared first because the
// popup opens right after the final seconds that set them. The popup flag and observer are updated
// even when the widget is missing, so the match flow does not depend on the layout.
void GameCanvas::ShowPopup(GameObject* popup, const char* name, bool& flag) {
  SetActive(gamePlayTimeAlertText, false);
  SetClockColor(CLOCK_COLOR);
  if (popup) {
    popup->SetActive(true);
    if (GameObject* title = Ui::FindChild(popup, "Title")) {
      Tweens::Kill(Ref<GameObject>(title));
      SetLocalX(title->GetTransform(), GetScreenWidth());
      Tweens::LocalMoveX(title->GetTransform(), 0.0f, 0.5f).SetEase(Ease::OutBack);
    }
  }
  SetPopup(name, flag, true);
}

void GameCanvas::ShowHalfTimePopup() { ShowPopup(gameHalfTimePopup.Get(), "half_time", halfTimeOpen); }
void GameCanvas::ShowMoreTimePopup() { ShowPopup(gameMoreTimePopup.Get(), "more_time", moreTimeOpen); }

// Besides hiding the popup, this clears the half-time alert and the red clock that
// OnChangePlayTime switched on before the break.
void GameCanvas::CloseHalfTimePopup() {
  SetActive(gameHalfTimePopup.Get(), false);
  SetActive(gamePlayTimeAlertText, false);
  SetClockColor(CLOCK_COLOR);
  SetActive(gamePlayHalfTimeAlert.Get(), false);
  SetPopup("half_time", halfTimeOpen, false);
}

void GameCanvas::CloseMoreTimePopup() {
  SetActive(gameMoreTimePopup.Get(), false);
  SetPopup("more_time", moreTimeOpen, false);
}

// Restarted on every delivery from the values on show, never queued.
void GameCanvas::OnChangeTeamScore() {
  GameManager* gm = GameManager::Instance();
  if (!gm) return;
  // Deliveries can come faster than the 0.2 second animation, and two sequences would pull the
  // same texts and bars towards different values.
  teamGaugeSeq.Kill();
  teamGaugeSeq = Tweens::NewSequence();
  auto [b, r] = gm->GetTeamCubeCount();
  Ref<GameCanvas> self(this);
  // The tween starts at lastBlueScore, which its setter updates at every step, so a restart in
  // mid-count goes on from the number on screen. The team's cube count is turned into points with
  // SCORE_RATIO and rounded.
  teamGaugeSeq.Join(Tweens::To([self] { return self ? self->lastBlueScore : 0; },
                               [self](int v) {
                                 if (!self) return;
                                 self->lastBlueScore = v;
                                 if (self->gameTeamBlueText) self->gameTeamBlueText->SetText(std::to_string(v));
                               },
                               static_cast<int>(std::lround(b * SCORE_RATIO)), 0.2f));
  teamGaugeSeq.Join(Tweens::To([self] { return self ? self->lastRedScore : 0; },
                               [self](int v) {
                                 if (!self) return;
                                 self->lastRedScore = v;
                                 if (self->gameTeamRedText) self->gameTeamRedText->SetText(std::to_string(v));
                               },
                               static_cast<int>(std::lround(r * SCORE_RATIO)), 0.2f));
  const float w = GetTeamWidth();
  // Each bar keeps at least a fifth of the width so that its score stays readable. With w = 600
  // and cubes 30 to 10 the bars are 450 and 150; with 30 to 0 the raw 600 and 0 become 480 and
  // 120, which still add up to 600.
  const float m = 0.2f * w;
  // At least 1, so that the division below is defined before any cube is counted.
  const float total = static_cast<float>(std::max(1, b + r));
  auto bar = [&](Image* img, int cubes) {
    auto* rect = img ? img->GetComponent<RectTransform>() : nullptr;
    if (!rect) return;
    const float width = std::clamp(cubes / total * w, m, w - m);
    teamGaugeSeq.Join(Tweens::Size(rect, Vector2(width, GAUGE_HEIGHT), 0.2f).SetEase(Ease::Linear));
  };
  bar(gameTeamBlueBar.Get(), b);
  bar(gameTeamRedBar.Get(), r);
  // The sequence belongs to this component as its target, in addition to the explicit Kill in
  // OnDestroy.
  teamGaugeSeq.SetTarget(Ref<Component>(this));
}

// Shows a pooled text that starts at a world position and drifts away. A null text leaves the
// pooled object's own wording as it is. Nothing is shown without a pool or a dynamic canvas.
void GameCanvas::FloatingText(const char* key, const std::string* text, const Vector3& worldPos) {
  ObjectPool* pool = ObjectPool::Instance();
  GameObject* parent = dynamicCanvas.Get();
  if (!pool || !parent) return;
  Camera* cam = MainCamera();
  const Vector3 s = cam ? cam->WorldToScreenPoint(worldPos) : Vector3(0.0f);
  // World position to screen pixels, then pixels to canvas units, the space that the anchored
  // position below is given in.
  const Vector2 at = Canvas::ScreenToCanvas(Vector2(s.x, s.y));
  const Vector2 size = Canvas::ReferenceSizeFor(Canvas::ScreenPixels());
  // Copied so that the callback owns its text: the pointer refers to a local string in
  // KnockbackText or ContributionText.
  const std::string label = text ? *text : std::string();
  const bool setText = text != nullptr;
  pool->GetSafePool(
      key,
      [at, size, label, setText](GameObject* obj) {
        if (!obj) return;
        Transform* t = obj->GetTransform();
        auto* rect = obj->GetComponent<RectTransform>();
        if (rect) {
          // Both anchors go to the lower left corner, which makes the anchored position count from
          // there, whatever the pooled object was set to.
          rect->SetAnchors(Vector2(0.0f), Vector2(0.0f));
          rect->SetAnchoredPosition(at);
        }
        // Needed on reuse: the previous run ended by shrinking the object to zero.
        t->SetLocalScale(Vector3(1.0f));
        if (setText)
          if (Text* txt = obj->GetComponentInChildren<Text>(true)) txt->SetText(label);
        Tweens::PunchScale(t, Vector3(0.2f), 0.5f, 10, 1.0f);
        Vector3 goal(size.x * 0.5f, size.y * 0.5f + 150.0f, 0.0f);
        Tweens::LocalMove(t, goal, 1.0f);
        Ref<GameObject> ref(obj);
        // The shrink waits out the half-second punch and ends at 1.0 second, together with the
        // move, and only then does the object return to the pool. Both the object and the pool are
        // tested again by that time.
        Tweens::Scale(t, 0.0f, 0.5f).SetDelay(0.5f).OnComplete([ref] {
          if (ref && ObjectPool::Instance()) ObjectPool::Instance()->AddPool(ref.Get(), 0.0f);
        });
      },
      parent->GetTransform());
}

void GameCanvas::KnockbackText(int count, const Vector3& worldPos) {
  const std::string text = "-" + std::to_string(count);
  FloatingText(KNOCKBACK_TEXT_KEY, &text, worldPos);
}

void GameCanvas::ContributionText(int value, const Vector3& worldPos) {
  const std::string text = "+" + std::to_string(value);
  FloatingText(CONTRIBUTION_TEXT_KEY, &text, worldPos);
}

void GameCanvas::BuiltText(const Vector3& worldPos) { FloatingText(BUILT_TEXT_KEY, nullptr, worldPos); }

// Ranks the player among the blue AI units by total score and fills three rows: the player in row
// 0, then the two best others. The bool argument has no effect.
void GameCanvas::RankingUpdate(bool) {
  GameManager* gm = GameManager::Instance();
  JellyUnit* player = gm ? gm->GetPlayerUnit() : nullptr;
  if (!player || gameRankingList.size() < 3) return;
  std::vector<JellyUnit*> list;
  if (AIManager* ai = gm->GetAIManager())
    for (AIUnit* u : ai->GetAIUnits())
      if (u && u->GetTeamType() == TeamType::BLUE) list.push_back(u);
  list.push_back(player);
  // The sort is stable and the player was added last, so on equal scores the teammates rank ahead
  // of the player.
  std::stable_sort(list.begin(), list.end(),
                   [](JellyUnit* a, JellyUnit* b) { return a->GetScoreData().Total() > b->GetScoreData().Total(); });
  float sum = 0.0f;
  for (JellyUnit* u : list) sum += static_cast<float>(u->GetScoreData().Total());
  const int p = static_cast<int>(std::find(list.begin(), list.end(), player) - list.begin());
  // p is the player's index from 0, the ranks count from 1. p = 0 gives 1, 2, 3; p = 1 gives 2, 1,
  // 3; p = 4 gives 5, 1, 2. The player's own rank is thus never repeated in the other rows.
  const int ranks[3] = {p + 1, p == 0 ? 2 : 1, p <= 1 ? 3 : 2};
  for (int row = 0; row < 3; ++row) {
    GameObject* go = gameRankingList[row].Get();
    const int k = ranks[row];
    if (!go || k > static_cast<int>(list.size())) continue;
    // The place on screen follows the rank, not the row: the player's row moves up to the first
    // slot when leading, and any rank from 3 down uses the lowest slot.
    const Vector3 pos = k == 1 ? Vector3(80, 217, 0) : (k == 2 ? Vector3(130, 87, 0) : Vector3(180, -43, 0));
    go->GetTransform()->SetLocalPosition(pos);
    JellyUnit* u = list[k - 1];
    // Percentage of the listed units' combined score: 30 out of 120 gives 25. While the sum is
    // below 1, everyone shows 0 and the division is avoided.
    const float share = sum < 1.0f ? 0.0f : u->GetScoreData().Total() / sum * 100.0f;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d - %.0f%% ", k, share);
    if (Text* t = go->GetComponentInChildren<Text>(true)) t->SetText(buf + u->GetName());
  }
}
