/*
 * Drives a match as a chain of states and cancellable countdowns. LoadStage clears the old arena,
 * loads the next one asynchronously and ends in READY. GameStart runs the first half of the clock,
 * which stops at the half-time popup; the second half stops at the offer of more time.
 * StartHalfTime and StartMoreTime answer those popups, and GameEnd compares the cubes gathered
 * through AddTeamCube, shows the result and updates the save. State, clock and score changes are
 * announced through Callback without data, so listeners read the values back from here.
 */
#include "core/GameManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "arena/ArenaAssets.h"
#include "arena/StageSetting.h"
#include "arena/TeamPlate.h"
#include "core/Callback.h"
#include "core/ObjectPool.h"
#include "core/SaveManager.h"
#include "core/Singleton.h"
#include "core/Util.h"
#include "platform/base/Log.h"
#include "platform/scene/Prefab.h"
#include "platform/time/Time.h"
#include "presentation/CameraManager.h"
#include "presentation/GameCanvas.h"
#include "services/AdsManager.h"
#include "services/EventsManager.h"
#include "units/AIManager.h"
#include "units/GameCube.h"
#include "units/PlayerUnit.h"

GameManager* GameManager::Instance() { return InstanceSlot<GameManager>::Get(); }

void GameManager::Awake() { InstanceSlot<GameManager>::Set(this); }
void GameManager::OnDestroy() {
  if (playTimeToken) playTimeToken->Cancel();
  InstanceSlot<GameManager>::ClearIf(this);
}
void GameManager::Start() {
  if (loadOnStart) LoadStage(1);
}

StageSetting* GameManager::GetStageSetting() const { return stageSetting.Get(); }
JellyUnit* GameManager::GetPlayerUnit() const { return playerUnit.Get(); }
void GameManager::SetPlayerUnit(JellyUnit* unit) { playerUnit = unit; }
void GameManager::SetGameCanvas(GameCanvas* canvas) { gameCanvas = canvas; }
void GameManager::SetAIManager(AIManager* manager) { aiManager = manager; }
PlayerUnit* GameManager::GetPlayer() const { return dynamic_cast<PlayerUnit*>(playerUnit.Get()); }
GameCanvas* GameManager::GetGameCanvas() const { return gameCanvas.Get(); }
AIManager* GameManager::GetAIManager() const { return aiManager.Get(); }
std::pair<int, int> GameManager::GetTeamCubeCount() const {
  return {static_cast<int>(teamBlueCubes.size()), static_cast<int>(teamRedCubes.size())};
}
const std::vector<Ref<GameCube>>& GameManager::GetTeamCubes(TeamType team) const {
  return team == TeamType::BLUE ? teamBlueCubes : teamRedCubes;
}

// Both fields are set before the hub is called, so listeners see the new pair. They run before
// SetState returns, and setting the current state again still notifies them and makes prevState
// equal to state.
void GameManager::SetState(GameState value) {
  prevState = state;
  state = value;
  if (Callback* bus = Callback::Instance()) bus->Call(CallbackType::ON_CHANGE_GAMESTATE);
}

float GameManager::PhysicsStepFor(float d) {
  // In double and with a little slack, so a frame of exactly 1/30 s counts as 30 fps despite the
  // rounding of its float duration.
  constexpr double SLACK = 1e-4;
  // A frame of zero length, as when time is stopped, counts as 1000 fps and gets the finest step.
  // A 0.04 s frame is 25 fps and gives 0.075; a 0.025 s frame is 40 fps and gives 0.05. Slower
  // frames get longer steps, so fewer physics steps have to be caught up per frame.
  const double f = d > 0.0f ? 1.0 / static_cast<double>(d) + SLACK : 1000.0;
  if (f < 20.0) return 0.1f;
  if (f < 30.0) return 0.075f;
  if (f < 45.0) return 0.05f;
  return 0.033f;
}

void GameManager::Update() { Time::SetFixedDeltaTime(PhysicsStepFor(Time::DeltaTime())); }

