/*
 * Drives matches through the real game scene and checks the hub that runs them: the clock and its
 * breaks, adverts and rewards, results, unlocks, stage loading and deliveries. A typical test
 * opens the scene, starts play, steps the engine until a time or a state is reached, and then
 * compares the recorded notifications, analytics events, saved data and popups with the rules of
 * the match. The record of notifications grows through a test, so later phases are read from an
 * index noted earlier. Weak handles taken before a step show afterwards which cubes survived it.
 */
#include <algorithm>

#include "arena/ArenaAssets.h"
#include "common/MatchFixture.h"
#include "core/GameManager.h"
#include "platform/render/Camera.h"
#include "platform/storage/SaveRecordText.h"
#include "presentation/CameraManager.h"

namespace {
using match_test::Countdown;
using match_test::MatchTest;

constexpr double TICK = 1e-3;  // tolerance of the clock's timing: far below one frame
// The long runs step at 30 frames a second, which the clock does not mind.
constexpr float FRAME = 1.0f / 30.0f;

class GameManagerTest : public MatchTest {
 protected:
  // Game time of the last assignment of `state`, or -1.
  double StateTime(GameState state) const {
    // Searches from the newest entry back, because a state such as GAME is assigned several times
    // in one match.
    for (auto it = bus_.states.rbegin(); it != bus_.states.rend(); ++it)
      if (it->value == state) return it->t;
    return -1.0;
  }
  // One half lasts 60 s of game time, so a limit of 61 leaves a second to spare. An ASSERT in a
  // helper like this one returns from the helper alone; the calling test goes on after the
  // failure.
  void PlayToHalfTime() {
    gm->GameStart();
    ASSERT_TRUE(RunUntilState(GameState::GAME_HALF_TIME, 61.0, FRAME));
  }
  // Declines the half-time offer, which sets the state back to GAME at once, and lets the second
  // half run down to 0.
  void PlayToMoreTime() {
    PlayToHalfTime();
    gm->StartHalfTime(false);
    ASSERT_TRUE(RunUntilState(GameState::GAME_MORE_TIME, 61.0, FRAME));
  }
  // Weak handles on the loose cubes lying now.
  std::vector<Ref<GameCube>> LooseRefs() const {
    // Used together with Alive: take the handles before the step under test and count the
    // survivors after it. Raw pointers would dangle once a cube is destroyed, while a handle then
    // gives null.
    std::vector<Ref<GameCube>> out;
    for (GameCube* c : Stage()->GetPlaceCubes()) out.emplace_back(c);
    return out;
  }
  static int Alive(const std::vector<Ref<GameCube>>& refs) {
    return static_cast<int>(std::count_if(refs.begin(), refs.end(), [](const Ref<GameCube>& r) { return r.Get(); }));
  }
  // The names of the analytics events logged since `from`.
  std::vector<std::string> AnalyticsSince(size_t from) const {
    std::vector<std::string> out;
    auto all = Analytics();
    for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].first);
    return out;
  }
  // A jelly of `team` swallows `n` loose cubes and hands them to its plate, as a delivery does.
  void Deliver(TeamType team, int n) {
    // The list is taken once and then indexed, which holds because no frame is stepped between the
    // deliveries. RED needs at least one computer jelly even when n is 0, since the last unit is
    // read before the loop.
    auto loose = Loose();
    ASSERT_GE(static_cast<int>(loose.size()), n);
    JellyUnit* jelly = team == TeamType::BLUE ? static_cast<JellyUnit*>(Player()) : Units().back();
    for (int i = 0; i < n; ++i) {
      // The cube goes to the plate while the jelly still carries it and is dropped from the jelly
      // afterwards, so the hub is handed a carried cube.
      jelly->AddCube(loose[i]);
      gm->AddTeamCube(loose[i], team);
      jelly->RemoveCube(loose[i]);
    }
  }
  VirtualCamera* EndCamera() const { return CameraManager::Instance()->GetVirtualCamera(CameraType::END_GAME); }
};

