/*
 * Plays matches through the match screen and reads back what a player would see: countdown,
 * tutorial, clock, popups, team gauge and ranking rows. Fields are looked up by name on the
 * canvas, taps go in as pointer events, and the fixture's record of state changes tells how often
 * play began. Most tests mark the tutorial as done before `StartScene`, because otherwise the
 * match stays in READY until the tutorial is closed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/MatchFixture.h"
#include "core/Util.h"
#include "platform/device/Input.h"
#include "platform/ui/Ui.h"

namespace {
using match_test::MatchTest;

// The match screen in the match scene, driven through the engine loop and pointer events.
class GameCanvasTest : public MatchTest {
 protected:
  GameObject* W(const std::string& field) const {
    GameObject* go = Canvas()->Widget(field);
    EXPECT_NE(go, nullptr) << field;
    return go;
  }
  bool Shown(const std::string& field) const {
    GameObject* go = Canvas()->Widget(field);
    return go && Ui::IsVisible(go);
  }
  std::string TextOf(const std::string& field) const { return W(field)->GetComponent<Text>()->GetText(); }
  // Only the step from READY to GAME counts. Coming back to GAME from a popup has another previous
  // state, so it does not add to the number.
  int GameStarts() const {
    int n = 0;
    for (auto& s : bus_.states) n += s.value == GameState::GAME && s.prev == GameState::READY;
    return n;
  }
};

TEST_F(GameCanvasTest, TheCountdownShowsThreeTwoOneStartAndStartsTheMatchOnce) {
  save->SetTutorial(true);
  StartScene();
  const double ready = bus_.states.back().t;
  ASSERT_EQ(bus_.states.back().value, GameState::READY);
  EXPECT_FALSE(Shown("readyTutorialGroup"));
  // Holds each new countdown text once, with the seconds since READY at which it was first seen.
  // Looking every frame but storing only changes leaves four entries.
  std::vector<std::pair<std::string, double>> shown;
  ASSERT_TRUE(RunUntil(
      [&] {
        const std::string t = TextOf("readyCountText");
        if (shown.empty() || shown.back().first != t) shown.push_back({t, Time::GameTime() - ready});
        return gm->State() == GameState::GAME;
      },
      5.0));
  // Each text stands for 0.75 s, so the last one ends at 3.0 s, and the fade that follows brings
  // the start of play to 3.5 s.
  const std::vector<std::pair<std::string, double>> expected = {{"3", 0.0}, {"2", 0.75}, {"1", 1.5}, {"Start!", 2.25}};
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shown[i].first, expected[i].first);
    // The 3 is up from the state change on, before the fixture looks.
    if (i > 0) {
      EXPECT_NEAR(shown[i].second, expected[i].second, 2.0 / 60.0) << shown[i].first;
    }
  }
  EXPECT_NEAR(Time::GameTime() - ready, 3.5, 2.0 / 60.0) << "after the 0.5 s fade";
  Run(3.0);
  EXPECT_EQ(GameStarts(), 1);
  EXPECT_FALSE(Shown("readyScreen"));
  EXPECT_TRUE(Shown("gameScreen"));
  // Three seconds of play off a clock of 02:00 leave 117 s, which reads 01:57.
  EXPECT_EQ(TextOf("gamePlayTimeText"), "01:57");
}

TEST_F(GameCanvasTest, TheFirstMatchWaitsForTheTutorialsStartControl) {
  StartScene();
  Run(6.0);
  EXPECT_EQ(gm->State(), GameState::READY) << "no countdown on the first match";
  EXPECT_TRUE(Shown("readyTutorialGroup"));
  EXPECT_FALSE(Shown("readyTutorialCloseObj"));
  Tap("readyTutorialGroup/Next");
  EXPECT_TRUE(Shown("Page1"));
  EXPECT_FALSE(Shown("readyTutorialCloseObj"));
  Tap("readyTutorialGroup/Next");
  EXPECT_TRUE(Shown("Page2"));
  Run(0.6);  // it grows in
  ASSERT_TRUE(Shown("readyTutorialCloseObj"));
  Tap("readyTutorialCloseObj");
  // Sent before any frame has run, so it arrives while the first tap's fade is still pending.
  Tap("readyTutorialCloseObj");
  ASSERT_TRUE(RunUntilState(GameState::GAME, 1.0));
  Run(1.0);
  EXPECT_EQ(GameStarts(), 1) << "a second tap during the fade starts nothing";
}

// One match through the popups' controls: the clock's texts and colours on the way, the banner
// of the last 30 seconds once even with extra time, the answers reaching the match flow.
TEST_F(GameCanvasTest, AMatchThroughThePopupsControls) {
  save->SetTutorial(true);
  StartScene();
  ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0));
  EXPECT_EQ(TextOf("gamePlayTimeText"), "02:00");
  const Color red = Util::ToColor("#F93A48", 1.0f), white = Util::ToColor("#EAF5FF", 1.0f);
  auto clockColor = [&] { return W("gamePlayTimeText")->GetComponent<Text>()->GetColor(); };
  int banners = 0;
  bool bannerWas = false;
  // Counts the frames on which the banner goes from off to on, so a banner that stays up counts
  // once. It has to be called on every polled frame, which is why the predicates below run it
  // first through the comma operator.
  auto watch = [&] {
    const bool on = W("gameRemainTimeAlertObj")->ActiveSelf();
    banners += on && !bannerWas;
    bannerWas = on;
  };
  const float frame = 1.0f / 30.0f;
  // From 120 s down to 65 s takes 55 s of play, so the 60 s limit leaves a small margin. The later
  // wait from 60 s to 5 s has the same one.
  ASSERT_TRUE(RunUntil([&] { return watch(), gm->GetPlayTime() <= 65.0f; }, 60.0, frame));
  EXPECT_EQ(TextOf("gamePlayTimeText"), "01:05");
  EXPECT_EQ(clockColor(), red);
  EXPECT_TRUE(Shown("gamePlayHalfTimeAlert"));
  ASSERT_TRUE(RunUntilState(GameState::GAME_HALF_TIME, 6.0, frame));
  EXPECT_EQ(clockColor(), white) << "the popup puts the clock back";
  Run(0.6, frame);  // the title slides in
  ASSERT_TRUE(Shown("gameHalfTimePopup"));
  // Its rewarded answer pulses between its size and a tenth more.
  float smallest = 2.0f, largest = 0.0f;
  // The starting extremes of 2 and 0 lie outside the pulse, so the first sample replaces both.
  // Fifty steps of 1/30 s last about 1.67 s, enough to meet both the low and the high end wherever
  // the pulse stands at the start.
  for (int f = 0; f < 50; ++f) {  // 1.5 s: a whole pulse
    const float s = Ui::Find("gameHalfTimePopup/RV")->GetTransform()->LocalScale().x;
    smallest = std::min(smallest, s), largest = std::max(largest, s);
    Run(frame, frame);
  }
  EXPECT_GT(largest - smallest, 0.09f);
  EXPECT_GE(smallest, 1.0f - 1e-4f);
  EXPECT_LE(largest, 1.1f + 1e-4f);
  Tap("gameHalfTimePopup/Back");
  EXPECT_EQ(gm->State(), GameState::GAME);
  EXPECT_FALSE(Shown("gameHalfTimePopup"));
  EXPECT_FALSE(Shown("gamePlayHalfTimeAlert"));
  EXPECT_TRUE(Shown("gameMoreCubeAlertObj"));
  ASSERT_TRUE(RunUntil([&] { return watch(), gm->GetPlayTime() <= 5.0f; }, 60.0, frame));
  EXPECT_TRUE(Shown("gamePlayTimeAlertText"));
  EXPECT_EQ(TextOf("gamePlayTimeAlertText"), "00:05");
  ASSERT_TRUE(RunUntil([&] { return watch(), gm->State() == GameState::GAME_MORE_TIME; }, 6.0, frame));
  EXPECT_FALSE(Shown("gamePlayTimeAlertText")) << "no large clock at 0";
  Run(0.6, frame);
  Tap("gameMoreTimePopup/RV");
  ASSERT_TRUE(RunUntilState(GameState::GAME, 3.0, frame)) << "extra time after the rewarded video";
  EXPECT_EQ(TextOf("gamePlayTimeText"), "00:30");
  ASSERT_TRUE(RunUntil([&] { return watch(), gm->State() == GameState::END; }, 35.0, frame));
  // The clock passes through its last 30 seconds twice, once before the popup and once in the
  // extra time that starts at 00:30, yet the banner may rise only the first time.
  EXPECT_EQ(banners, 1);
  EXPECT_EQ(CountAnalytics("Reward MoreTime"), 1);
}

TEST_F(GameCanvasTest, TheGaugeSharesTheWidthAndCountsUpFromWhatItShows) {
  save->SetTutorial(true);
  StartScene();
  ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0));
  std::vector<GameCube*> loose = Loose();
  ASSERT_GE(loose.size(), 12u);
  // Each index is delivered once, since every call hands over a different loose cube. A cube is
  // worth 10 on the gauge.
  auto deliver = [&](int i, TeamType team) { gm->AddTeamCube(loose[i], team); };
  for (int i = 0; i < 9; ++i) deliver(i, TeamType::BLUE);
  deliver(9, TeamType::RED);
  Run(0.3);
  const float w = Canvas()->GetTeamWidth();
  EXPECT_EQ(TextOf("gameTeamBlueText"), "90");
  EXPECT_EQ(TextOf("gameTeamRedText"), "10");
  // Nine cubes to one would split the width 0.9 to 0.1, but the bars stand at 0.8 and 0.2, so the
  // trailing team's bar stays wide enough to see.
  EXPECT_NEAR(W("gameTeamBlueBar")->GetComponent<RectTransform>()->Width(), 0.8f * w, 0.01f);
  EXPECT_NEAR(W("gameTeamRedBar")->GetComponent<RectTransform>()->Width(), 0.2f * w, 0.01f);

  // The second delivery 0.1 s after the first: its count-up starts from the number on show.
  deliver(10, TeamType::BLUE);
  // Stops inside the count from 90 to 100, so the next delivery meets a count that is still
  // running.
  Run(0.1);
  const int midway = Canvas()->LastBlueScore();
  EXPECT_GT(midway, 90);
  EXPECT_LT(midway, 100);
  deliver(11, TeamType::BLUE);
  int last = midway;
  // A restart from 90 or from 100, or an older count still writing beside the new one, would show
  // here as a step back. Twenty frames are enough for the count to reach 110, from eleven blue
  // cubes.
  for (int f = 0; f < 20; ++f) {
    Frames(1);
    EXPECT_GE(Canvas()->LastBlueScore(), last) << "never back to an older count";
    last = Canvas()->LastBlueScore();
  }
  EXPECT_EQ(TextOf("gameTeamBlueText"), "110");
}

// The ranking rows by the totals of the player's team, when play starts.
TEST_F(GameCanvasTest, TheRankingShowsThePlayersPlaceAndTheTopOfTheTeam) {
  struct Case {
    const char* name;
    int player;
    std::vector<int> computers;
    // Row0, Row1, Row2: rank, share and whether it is the player; the row's place follows the rank.
    struct Row {
      int rank;
      int share;
      bool player;
    } rows[3];
  };
  // Shares are rounded to whole percents of the team's total. In the first row the total is 70, so
  // 10, 30 and 20 give 14, 43 and 29, and the player ranks behind the computer that also has 10. A
  // total of zero must give 0% and not divide by zero.
  const Case cases[] = {
      {"the player fourth", 10, {30, 20, 10, 0}, {{4, 14, true}, {1, 43, false}, {2, 29, false}}},
      {"every total zero", 0, {0, 0, 0, 0}, {{5, 0, true}, {1, 0, false}, {2, 0, false}}},
      {"the player first", 50, {30, 20, 10, 0}, {{1, 45, true}, {2, 27, false}, {3, 18, false}}},
  };
  const Vector3 places[] = {{80, 217, 0}, {130, 87, 0}, {180, -43, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save->SetTutorial(true);
    StartScene();
    std::vector<AIUnit*> blue;
    for (AIUnit* u : Units())
      if (u->GetTeamType() == TeamType::BLUE) blue.push_back(u);
    ASSERT_EQ(blue.size(), 4u);
    // The scores go in during READY, because the rows are filled when play starts and would miss
    // later values.
    for (size_t i = 0; i < blue.size(); ++i) blue[i]->GetScoreData() = {c.computers[i], 0, 0};
    Player()->GetScoreData() = {c.player, 0, 0};
    ASSERT_TRUE(RunUntilState(GameState::GAME, 5.0));
    for (int row = 0; row < 3; ++row) {
      const auto& want = c.rows[row];
      GameObject* go = W("Row" + std::to_string(row));
      const std::string text = go->GetComponentInChildren<Text>()->GetText();
      const std::string head = std::to_string(want.rank) + " - " + std::to_string(want.share) + "% ";
      EXPECT_EQ(text.rfind(head, 0), 0u) << text;
      EXPECT_EQ(text == head + Player()->GetName(), want.player) << text;
      // Ranks past third share the third place: rank 4 gives index 2, while ranks 1 and 2 give 0
      // and 1. Row0 therefore moves with the player's rank.
      EXPECT_EQ(go->GetTransform()->LocalPosition(), places[std::min(want.rank, 3) - 1]) << text;
    }
    gm->CleanStage();
    ASSERT_TRUE(engine->Scenes().LoadScene(GameScene::LOBBY));
    Frames(1);
  }
}
}  // namespace
