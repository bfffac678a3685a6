// The balance figures of a match, gathered through the engine loop as the match is played.
#include "app/PlayFigures.h"
#include "common/MatchFixture.h"

namespace {
using match_test::MatchTest;

class PlayFiguresTest : public MatchTest {
 protected:
  void SetUp() override {
    MatchTest::SetUp();
    engine->AddSystem(&figures);
  }
  void TearDown() override {
    engine->RemoveSystem(&figures);
    MatchTest::TearDown();
  }
  PlayFigures figures;
};

TEST_F(PlayFiguresTest, CountsPlayTimeWithoutLooseCubesAndIdleComputersOnlyInPlay) {
  constexpr double FRAME = 1.0 / 60.0;
  StartScene();
  figures.BeginMatch();
  Run(1.0);
  EXPECT_EQ(figures.PlaySeconds(), 0.0) << "the ready countdown is not play";
  gm->GameStart();
  Run(2.0);
  EXPECT_NEAR(figures.PlaySeconds(), 2.0, FRAME + 1e-6);
  EXPECT_EQ(figures.NoLooseCubeSeconds(), 0.0);
  // With loose cubes about, a computer jelly is idle only before its first path answer.
  EXPECT_LT(figures.ComputerIdleSeconds(), 9 * 0.25);

  // The arena runs dry: every second of play counts, and the computer jellies come to a stop.
  const double idleBefore = figures.ComputerIdleSeconds();
  Stage()->CleanCube();
  Run(3.0);
  EXPECT_NEAR(figures.PlaySeconds(), 5.0, 2 * FRAME + 1e-6);
  EXPECT_NEAR(figures.NoLooseCubeSeconds(), 3.0, FRAME + 1e-6);
  // Those with nothing to take home ease to a stop; the others walk home with their cubes.
  int empty = 0;
  for (AIUnit* u : Units()) empty += u->GetCubes().empty() && !u->IsContribution();
  ASSERT_GT(empty, 0);
  EXPECT_GT(figures.ComputerIdleSeconds() - idleBefore, empty * 1.5);
  EXPECT_LE(figures.ComputerIdleSeconds() - idleBefore, 9 * 3.0 + 1e-6);

  // A break is not play.
  const double play = figures.PlaySeconds(), dry = figures.NoLooseCubeSeconds(), idle = figures.ComputerIdleSeconds();
  gm->SetState(GameState::GAME_HALF_TIME);
  Run(1.0);
  EXPECT_EQ(figures.PlaySeconds(), play);
  EXPECT_EQ(figures.NoLooseCubeSeconds(), dry);
  EXPECT_EQ(figures.ComputerIdleSeconds(), idle);

  // A new match counts from zero.
  figures.BeginMatch();
  EXPECT_EQ(figures.PlaySeconds(), 0.0);
  EXPECT_EQ(figures.NoLooseCubeSeconds(), 0.0);
  EXPECT_EQ(figures.ComputerIdleSeconds(), 0.0);
}

TEST_F(PlayFiguresTest, DeliveriesAndSmashesAreSummedByKindOfJelly) {
  StartScene();
  gm->GameStart();
  Run(0.5);
  auto loose = Loose();
  ASSERT_GE(loose.size(), 12u);
  AIUnit* blue = nullptr;
  std::vector<AIUnit*> red;
  for (AIUnit* u : Units()) {
    if (u->GetTeamType() == TeamType::RED)
      red.push_back(u);
    else
      blue = u;
  }
  ASSERT_NE(blue, nullptr);
  ASSERT_GE(red.size(), 2u);
  Player()->AddCube(loose[0]);
  Player()->DeliveryPulse(1);
  for (int i = 1; i <= 2; ++i) blue->AddCube(loose[i]);
  blue->DeliveryPulse(2);
  for (int i = 3; i <= 5; ++i) red[0]->AddCube(loose[i]);
  red[0]->DeliveryPulse(3);
  // The RED jelly smashes the BLUE one, knocking two of its four cubes loose.
  for (int i = 6; i <= 9; ++i) blue->AddCube(loose[i]);
  blue->KnockBack(red[1]);
  Frames(2);
  const auto j = figures.ToJson();
  EXPECT_EQ(j["delivered"].dump(), R"({"player":1,"blueComputers":2,"redComputers":3})");
  EXPECT_EQ(j["smashes"].dump(), R"({"player":0,"blueComputers":0,"redComputers":2})");
  EXPECT_EQ(j["computers"], 9);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"play", "noLooseCubes", "computerIdle", "computers", "delivered", "smashes"}));
}
}  // namespace