// One match with the half time declined and the extra time bought: the clock's notifications
// and the moments of the breaks, and no second offer after extra time.
TEST_F(GameManagerTest, ClockCountsBothHalvesAndExtraTimeThenEndsWithoutASecondOffer) {
  StartScene();
  const double t0 = Time::GameTime();
  gm->GameStart();
  ASSERT_TRUE(RunUntilState(GameState::GAME_HALF_TIME, 61.0, FRAME));
  // Both ends count, which makes 61 values: 120 is raised at the start and 60 as the break begins.
  EXPECT_EQ(bus_.PlayTimeValues(), Countdown(120, 60));
  // The value 119 is due 1 s after the start and 60 is due after 60 s, so 120 minus the value
  // gives the expected moment. Checking times as well as values catches a drift that the values
  // alone would hide.
  for (const auto& n : bus_.playTimes) EXPECT_NEAR(n.t - t0, 120 - n.value, TICK) << n.value;
  EXPECT_NEAR(StateTime(GameState::GAME_HALF_TIME) - t0, 60.0, TICK);
  EXPECT_EQ(gm->PrevState(), GameState::GAME);
  EXPECT_TRUE(Canvas()->IsHalfTimePopupOpen());

  // The break holds the clock.
  Run(3.0);
  // Still the 61 entries of the first half: three seconds in the break add none.
  EXPECT_EQ(bus_.playTimes.size(), 61u);
  EXPECT_EQ(gm->GetPlayTime(), 60.0f);

  const double t1 = Time::GameTime();
  // Noted before the offer is declined, since declining is expected to show one interstitial.
  const int interstitials = AdNetwork::Instance().ShowCount(AdFormat::Interstitial);
  gm->StartHalfTime(false);
  EXPECT_EQ(gm->State(), GameState::GAME);
  EXPECT_EQ(gm->PrevState(), GameState::GAME_HALF_TIME);
  EXPECT_FALSE(Canvas()->IsHalfTimePopupOpen());
  EXPECT_EQ(AdNetwork::Instance().ShowCount(AdFormat::Interstitial), interstitials + 1);
  ASSERT_TRUE(RunUntilState(GameState::GAME_MORE_TIME, 61.0, FRAME));
  // Index 61 skips the first half. The second half raises 60 again as its first value and runs to
  // 0, another 61 entries, so extra time starts at index 122.
  EXPECT_EQ(bus_.PlayTimeValues(61), Countdown(60, 0));
  EXPECT_NEAR(StateTime(GameState::GAME_MORE_TIME) - t1, 60.0, TICK);
  EXPECT_TRUE(Canvas()->IsMoreTimePopupOpen());
  EXPECT_EQ(gm->GetPlayTime(), 0.0f);

  gm->StartMoreTime(true);
  ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0));
  const double t2 = Time::GameTime();
  EXPECT_EQ(gm->GetPlayTime(), GameManager::MORE_TIME);
  ASSERT_TRUE(RunUntilState(GameState::END, 31.0, FRAME));
  EXPECT_EQ(bus_.PlayTimeValues(122), Countdown(30, 0));
  // t2 is read after the run has returned, not at the assignment of the state itself, so the
  // tolerance allows one frame more than for the two halves.
  EXPECT_NEAR(StateTime(GameState::END) - t2, 30.0, FRAME + TICK);
  EXPECT_EQ(gm->PrevState(), GameState::GAME);

  Run(3.0);
  EXPECT_EQ(gm->State(), GameState::END);
  // 61 + 61 + 31 = 153 notifications, so the three seconds after the end added none.
  EXPECT_EQ(bus_.playTimes.size(), 153u);
  // Counted over the whole match: a single opening of the extra-time popup shows that the end of
  // extra time did not offer it again.
  EXPECT_EQ(PopupCount("more_time", true), 1);
  EXPECT_EQ(PopupCount("half_time", true), 1);
  EXPECT_EQ(save->GetPlayCount(), 1);
}

TEST_F(GameManagerTest, TheClockStandsStillWhileGameTimeIsStopped) {
  StartScene();
  gm->GameStart();
  Run(2.0);
  // Two seconds give three values, 120, 119 and 118, because the start itself raises the first.
  ASSERT_EQ(bus_.PlayTimeValues(), Countdown(120, 118));
  Time::SetTimeScale(0.0f);
  // Steps a number of frames, which does not depend on game time moving on.
  Frames(300);
  EXPECT_EQ(bus_.playTimes.size(), 3u);
  EXPECT_EQ(gm->GetPlayTime(), 118.0f);
  Time::SetTimeScale(1.0f);
  Run(1.0);
  // The next value comes one game second after time runs again; the 300 stopped frames count for
  // nothing.
  EXPECT_EQ(bus_.PlayTimeValues(), Countdown(120, 117));
}