// The level is only recorded; the arena loaded is "Map" whatever its value. The old stage is
// cleared before the load begins, so a failed load leaves no arena and an unchanged state.
void GameManager::LoadStage(int level) {
  CleanStage();
  currentLevel = level;
  // Numbers this request. If a second load starts while the first is pending, the first callback
  // holds 1, finds 2 in loadGeneration and gives up, so two arenas are not instantiated.
  uint64_t generation = ++loadGeneration;
  Ref<GameManager> self(this);
  Util::LoadAsset<Prefab>("Map", [self, generation](std::shared_ptr<Prefab> prefab) {
    GameManager* gm = self.Get();
    // A later LoadStage supersedes this one.
    if (!gm || generation != gm->loadGeneration) return;
    if (!prefab) {
      Log::Error("[GameManager] The arena \"Map\" could not be loaded; the match stays where it is");
      return;
    }
    GameObject* stage = prefab->Instantiate();
    gm->stageObject = stage;
    gm->stageSetting = stage->GetComponent<StageSetting>();
    StageSetting* setting = gm->stageSetting.Get();
    if (!setting) {
      Log::Error("[GameManager] The arena \"Map\" has no StageSetting");
      return;
    }
    if (JellyUnit* player = gm->GetPlayerUnit())
      player->Init(setting->GetStartPositon(TeamType::BLUE, 0), TeamType::BLUE);
    if (AIManager* ai = gm->GetAIManager()) ai->GenerateAI(gm->teamPlayers);
    // Announced after the player and the computer jellies are set up, so READY listeners find the
    // units of the new match.
    gm->SetState(GameState::READY);
    if (CameraManager* cam = CameraManager::Instance())
      cam->ActionCamChange(CameraType::LOBBY, 0.0f, BlendStyle::EaseOut);
  });
}

void GameManager::GameStart() {
  SetState(GameState::GAME);
  if (CameraManager* cam = CameraManager::Instance()) {
    cam->ActionCamChange(CameraType::PLAY_GAME, 0.5f, BlendStyle::EaseOut);
    if (VirtualCamera* play = cam->GetVirtualCamera(CameraType::PLAY_GAME))
      play->SetFollowOffset(CameraManager::PLAY_GAME_OFFSET);
  }
  if (JellyUnit* player = GetPlayerUnit()) player->GameStart();
  if (AIManager* ai = GetAIManager()) ai->GameStart();
  RestartClock(&GameManager::PlayTimeTask);
  int playCount = SaveManager::Instance() ? SaveManager::Instance()->GetPlayCount() : 0;
  if (EventsManager* events = EventsManager::Instance()) events->TryStage(playCount + 1, "Stage");
}

// Cancels the running countdown before starting the next, since two at once would both take
// seconds off playTime. Each routine gets its own token, so cancelling the old one leaves the new
// one untouched.
void GameManager::RestartClock(Task (*routine)(Ref<GameManager>, CancellationToken)) {
  if (playTimeToken) playTimeToken->Cancel();
  playTimeToken = NewCancellationSource();
  routine(Ref<GameManager>(this), playTimeToken->Token());
}

namespace {
void RaisePlayTime() {
  if (Callback* bus = Callback::Instance()) bus->Call(CallbackType::ON_CHANGE_PLAY_TIME);
}
}  // namespace

// One second at a time from the current play time down to stopAt, announcing every value.
Task GameManager::CountDown(Ref<GameManager> self, CancellationToken token, float stopAt) {
  // The starting value is announced before the first wait. From 120 down to 60 this makes 61
  // announcements over 60 waits.
  RaisePlayTime();
  while (self && self->playTime > stopAt) {
    co_await WaitMs(1000, token);
    // The manager may have been destroyed during the wait, so the reference is tested again before
    // playTime is touched.
    if (!self) co_return;
    self->playTime -= 1.0f;
    RaisePlayTime();
  }
}

Task GameManager::PlayTimeTask(Ref<GameManager> self, CancellationToken token) {
  self->playTime = PLAY_TIME;
  // Only the first half, 120 down to 60, is played here. The remaining 60 seconds stay in playTime
  // for PlayHalfTimeTask, which does not set it.
  co_await CountDown(self, token, PLAY_TIME * 0.5f);
  // CountDown also comes back when the manager has gone, and a cancelled clock must not move a
  // newer match to half time.
  if (!self || token.IsCancellationRequested()) co_return;
  self->SetState(GameState::GAME_HALF_TIME);
  if (GameCanvas* canvas = self->GetGameCanvas()) canvas->ShowHalfTimePopup();
}

Task GameManager::PlayHalfTimeTask(Ref<GameManager> self, CancellationToken token) {
  co_await CountDown(self, token, 0.0f);
  if (!self || token.IsCancellationRequested()) co_return;
  self->SetState(GameState::GAME_MORE_TIME);
  if (GameCanvas* canvas = self->GetGameCanvas()) canvas->ShowMoreTimePopup();
}

