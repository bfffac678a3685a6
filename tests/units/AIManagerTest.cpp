/*
 * Checks the computer players from creation to reuse. GenerateAI places units from the pool on the
 * free start positions, GameStart gives them their first targets, and the game state decides
 * whether they move or only steer. Clean forgets the units, while the pool's CleanTempRoot takes
 * their objects back, so the tests call both in that order.
 */
#include "common/JellyFixture.h"
#include "units/AIManager.h"
#include "units/AIUnit.h"

namespace {

using AIManagerTest = ComputerJellyTest;

TEST_F(AIManagerTest, GenerateAIFillsTheTeamsBehindThePlayerFromTheirStartPositions) {
  struct Case {
    int blueStarts, redStarts, count;
    int blue, red;  // computer jellies made
  };
  // Each team gets the smaller of its start positions and the count, and BLUE gives one place to
  // the player: 3 starts with a count of 5 make 2 BLUE, and a count of 0 makes none, not -1.
  const Case cases[] = {{5, 5, 5, 4, 5}, {3, 5, 5, 2, 5}, {5, 2, 5, 4, 2},
                        {5, 5, 3, 2, 3}, {1, 1, 5, 0, 1}, {5, 5, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blueStarts << " " << c.redStarts << " " << c.count);
    KeepStarts(c.blueStarts, c.redStarts);
    ai->GenerateAI(c.count);
    const auto& units = ai->GetAIUnits();
    ASSERT_EQ(static_cast<int>(units.size()), c.blue + c.red);
    for (int i = 0; i < c.blue + c.red; ++i) {
      const bool blue = i < c.blue;
      // BLUE from position 1 (0 is the player's), RED from position 0.
      const TeamType team = blue ? TeamType::BLUE : TeamType::RED;
      // BLUE units come first in the list. With 4 of them, i = 3 is BLUE at position 4 and i = 4
      // is RED at position 0.
      const int index = blue ? i + 1 : i - c.blue;
      EXPECT_EQ(units[i]->GetTeamType(), team) << i;
      EXPECT_EQ(units[i]->GetTransform()->Position(), stage->GetStartPositon(team, index)) << i;
      // CleanTempRoot finds the units through this parent; one placed elsewhere would not go back
      // to the pool.
      EXPECT_TRUE(units[i]->GetTransform()->IsChildOf(pool->GetPoolTempRoot())) << i;
      EXPECT_FALSE(units[i]->GetName().empty());
    }
    ai->Clean();
    EXPECT_TRUE(ai->GetAIUnits().empty());
    pool->CleanTempRoot();
  }
}

TEST_F(AIManagerTest, GameStartStartsEveryUnitAndTheUnitsSteerInEveryState) {
  ai->GenerateAI(GameManager::TEAM_PLAYER);
  // Four BLUE beside the player and five RED.
  ASSERT_EQ(ai->GetAIUnits().size(), 9u);
  // Six cubes in a row at x = -40, -24, -8, 8, 24 and 40 give the units something to aim for.
  for (int i = 0; i < 6; ++i) LooseCube(stage, Vector3(-40.0f + 16.0f * i, 1.0f, 0.0f));
  for (AIUnit* u : ai->GetAIUnits()) EXPECT_EQ(u->TargetCube(), nullptr);
  gm->GameStart();
  for (AIUnit* u : ai->GetAIUnits()) {
    EXPECT_NE(u->TargetCube(), nullptr) << "the first decision is made at once";
    EXPECT_GE(u->BaseMoveCount(), 15);
    EXPECT_LE(u->BaseMoveCount(), 39);
  }
  // At half time nothing moves, but every unit keeps steering toward its target.
  gm->SetState(GameState::GAME_HALF_TIME);
  // Positions are compared exactly at half time, then serve as the starting points for the
  // movement check once play goes on.
  std::vector<Vector3> where;
  for (AIUnit* u : ai->GetAIUnits()) where.push_back(u->GetTransform()->Position());
  Frames(30);
  for (size_t i = 0; i < where.size(); ++i) {
    AIUnit* u = ai->GetAIUnits()[i];
    EXPECT_EQ(u->GetTransform()->Position(), where[i]) << i;
    EXPECT_GT(glm::length(u->GetMoveDirection()), 0.5f) << i;
  }
  // Back in play they move along the directions they steered.
  gm->SetState(GameState::GAME);
  Frames(10);
  for (size_t i = 0; i < where.size(); ++i)
    EXPECT_GT(Horizontal(ai->GetAIUnits()[i]->GetTransform()->Position() - where[i]), 1.0f) << i;
}

TEST_F(AIManagerTest, CleanEmptiesTheListAndThePoolTakesTheUnitsBack) {
  ai->GenerateAI(GameManager::TEAM_PLAYER);
  // Copied before Clean empties the list, so the objects can still be examined afterwards.
  std::vector<Ref<AIUnit>> made(ai->GetAIUnits().begin(), ai->GetAIUnits().end());
  // Counted while the nine units are out, so the pool must show nine more once they are back.
  const int idle = pool->IdleCount(JellyTemplates::AI_JELLY_KEY);
  ai->Clean();
  EXPECT_TRUE(ai->GetAIUnits().empty());
  pool->CleanTempRoot();
  EXPECT_EQ(pool->IdleCount(JellyTemplates::AI_JELLY_KEY), idle + 9);
  // Some frames pass so that a delayed destruction would show: the objects must still exist, only
  // inactive.
  Frames(5);
  for (auto& u : made) {
    ASSERT_TRUE(u.Get());
    EXPECT_FALSE(u->GetGameObject()->ActiveSelf());
  }
  // The next match takes the same objects again.
  ai->GenerateAI(GameManager::TEAM_PLAYER);
  EXPECT_EQ(ai->GetAIUnits().size(), 9u);
  // The idle count is back to its earlier value, so the nine units came out of the pool; newly
  // made ones would have left it nine higher.
  EXPECT_EQ(pool->IdleCount(JellyTemplates::AI_JELLY_KEY), idle);
}
}  // namespace