TEST_F(GameManagerTest, HalfTimeRewardGivesTheMagnetAndDecliningExtraTimeEndsWithoutAnInterstitial) {
  StartScene();
  PlayToHalfTime();
  auto before = LooseRefs();
  // Marks where the log stands, so that the reward is looked for among the later events.
  const size_t events = Analytics().size();
  gm->StartHalfTime(true);
  // Nothing happens until the advert has granted its reward.
  EXPECT_EQ(gm->State(), GameState::GAME_HALF_TIME);
  EXPECT_FALSE(Player()->IsMagnet());
  ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0));
  EXPECT_TRUE(Player()->IsMagnet());
  EXPECT_EQ(gm->PrevState(), GameState::GAME_HALF_TIME);
  EXPECT_FALSE(Canvas()->IsHalfTimePopupOpen());
  auto names = AnalyticsSince(events);
  ASSERT_EQ(std::count(names.begin(), names.end(), "Reward Magnet"), 1);
  for (auto& [name, params] : Analytics())
    if (name == "Reward Magnet") {
      EXPECT_EQ(params, nlohmann::json({{"Game", "Total"}}));
    }
  // The handles are read one frame after play resumes, so the old cubes need not be gone in the
  // very instant of the reward.
  Run(1.0 / 60.0);
  EXPECT_EQ(Alive(before), 0) << "the loose cubes of the first half are replaced";
  EXPECT_FALSE(Stage()->GetPlaceCubes().empty());
  EXPECT_EQ(gm->GetPlayTime(), 60.0f);

  ASSERT_TRUE(RunUntilState(GameState::GAME_MORE_TIME, 61.0, FRAME));
  // Noted after the half time, so that a difference found later comes from the end of the match.
  const int interstitials = AdNetwork::Instance().ShowCount(AdFormat::Interstitial);
  const int clears = CountAnalytics("Clear");
  gm->StartMoreTime(false);
  EXPECT_EQ(gm->State(), GameState::END);
  EXPECT_FALSE(Canvas()->IsMoreTimePopupOpen());
  EXPECT_TRUE(Canvas()->IsEndingShown());
  EXPECT_EQ(CountAnalytics("Clear"), clears + 1);
  Run(2.0);
  EXPECT_EQ(AdNetwork::Instance().ShowCount(AdFormat::Interstitial), interstitials);
  EXPECT_EQ(CountAnalytics("Reward MoreTime"), 0);
  EXPECT_EQ(save->GetPlayCount(), 1);

  // The popup's controls pressed again after the end change nothing.
  gm->StartMoreTime(false);
  // Even asking for the advert must not bring a finished match back. The two seconds that follow
  // leave room for a late effect to show.
  gm->StartMoreTime(true);
  Run(2.0);
  EXPECT_EQ(gm->State(), GameState::END);
  EXPECT_EQ(save->GetPlayCount(), 1);
  EXPECT_EQ(CountAnalytics("Clear"), clears + 1);
}

TEST_F(GameManagerTest, ExtraTimeRewardGivesThirtySecondsWithFreshCubes) {
  StartScene();
  PlayToMoreTime();
  // Taken during the break, so the handles cover the cubes left over from the second half.
  auto before = LooseRefs();
  gm->StartMoreTime(true);
  EXPECT_EQ(gm->State(), GameState::GAME_MORE_TIME);
  ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0));
  EXPECT_EQ(gm->PrevState(), GameState::GAME_MORE_TIME);
  EXPECT_EQ(gm->GetPlayTime(), 30.0f);
  EXPECT_FALSE(Canvas()->IsMoreTimePopupOpen());
  EXPECT_EQ(CountAnalytics("Reward MoreTime"), 1);
  for (auto& [name, params] : Analytics())
    if (name == "Reward MoreTime") {
      EXPECT_EQ(params, nlohmann::json({{"Game", "Total"}}));
    }
  Run(1.0 / 60.0);
  EXPECT_EQ(Alive(before), 0);
  EXPECT_FALSE(Stage()->GetPlaceCubes().empty());
}