Task GameManager::PlayMoreTimeTask(Ref<GameManager> self, CancellationToken token) {
  // Starts from the MORE_TIME that StartMoreTime stored. When it runs out the match ends without a
  // second offer.
  co_await CountDown(self, token, 0.0f);
  if (!self || token.IsCancellationRequested()) co_return;
  self->GameEnd();
}

void GameManager::ResumeAfterHalfTime() {
  SetState(GameState::GAME);
  if (StageSetting* s = GetStageSetting()) s->GenerateCube();
  if (GameCanvas* canvas = GetGameCanvas()) {
    canvas->CloseHalfTimePopup();
    canvas->ShowMoreCubeAlert();
  }
  RestartClock(&GameManager::PlayHalfTimeTask);
}

void GameManager::StartHalfTime(bool rv) {
  // The popup's controls only answer while it is up: a second press must not restart the clock.
  if (state != GameState::GAME_HALF_TIME) return;
  Ref<GameManager> self(this);
  if (rv) {
    if (AdsManager* ads = AdsManager::Instance()) {
      ads->ShowRewardedVideo([self] {
        GameManager* gm = self.Get();
        // The video finishes later, and the match may have been left or resumed by then. The state
        // is checked again so the reward cannot restart the clock of another phase.
        if (!gm || gm->State() != GameState::GAME_HALF_TIME) return;
        if (PlayerUnit* player = gm->GetPlayer()) player->ActiveMagnet();
        gm->ResumeAfterHalfTime();
        if (EventsManager* events = EventsManager::Instance())
          events->LogCustomEvent("Reward Magnet", {{"Game", "Total"}});
      });
    }
    return;
  }
  // Without the reward, play resumes straight after the interstitial is requested, with no
  // callback to wait for.
  if (AdsManager* ads = AdsManager::Instance()) ads->ShowInterstitial();
  ResumeAfterHalfTime();
}

void GameManager::StartMoreTime(bool rv) {
  // Only while the offer is up: a second refusal must not end (and count) the match twice.
  if (state != GameState::GAME_MORE_TIME) return;
  if (!rv) {
    if (GameCanvas* canvas = GetGameCanvas()) canvas->CloseMoreTimePopup();
    GameEnd();
    return;
  }
  Ref<GameManager> self(this);
  if (AdsManager* ads = AdsManager::Instance()) {
    ads->ShowRewardedVideo([self] {
      GameManager* gm = self.Get();
      // Same recheck as at half time: the reward counts only while the offer still stands.
      if (!gm || gm->State() != GameState::GAME_MORE_TIME) return;
      if (StageSetting* s = gm->GetStageSetting()) s->GenerateCube();
      if (GameCanvas* canvas = gm->GetGameCanvas()) {
        canvas->CloseMoreTimePopup();
        canvas->ShowMoreCubeAlert();
      }
      gm->SetState(GameState::GAME);
      // Must be set before the clock restarts, because PlayMoreTimeTask counts down from whatever
      // playTime holds.
      gm->playTime = MORE_TIME;
      gm->RestartClock(&GameManager::PlayMoreTimeTask);
      if (EventsManager* events = EventsManager::Instance())
        events->LogCustomEvent("Reward MoreTime", {{"Game", "Total"}});
    });
  }
}