// A full-screen advert holds the game while it shows, as a phone's does by sending the app to the
// background: the clock, the jellies and game time stand still and take up where they were when
// it closes, while unscaled time runs on. The time scale is not touched.
TEST_F(GameManagerTest, AFullScreenAdvertHoldsTheGameWhileItShows) {
  AdNetwork& network = AdNetwork::Instance();
  // Fixed lengths make the unscaled time spent in an advert predictable: both kinds last 2 s here.
  network.Settings().interstitialSeconds = 2.0;
  network.Settings().rewardedSeconds = 2.0;
  // The player comes first and the computer jellies follow, so two snapshots can be compared
  // element by element. The comparison is exact: while the advert shows, no jelly may move at all.
  auto positions = [this] {
    std::vector<Vector3> out{Player()->GetTransform()->Position()};
    for (AIUnit* unit : Units()) out.push_back(unit->GetTransform()->Position());
    return out;
  };
  StartScene();
  PlayToHalfTime();
  const size_t notices = bus_.playTimes.size();
  gm->StartHalfTime(false);
  ASSERT_EQ(network.ShowingFullScreen(), AdFormat::Interstitial);
  EXPECT_TRUE(engine->ApplicationPaused());
  const auto where = positions();
  const double game = Time::GameTime(), unscaled = Time::UnscaledTime();
  ASSERT_TRUE(engine->RunUntil([&] { return !network.ShowingFullScreen(); }, 600));
  EXPECT_FALSE(engine->ApplicationPaused());
  // Exact equality and no tolerance: a single frame of game time during the advert would fail
  // here.
  EXPECT_EQ(Time::GameTime(), game);
  // 1.5 / 60 is 0.025 s, a frame and a half at 60 frames a second, because the end of the advert
  // is noticed on a frame boundary.
  EXPECT_NEAR(Time::UnscaledTime() - unscaled, 2.0, 1.5 / 60.0);
  EXPECT_EQ(Time::TimeScale(), 1.0f);
  EXPECT_EQ(gm->GetPlayTime(), 60.0f);
  // The 60 is raised as the second half starts. A clock that ran through the two seconds would
  // have added 59 and 58.
  EXPECT_EQ(bus_.PlayTimeValues(notices), (std::vector<int>{60}));
  EXPECT_EQ(positions(), where);
  Run(1.0);
  EXPECT_EQ(bus_.PlayTimeValues(notices), (std::vector<int>{60, 59}));
  EXPECT_NE(positions(), where) << "the computer jellies play on";

  // The extra-time advert holds the offer the same way and lets go before its reward resumes play.
  ASSERT_TRUE(RunUntilState(GameState::GAME_MORE_TIME, 61.0, FRAME));
  gm->StartMoreTime(true);
  ASSERT_EQ(network.ShowingFullScreen(), AdFormat::Rewarded);
  const double offered = Time::GameTime(), watching = Time::UnscaledTime();
  // Starts as true, so the check below also fails when the reward callback does not run.
  bool pausedAtReward = true;
  auto reward = network.Rewarded().onAdReceivedReward.Subscribe(
      [&](const std::string&, const AdReward&, const AdInfo&) { pausedAtReward = engine->ApplicationPaused(); });
  // Game time does not move during the advert, so a limit of 1 s is enough although the advert
  // takes 2 s of unscaled time.
  ASSERT_TRUE(RunUntilState(GameState::GAME, 1.0));
  EXPECT_FALSE(pausedAtReward);
  EXPECT_EQ(Time::GameTime(), offered);
  EXPECT_NEAR(Time::UnscaledTime() - watching, 2.0, 1.5 / 60.0);
  EXPECT_EQ(gm->GetPlayTime(), GameManager::MORE_TIME);
}

class GameManagerNoAdvertTest : public GameManagerTest {
 protected:
  // The rate is set before the test loads a scene, so requests that the scene makes already meet a
  // fill rate of 0.
  void SetUp() override {
    GameManagerTest::SetUp();
    AdNetwork::Instance().Settings().fillRate = 0.0;
  }
};

TEST_F(GameManagerNoAdvertTest, HalfTimeWithoutAnAdvertWaitsAndDecliningResumesWithFreshCubes) {
  ASSERT_TRUE(engine->Scenes().LoadScene(GameScene::GAME));
  gm = GameManager::Instance();
  // The bus has to be watched before play starts, because the clock's notifications are read back
  // from its record. The wait below then covers the arena and the pending analytics, which need
  // not be finished when the load returns.
  WatchBus();
  ASSERT_TRUE(RunUntil([&] { return gm->GetStageSetting() && !EventsManager::Instance()->IsAnalyticsPending(); }, 5.0));
  PlayToHalfTime();
  // The precondition of the whole test: with an advert ready, the request below would end in a
  // reward.
  ASSERT_FALSE(ads->IsRewardedReady());
  auto before = LooseRefs();
  const size_t notices = bus_.playTimes.size(), states = bus_.states.size();

  gm->StartHalfTime(true);
  Run(5.0);
  EXPECT_EQ(gm->State(), GameState::GAME_HALF_TIME);
  EXPECT_TRUE(Canvas()->IsHalfTimePopupOpen());
  EXPECT_FALSE(Player()->IsMagnet());
  EXPECT_EQ(bus_.states.size(), states);
  EXPECT_EQ(bus_.playTimes.size(), notices);
  // Asking for the reward in vain must leave the arena alone. The cubes are replaced when play
  // resumes, not when the button is pressed.
  EXPECT_EQ(Alive(before), static_cast<int>(before.size()));
  EXPECT_EQ(CountAnalytics("Reward Magnet"), 0);

  gm->StartHalfTime(false);
  EXPECT_EQ(gm->State(), GameState::GAME);
  EXPECT_FALSE(Canvas()->IsHalfTimePopupOpen());
  Run(1.0);
  EXPECT_EQ(Alive(before), 0);
  EXPECT_FALSE(Stage()->GetPlaceCubes().empty());
  EXPECT_EQ(bus_.PlayTimeValues(notices), (std::vector<int>{60, 59}));

  // A second press once play has resumed neither restarts the clock nor replaces the cubes.
  auto fresh = LooseRefs();
  const size_t statesNow = bus_.states.size();
  gm->StartHalfTime(false);
  Run(1.0);
  EXPECT_EQ(bus_.states.size(), statesNow);
  // One more second adds just 58. A restarted clock would have raised 60 again.
  EXPECT_EQ(bus_.PlayTimeValues(notices), (std::vector<int>{60, 59, 58}));
  EXPECT_EQ(Alive(fresh), static_cast<int>(fresh.size()));
}

// The result by delivered counts, the end camera and confetti for a winner only, and the rest
// of the end (ending, analytics, play count, fourth-match unlock) for every result.
TEST_F(GameManagerTest, ResultComesFromTheDeliveredCountsAndOnlyAWinnerMovesTheEndCamera) {
  struct Case {
    int blue, red;
    GameResult result;
  };
  // The fourth finished match is a 0-0 draw: it unlocks a model like any other.
  const Case cases[] = {
      {3, 1, GameResult::WIN}, {1, 4, GameResult::LOSE}, {2, 2, GameResult::DRAW}, {0, 0, GameResult::DRAW}};
  StartScene();
  int match = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blue << "-" << c.red);
    ++match;
    // Later matches reuse the scene. LoadStage starts a new arena, but its setting and the nine
    // computer jellies need not be there when the call returns, so the test waits for both.
    if (match > 1) {
      gm->LoadStage(1);
      ASSERT_TRUE(RunUntil([&] { return gm->GetStageSetting() && Units().size() == 9; }, 2.0));
    }
    gm->GameStart();
    Run(1.0);
    Deliver(TeamType::BLUE, c.blue);
    Deliver(TeamType::RED, c.red);
    EXPECT_EQ(gm->GetTeamCubeCount(), std::make_pair(c.blue, c.red));
    TeamPlate* blue = Stage()->GetBluePlate();
    TeamPlate* red = Stage()->GetRedPlate();
    VirtualCamera* cam = EndCamera();
    // After a draw the camera must stay exactly as it was, whatever the earlier matches left
    // there.
    Transform* followBefore = cam->Follow();
    const Quaternion rotationBefore = cam->GetTransform()->Rotation();
    const int clears = CountAnalytics("Clear");

    gm->GameEnd();
    EXPECT_EQ(gm->State(), GameState::END);
    EXPECT_EQ(gm->LastResult(), c.result);
    EXPECT_TRUE(Canvas()->IsEndingShown());
    EXPECT_EQ(Canvas()->LastResult(), c.result);
    TeamPlate* winner = c.result == GameResult::WIN ? blue : (c.result == GameResult::LOSE ? red : nullptr);
    if (winner) {
      EXPECT_EQ(cam->Follow(), winner->GetTransform());
      const Quaternion want = c.result == GameResult::WIN ? math::Euler(60, 180, 0) : math::Euler(60, 0, 0);
      // A quaternion and its negative describe the same rotation, so the absolute value of the dot
      // product is compared with 1.
      EXPECT_NEAR(std::abs(glm::dot(cam->GetTransform()->Rotation(), want)), 1.0f, 1e-5f);
    } else {
      EXPECT_EQ(cam->Follow(), followBefore);
      EXPECT_NEAR(std::abs(glm::dot(cam->GetTransform()->Rotation(), rotationBefore)), 1.0f, 1e-6f);
    }
    // The confetti is due about one second after the end: not yet at 0.9 s, but there at 0.9 + 0.2
    // = 1.1 s.
    Run(0.9);
    EXPECT_FALSE(blue->confettiObj->ActiveSelf());
    EXPECT_FALSE(red->confettiObj->ActiveSelf());
    Run(0.2);
    // After a draw the winner is null, so both comparisons expect an inactive object.
    EXPECT_EQ(blue->confettiObj->ActiveSelf(), winner == blue);
    EXPECT_EQ(red->confettiObj->ActiveSelf(), winner == red);

    EXPECT_EQ(CountAnalytics("Clear"), clears + 1);
    // The number follows the count of finished matches and not the loaded stage: the second match
    // loads stage 1 again but logs "Stage 002".
    EXPECT_EQ(Analytics().back().second, nlohmann::json({{"Stage", "Stage 00" + std::to_string(match)}}));
    EXPECT_EQ(save->GetPlayCount(), match);
    EXPECT_TRUE(save->IsTutorial());
    // Matches 1 to 3 leave model 1 alone in the list; the fourth adds model 2.
    EXPECT_EQ(save->GetUnlockedModel(), match < 4 ? std::vector<int>{1} : (std::vector<int>{1, 2}));
  }
}