void GameManager::GameEnd() {
  SetState(GameState::END);
  // The first count is blue, the player's side, so 12 against 9 is a WIN, 9 against 12 a LOSE and
  // equal counts a DRAW.
  auto [b, r] = GetTeamCubeCount();
  GameResult result = b > r ? GameResult::WIN : (b < r ? GameResult::LOSE : GameResult::DRAW);
  lastResult = result;
  StageSetting* setting = GetStageSetting();
  TeamPlate* winner = nullptr;
  if (setting)
    winner = result == GameResult::WIN ? setting->GetBluePlate()
                                       : (result == GameResult::LOSE ? setting->GetRedPlate() : nullptr);
  // A draw, or an arena already gone, leaves no winner: the camera stays where it is and no
  // confetti is scheduled.
  if (winner) {
    if (CameraManager* cam = CameraManager::Instance()) {
      if (VirtualCamera* end = cam->GetVirtualCamera(CameraType::END_GAME)) {
        end->SetFollow(winner->GetTransform());
        end->GetTransform()->SetRotation(result == GameResult::WIN ? math::Euler(60, 180, 0) : math::Euler(60, 0, 0));
      }
      cam->ActionCamChange(CameraType::END_GAME, 1.0f, BlendStyle::EaseOut);
    }
    // The confetti comes a second later, when the arena may have been cleaned, so the delayed call
    // holds a reference it can test and not a raw pointer.
    Ref<TeamPlate> plate(winner);
    Util::DelayFunction(
        [plate] {
          if (TeamPlate* p = plate.Get()) p->ShowConfetti();
        },
        1.0f);
  }
  if (GameCanvas* canvas = GetGameCanvas()) canvas->ShowEnding(result);

  if (EventsManager* events = EventsManager::Instance()) {
    if (JellyUnit* player = GetPlayerUnit()) {
      auto& s = player->GetScoreData();
      const char* name = "Best All";
      // A category must beat both others outright. Smash 5, Eat 5, Team 2 has no single leader and
      // stays "Best All".
      if (s.Smash > s.Eat && s.Smash > s.Team)
        name = "Best Smash";
      else if (s.Team > s.Eat && s.Team > s.Smash)
        name = "Best Team";
      else if (s.Eat > s.Team && s.Eat > s.Smash)
        name = "Best Eat";
      events->LogCustomEvent(name, {{"Game", "Total"}});
    }
    // Read before AddPlayCount below, so the cleared stage is reported under the number GameStart
    // used: a saved count of 7 gives 8 in both events.
    int playCount = SaveManager::Instance() ? SaveManager::Instance()->GetPlayCount() : 0;
    events->ClearStage(playCount + 1, "Stage");
  }
  if (SaveManager* save = SaveManager::Instance()) {
    save->AddPlayCount();
    save->SetTutorial(true);
    // Runs after AddPlayCount, so the check sees the count that includes this match.
    UnlockModelIfDue();
  }
}

void GameManager::UnlockModelIfDue() {
  SaveManager* save = SaveManager::Instance();
  // Due when the count is a multiple of four: 8 passes, 9 does not.
  if (!save || save->GetPlayCount() % 4 != 0) return;
  // Read through the const view: the mutable list marks the record for writing.
  const std::vector<int>& unlocked = std::as_const(save->GetUnlockData()).UnlockedModelIDList();
  int best = 0;
  bool found = false;
  for (auto& model : LoadBaseModels()) {
    int id = model->GetID();
    if (std::find(unlocked.begin(), unlocked.end(), id) != unlocked.end()) continue;
    // Picks the lowest ID still locked, whatever order the models come in. With 7, 3 and 5
    // available and 3 unlocked, 7 is taken first and then replaced by 5. The flag marks "none
    // yet", so no ID value is reserved for that.
    if (!found || id < best) {
      best = id;
      found = true;
    }
  }
  if (!found) return;
  save->GetUnlockedModel().push_back(best);
  save->Save();
}

void GameManager::AddTeamCube(GameCube* cube, TeamType team) {
  StageSetting* setting = GetStageSetting();
  if (!cube || !setting) return;
  TeamPlate* plate = team == TeamType::BLUE ? setting->GetBluePlate() : setting->GetRedPlate();
  if (!plate) return;
  auto& list = team == TeamType::BLUE ? teamBlueCubes : teamRedCubes;
  cube->GetTransform()->SetParent(plate->GetTransform(), true);
  // The cube enters the score before the notification at the end, so listeners asking for the team
  // counts already see it.
  list.emplace_back(cube);
  cube->TeamPlate();
  bool built = plate->AddCube(cube);
  // The text is for the player's own finishing cube. The owner is tested for null first, because
  // with no player unit set a cube without an owner would otherwise match.
  if (built && cube->GetOwner() && cube->GetOwner() == GetPlayerUnit()) {
    if (GameCanvas* canvas = GetGameCanvas()) canvas->BuiltText(plate->GetTransform()->Position());
  }
  if (Callback* bus = Callback::Instance()) bus->Call(CallbackType::ON_CHANGE_TEAM_SCORE);
}

void GameManager::CleanStage() {
  for (GameCube* cube : cubeList)
    if (cube) Destroy(cube->GetGameObject());
  // These are raw pointers, unlike the team lists, so they are dropped as soon as their objects
  // are handed to Destroy.
  cubeList.clear();
  // The arena goes at the end of the frame; until then the computer jellies' clean-up below hangs
  // their carried cubes under it, so that they go with it.
  if (GameObject* stage = stageObject.Get()) {
    Destroy(stage);
    stageSetting.Reset();
  }
  if (AIManager* ai = GetAIManager()) ai->Clean();
  teamBlueCubes.clear();
  teamRedCubes.clear();
  if (playTimeToken) playTimeToken->Cancel();
  if (ObjectPool* pool = ObjectPool::Instance()) pool->CleanTempRoot();
  // Released last, because the computer jellies' clean-up above still needs the arena as a parent.
  stageObject.Reset();
}