// A shared top score has no winner: {4, 1, 4} ties eat and smash and gives "Best All", and so do
// three zeros. {0, 0, 1} shows that a single point is enough to win.
TEST_F(GameManagerTest, BestCategoryIsTheStrictlyHighestScoreElseAll) {
  struct Case {
    int eat, team, smash;
    const char* name;
  };
  const Case cases[] = {{5, 5, 2, "Best All"}, {1, 2, 3, "Best Smash"}, {1, 3, 2, "Best Team"},
                        {3, 1, 2, "Best Eat"}, {0, 0, 0, "Best All"},   {4, 1, 4, "Best All"},
                        {1, 4, 4, "Best All"}, {2, 2, 2, "Best All"},   {0, 0, 1, "Best Smash"}};
  StartScene();
  gm->GameStart();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be a reference, so that the values written here reach the score that GameEnd reads.
    auto& score = Player()->GetScoreData();
    score.Eat = c.eat;
    score.Team = c.team;
    score.Smash = c.smash;
    const size_t from = Analytics().size();
    // From the second case on this is called in the END state. It needs no new match to log its
    // events again.
    gm->GameEnd();
    auto all = Analytics();
    // One end logs exactly two events, the category first and then "Clear".
    ASSERT_EQ(all.size(), from + 2);
    EXPECT_EQ(all[from].first, c.name);
    EXPECT_EQ(all[from].second, nlohmann::json({{"Game", "Total"}}));
    EXPECT_EQ(all[from + 1].first, "Clear");
  }
}

TEST_F(GameManagerTest, EveryFourthFinishedMatchUnlocksTheSmallestLockedModel) {
  StartScene();
  std::vector<int> all;
  for (auto& m : LoadBaseModels()) all.push_back(m->GetID());
  std::sort(all.begin(), all.end());
  // The unlocks expected below rest on this set of IDs; a different set could change which model
  // is the smallest still locked.
  ASSERT_EQ(all, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  struct Case {
    int playCount;  // before the match
    std::vector<int> unlocked, after;
  };
  // An end raises the count by one and unlocks when the new count divides by four: 3 becomes 4 and
  // adds model 2, while 4 becomes 5 and adds nothing. At 11 with {1, 2, 4, 3, 6} the smallest
  // missing ID is 5, and it is appended, so the list keeps its order of unlocking. At 15 the eight
  // models are unlocked already and the list stays as it is.
  const Case cases[] = {
      {2, {1}, {1}},
      {3, {1}, {1, 2}},
      {4, {1, 2}, {1, 2}},
      {6, {1, 2}, {1, 2}},
      {7, {1, 2}, {1, 2, 3}},
      {11, {1, 2, 4, 3, 6}, {1, 2, 4, 3, 6, 5}},
      {15, {8, 1, 7, 2, 3, 4, 6, 5}, {8, 1, 7, 2, 3, 4, 6, 5}},
  };
  // Every save raises ON_CHANGE_OPTION once the option record has changed, as it has after the first end.
  int saves = 0;
  GameObject* listener = GameObject::Create("Save Listener");
  Callback::Instance()->SetListener(
      CallbackType::ON_CHANGE_OPTION, [&] { ++saves; }, listener);
  gm->GameStart();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playCount);
    save->GetPlayData().SetPlayCount(c.playCount);
    save->GetUnlockedModel() = c.unlocked;
    save->SetTutorial(true);
    // Reset after the setup, so that a notification raised by the setters is not counted.
    saves = 0;
    gm->GameEnd();
    EXPECT_EQ(save->GetPlayCount(), c.playCount + 1);
    EXPECT_EQ(save->GetUnlockData().UnlockedModelIDList(), c.after);
    // Reads the stored record as well as the object in memory, so an unlock that was not written
    // out fails here.
    EXPECT_EQ(store->GetRecord("UNLOCK_DATA")->at("_unlockedModelIdList").get<std::vector<int>>(), c.after);
    // The play count and the tutorial flag are saved by every end; an unlock adds one save.
    const bool unlocked = c.after.size() > c.unlocked.size();
    EXPECT_EQ(saves, unlocked ? 3 : 2);
  }
}

TEST_F(GameManagerTest, ASaveWithNoUnlockedModelBuildsModelOneOnBothPlatesWithoutWarnings) {
  // The save manager loads on the first frame, after this.
  SaveRecordText::Write(*store, SaveManager::UNLOCK_DATA_KEY,
                        R"({"_currentSkinId":1,"_skinOpenValue":0,"_unlockedSkinIdList":[1],)"
                        R"("_openedSkinIdList":[1],"_unlockedModelIdList":[]})");
  // Capturing starts before the scene is built, so warnings logged while the plates get their
  // models are caught.
  LogCapture log;
  StartScene();
  for (TeamPlate* plate : {Stage()->GetBluePlate(), Stage()->GetRedPlate()}) {
    ASSERT_NE(plate->GetCurrentPlateModel(), nullptr);
    EXPECT_EQ(plate->GetCurrentPlateModel()->Model->GetID(), 1);
  }
  // The empty list is filled in the save manager's own data, and not just worked around on the
  // plates.
  EXPECT_EQ(save->GetUnlockData().UnlockedModelIDList(), std::vector<int>{1});
  EXPECT_FALSE(log.Contains("no unlocked voxel model", Log::Level::Warning));
}

TEST_F(GameManagerTest, LoadStageDuringPlayStopsTheClockAndDestroysTheArenaAndCarriedCubes) {
  StartScene();
  gm->GameStart();
  Run(3.0);
  // The player and two computer jellies carry cubes; one delivery is on its way to a plate.
  auto loose = Loose();
  // Seven cubes are used below: three for the player, two and one for two computer jellies, and
  // one for the red plate.
  ASSERT_GE(loose.size(), 10u);
  for (int i = 0; i < 3; ++i) Player()->AddCube(loose[i]);
  Units()[0]->AddCube(loose[3]);
  Units()[0]->AddCube(loose[4]);
  Units()[5]->AddCube(loose[5]);
  gm->AddTeamCube(loose[6], TeamType::RED);
  std::vector<Ref<GameCube>> carried;
  for (int i = 0; i < 7; ++i) carried.emplace_back(loose[i]);
  Ref<GameObject> oldStage(gm->GetStageObject());
  Ref<StageSetting> oldSetting(Stage());
  const size_t notices = bus_.playTimes.size();

  gm->LoadStage(1);
  // Checked before a frame is stepped: LoadStage itself has to empty the lists, so that nothing
  // meets old cubes while the new arena is being built.
  EXPECT_TRUE(gm->GetCubes().empty());
  EXPECT_EQ(gm->GetTeamCubeCount(), std::make_pair(0, 0));
  ASSERT_TRUE(RunUntil([&] { return gm->GetStageSetting() && Units().size() == 9; }, 2.0));
  // A clock still running from the old match would raise about three notifications in these three
  // seconds.
  Run(3.0);
  EXPECT_EQ(gm->State(), GameState::READY);
  EXPECT_FALSE(oldStage.Get());
  EXPECT_FALSE(oldSetting.Get());
  EXPECT_NE(gm->GetStageSetting(), nullptr);
  for (size_t i = 0; i < carried.size(); ++i) EXPECT_FALSE(carried[i].Get()) << "cube " << i;
  EXPECT_EQ(bus_.playTimes.size(), notices) << "the clock of the old match stopped";
  for (AIUnit* u : Units()) EXPECT_TRUE(u->GetCubes().empty());
  EXPECT_EQ(Player()->GetCubes().size(), 0u);
  EXPECT_EQ(Player()->GetTransform()->Position(), Stage()->GetStartPositon(TeamType::BLUE, 0));
  EXPECT_EQ(gm->GetCurrentStage(), 1);
  // Every cube in the scene now belongs to the new arena.
  int strays = 0;
  // Walks down from the roots of the scene, since a leftover cube could hang under a jelly or lie
  // at the top level, outside the arena that was destroyed.
  for (auto& root : engine->Scenes().ActiveScene()->Roots())
    for (GameCube* c : root->GetComponentsInChildren<GameCube>(true))
      if (!c->GetTransform()->IsChildOf(gm->GetStageObject()->GetTransform())) ++strays;
  EXPECT_EQ(strays, 0);
}

TEST_F(GameManagerTest, LoadStageWithoutTheArenaLogsAnErrorAndKeepsTheState) {
  StartScene();
  gm->GameStart();
  // Replaces the arena's factory once the scene is up, so the first load succeeds and the next one
  // gets null and an error text.
  Assets::RegisterFactory<Prefab>(ArenaTemplates::MAP_KEY, [](std::string& error) -> PrefabPtr {
    error = "no arena";
    return nullptr;
  });
  LogCapture log;
  gm->LoadStage(2);
  Run(1.0);
  EXPECT_TRUE(log.Contains("\"Map\"", Log::Level::Error));
  EXPECT_EQ(gm->State(), GameState::GAME);
  // The failed load leaves no stage setting behind, yet the stage number has moved to 2.
  EXPECT_EQ(gm->GetStageSetting(), nullptr);
  EXPECT_EQ(gm->GetCurrentStage(), 2);
}

TEST_F(GameManagerTest, AssigningTheStateAlwaysRaisesAndRemembersThePreviousValue) {
  StartScene();
  struct Step {
    GameState value, prev;
  };
  // The repeated values matter: assigning GAME to GAME still notifies and makes the previous value
  // GAME, so the READY before it is forgotten.
  const Step steps[] = {{GameState::READY, GameState::READY},
                        {GameState::GAME, GameState::READY},
                        {GameState::GAME, GameState::GAME},
                        {GameState::END, GameState::GAME},
                        {GameState::END, GameState::END}};
  for (const Step& s : steps) {
    const size_t before = bus_.states.size();
    gm->SetState(s.value);
    ASSERT_EQ(bus_.states.size(), before + 1);
    EXPECT_EQ(bus_.states.back().value, s.value);
    EXPECT_EQ(bus_.states.back().prev, s.prev);
    EXPECT_EQ(gm->PrevState(), s.prev);
  }
}

TEST_F(GameManagerTest, PhysicsStepFollowsTheFrameRate) {
  struct Case {
    float fps, step;
  };
  // Below 20 frames a second the step is 0.1, from 20 to below 30 it is 0.075, from 30 to below 45
  // it is 0.05, and from 45 up it is 0.033. The bounds 20, 30 and 45 belong to the faster band,
  // and this must hold after the rate is turned into a duration and rounded: 20 becomes 0.05 s.
  const Case cases[] = {{5, 0.1f},   {19.5f, 0.1f},  {20, 0.075f}, {25, 0.075f}, {29.9f, 0.075f},
                        {30, 0.05f}, {44.5f, 0.05f}, {45, 0.033f}, {60, 0.033f}, {144, 0.033f}};
  for (const Case& c : cases) EXPECT_EQ(GameManager::PhysicsStepFor(1.0f / c.fps), c.step) << c.fps << " fps";

  // In the scene the hub sets the step every frame from that frame's duration.
  StartScene();
  for (const Case& c : cases) {
    engine->Step(1.0f / c.fps);
    // Where neighbouring cases lie in different bands, a step that lagged one frame behind would
    // fail.
    EXPECT_EQ(Time::FixedDeltaTime(), c.step) << c.fps << " fps";
  }
}

TEST_F(GameManagerTest, AddTeamCubePutsTheCubeOnItsTeamsPlateAndRaisesTheScore) {
  StartScene();
  gm->GameStart();
  Run(1.0);
  for (TeamType team : {TeamType::BLUE, TeamType::RED}) {
    SCOPED_TRACE(ToString(team));
    TeamPlate* plate = team == TeamType::BLUE ? Stage()->GetBluePlate() : Stage()->GetRedPlate();
    GameCube* cube = Loose().front();
    JellyUnit* jelly = team == TeamType::BLUE ? static_cast<JellyUnit*>(Player()) : Units().back();
    jelly->AddCube(cube);
    Frames(20);
    const Vector3 where = cube->GetTransform()->Position();
    const int scores = bus_.teamScores;
    // The counts are read just before the delivery, because the computer jellies may have
    // delivered during the run. From (1, 0) a red delivery must give (1, 1).
    const auto [blue, red] = gm->GetTeamCubeCount();
    gm->AddTeamCube(cube, team);
    // Dropping the cube from the jelly comes last and must not undo the new parent, which is
    // checked next.
    jelly->RemoveCube(cube);
    EXPECT_TRUE(cube->GetTransform()->IsChildOf(plate->GetTransform()));
    // Changing the parent must not move the cube in the world: its way to the plate starts where
    // it was carried.
    EXPECT_NEAR(glm::distance(cube->GetTransform()->Position(), where), 0.0f, 1e-3f);
    EXPECT_EQ(gm->GetTeamCubes(team).back().Get(), cube);
    EXPECT_EQ(cube->GetCubeState(), GameCube::CubeState::TWEEN_PLATE);
    EXPECT_EQ(bus_.teamScores, scores + 1);
    EXPECT_EQ(gm->GetTeamCubeCount(),
              team == TeamType::BLUE ? std::make_pair(blue + 1, red) : std::make_pair(blue, red + 1));
    // After three seconds of play the raw pointer is used again only if this handle shows that the
    // cube still exists.
    Ref<GameCube> ref(cube);
    Run(3.0);
    ASSERT_TRUE(ref.Get());
    EXPECT_EQ(cube->GetCubeState(), GameCube::CubeState::TEAM_PLATE);
    EXPECT_TRUE(cube->GetTransform()->IsChildOf(plate->GetTransform()));
  }
}
}  // namespace
