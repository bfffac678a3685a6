/*
 * Runs computer-controlled jellies through a simulated match frame by frame and reads back their
 * targets, directions, cubes and scores. The fixture trims the start positions, lets the AI
 * manager generate the jellies and can start a jelly's decision loop with a chosen cube count and
 * interval, so that random temperaments do not blur the timings. Loose cubes are laid out before
 * that start, because the first decision is taken at once. The tests then step frames, often under
 * a time limit, until the jelly reaches the next stage of its cycle.
 */
#include <algorithm>
#include <set>
#include <sstream>

#include "common/JellyFixture.h"
#include "units/AIManager.h"
#include "units/AIUnit.h"

namespace {

class AIUnitTest : public ComputerJellyTest {
 protected:
  // The computer jellies of the first `blue` BLUE start positions (the player's included) and the
  // first `red` RED ones.
  std::vector<AIUnit*> Generate(int blue, int red) {
    KeepStarts(blue, red);
    ai->GenerateAI(GameManager::TEAM_PLAYER);
    return ai->GetAIUnits();
  }
  // BLUE asks for two starts because the first belongs to the player; RED still keeps that one
  // BLUE start beside its own. Either way exactly one computer jelly is left.
  AIUnit* One(TeamType team) {
    auto units = team == TeamType::BLUE ? Generate(2, 0) : Generate(1, 1);
    EXPECT_EQ(units.size(), 1u);
    return units.empty() ? nullptr : units[0];
  }
  // Starts the decision loop with a fixed temperament.
  static void Decide(AIUnit* u, int moveCount, float interval) {
    u->SetTemperament(moveCount, interval);
    u->StartDecisions();
  }
  GameCube* Cube(float x, float z) { return LooseCube(stage, Vector3(x, 1.0f, z)); }
  float ToPlate(JellyUnit* j) const {
    TeamPlate* plate = j->GetTeamType() == TeamType::BLUE ? stage->GetBluePlate() : stage->GetRedPlate();
    return Horizontal(plate->GetTransform()->Position() - j->GetTransform()->Position());
  }
  // Turns seconds into a frame limit at 60 frames a second, with one frame to spare: 0.51 s gives
  // 30 + 1 = 31 frames, just enough to cover one decision interval of 0.5 s.
  bool RunFor(double seconds, const std::function<bool()>& pred) {
    return Until(pred, static_cast<int>(seconds * 60.0) + 1);
  }
};

TEST_F(AIUnitTest, MovesAtThreeQuartersOfThePlayersSpeedAtEverySize) {
  struct Case {
    int cubes;
    float player, computer;
  };
  // Each computer speed is 0.75 of the player's at the same cube count, for example 0.75 x 52.032
  // = 39.024.
  const Case cases[] = {{0, 44.0f, 33.0f}, {16, 52.032f, 39.024f}, {302, 72.0f, 54.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cubes);
    AIUnit* unit = Computer(TeamType::RED, Vector3(0.0f, 0.0f, 30.0f));
    Feed(unit, c.cubes);
    Feed(player, c.cubes);
    EXPECT_NEAR(unit->GetMoveSpeed(), c.computer, 0.01f);
    EXPECT_NEAR(player->GetMoveSpeed(), c.player, 0.01f);
    EXPECT_NEAR(unit->GetMoveSpeed(), 0.75f * player->GetMoveSpeed(), 1e-4f);
    // The player is shared by all the cases while the computer jelly is new in each, so the player
    // has to be emptied before the next feed. The loop walks a copy, so removing cubes cannot
    // disturb it.
    for (GameCube* cube : std::vector<GameCube*>(player->GetCubes())) player->RemoveCube(cube);
    player->UpdateScale();
  }

  // An empty computer jelly steered across open ground covers 33 units a second.
  AIUnit* unit = One(TeamType::BLUE);
  // The cube lies about 127 units away across the diagonal. At 33 units a second the 150 frames
  // below cover at most 82.5, so the jelly is still under way when it is measured.
  unit->Init(Vector3(-45.0f, 0.0f, -45.0f), TeamType::BLUE);
  Cube(45.0f, 45.0f);
  gm->SetState(GameState::GAME);
  Decide(unit, 15, 1.0f);
  Frames(90);
  // The speed is measured only once the direction has almost full length; a shorter one would make
  // the distance fall short of 33.
  ASSERT_GT(glm::length(unit->GetMoveDirection()), 0.999f);
  const Vector3 from = unit->GetTransform()->Position();
  Frames(60);
  EXPECT_NEAR(Horizontal(unit->GetTransform()->Position() - from), 33.0f, 0.05f);
  EXPECT_EQ(unit->GetTransform()->Position().y, 0.0f) << "path way-points lie above the ground; the jelly does not";
}

TEST_F(AIUnitTest, TemperamentAndDecisionRhythmDependOnTheTeam) {
  struct Case {
    TeamType team;
    float low, high;
  };
  const Case cases[] = {{TeamType::BLUE, 1.0f, 3.0f}, {TeamType::RED, 0.5f, 1.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToString(c.team));
    AIUnit* unit = One(c.team);
    std::set<int> counts;
    float lowest = 10.0f, highest = 0.0f;
    // Enough draws to meet all 25 counts from 15 to 39 and to come within 5% of both ends of the
    // interval range: below 1.1 and above 2.9 for BLUE, below 0.55 and above 1.45 for RED.
    for (int i = 0; i < 400; ++i) {
      unit->GameStart();
      counts.insert(unit->BaseMoveCount());
      lowest = std::min(lowest, unit->ActionInterval());
      highest = std::max(highest, unit->ActionInterval());
    }
    EXPECT_EQ(*counts.begin(), 15);
    EXPECT_EQ(*counts.rbegin(), 39);
    EXPECT_EQ(counts.size(), 25u);
    EXPECT_GE(lowest, c.low);
    EXPECT_LE(highest, c.high);
    EXPECT_LT(lowest, c.low + 0.05f * (c.high - c.low));
    EXPECT_GT(highest, c.high - 0.05f * (c.high - c.low));

    // Decisions come one interval apart: a chased cube taken away is replaced at the next one.
    for (int i = 0; i < 8; ++i) Cube(-40.0f + 10.0f * i, 0.0f);
    unit->GameStart();
    const double interval = std::round(unit->ActionInterval() * 1000.0) / 1000.0;
    std::vector<double> picks;
    GameCube* last = nullptr;
    // Four picks make three gaps of at most 3 s each, 9 s in all, which fits into the 12 s allowed
    // here.
    for (int frame = 0; frame < 60 * 12 && picks.size() < 4; ++frame) {
      if (GameCube* t = unit->TargetCube(); t && t != last) {
        picks.push_back(Time::GameTime());
        last = t;
        // Takes the chased cube out of the choice, so the next decision has to name another.
        // Comparing with the last pick keeps a target that is still held from being counted twice.
        t->SetInteractable(false);
      }
      Frames(1);
    }
    ASSERT_EQ(picks.size(), 4u);
    for (size_t i = 1; i < picks.size(); ++i) EXPECT_NEAR(picks[i] - picks[i - 1], interval, 1.0 / 60.0 + 1e-6);
    // Clears the arena and the jellies before the next team's turn, since One expects to find a
    // single computer jelly.
    for (GameCube* cube : stage->GetPlaceCubes()) cube->SetInteractable(false);
    ai->Clean();
    pool->CleanTempRoot();
  }
}

// The goal cycle of one jelly: chase, home at baseMoveCount, rest on the plate while it is
// emptied in three pulses, then the nearest loose cube.
TEST_F(AIUnitTest, HeadsHomeAtItsBaseMoveCountDeliversInThreePulsesThenChasesTheNearestCube) {
  AIUnit* unit = One(TeamType::BLUE);
  Feed(unit, 14);
  GameCube* fifteenth = Cube(-8.0f, 0.0f);
  Cube(40.0f, 40.0f);
  GameCube* nearest = Cube(-30.0f, 10.0f);
  gm->SetState(GameState::GAME);
  Decide(unit, 15, 0.5f);
  // No frame has run since the loop was started, so this target comes from the decision taken at
  // the start itself.
  EXPECT_EQ(unit->TargetCube(), fifteenth);

  ASSERT_TRUE(RunFor(3.0, [&] { return unit->GetCubes().size() == 15u; }));
  EXPECT_FALSE(unit->NeedContribution()) << "14 cubes never sent it home";
  // The fifteenth cube does not turn the jelly round by itself. The count is looked at in the next
  // decision, at most 0.5 s later.
  ASSERT_TRUE(RunFor(0.51, [&] { return unit->NeedContribution(); }));
  const float start = ToPlate(unit);
  ASSERT_TRUE(RunFor(5.0, [&] { return unit->IsContribution(); }));
  EXPECT_LT(ToPlate(unit), start);
  EXPECT_EQ(unit->GetCubes().size(), 15u);

  // Pulses of 6, 6 and 3 at 0.5, 0.8 and 1.1 s after it stepped on the plate.
  const double entered = Time::GameTime();
  std::vector<std::pair<double, int>> pulses;
  int delivered = 0;
  // Samples the BLUE count once a frame and records each rise with its time: totals of 6, 12 and
  // 15 become pulses of 6, 6 and 3. The 90 frames last 1.5 s, longer than the final pulse needs.
  for (int frame = 0; frame < 90 && pulses.size() < 3; ++frame) {
    Frames(1);
    int now = gm->GetTeamCubeCount().first;
    if (now != delivered) pulses.emplace_back(Time::GameTime() - entered, now - delivered);
    delivered = now;
  }
  ASSERT_EQ(pulses.size(), 3u);
  // It came to rest on the plate while it was emptied.
  EXPECT_TRUE(unit->IsContribution());
  EXPECT_LT(glm::length(unit->GetMoveDirection()), 0.05f);
  const double at[] = {0.5, 0.8, 1.1};
  const int sizes[] = {6, 6, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(pulses[i].first, at[i], 1.0 / 60.0 + 1e-6) << "pulse " << i;
    EXPECT_EQ(pulses[i].second, sizes[i]) << "pulse " << i;
  }
  EXPECT_EQ(unit->GetScoreData().Team, 15);
  EXPECT_TRUE(unit->GetCubes().empty());
  Frames(12);
  EXPECT_EQ(gm->GetTeamCubeCount().first, 15) << "no fourth pulse";

  ASSERT_TRUE(RunFor(0.51, [&] { return !unit->NeedContribution(); }));
  EXPECT_EQ(unit->TargetCube(), nearest);
  const Vector3 goal = nearest->GetTransform()->Position() - unit->GetTransform()->Position();
  Frames(30);
  // The direction may still be turning after half a second, so it only has to point within about
  // 26 degrees of the cube, measured along the ground.
  EXPECT_GT(glm::dot(unit->GetMoveDirection(), math::Normalized(Util::SetY(goal, 0.0f))), 0.9f);
}

TEST_F(AIUnitTest, WithoutLooseCubesEmptyJelliesStandStillAndLoadedOnesGoHome) {
  // Three BLUE starts less the player's and two RED ones give four jellies, the BLUE ones first.
  auto units = Generate(3, 2);
  ASSERT_EQ(units.size(), 4u);
  AIUnit* loadedBlue = units[0];  // BLUE 1
  AIUnit* emptyBlue = units[1];   // BLUE 2
  AIUnit* swallower = units[2];   // RED 0
  AIUnit* emptyRed = units[3];    // RED 1
  // Placed so that no empty jelly meets a loaded one of the other team.
  loadedBlue->Init(Vector3(-20.0f, 0.0f, -30.0f), TeamType::BLUE);
  emptyBlue->Init(Vector3(-40.0f, 0.0f, 10.0f), TeamType::BLUE);
  swallower->Init(Vector3(0.0f, 0.0f, 20.0f), TeamType::RED);
  emptyRed->Init(Vector3(40.0f, 0.0f, 10.0f), TeamType::RED);
  Feed(loadedBlue, 3);
  GameCube* last = Cube(0.0f, 30.0f);
  gm->SetState(GameState::GAME);
  // A count of 39 is far above the three cubes carried, so a jelly that goes home here does so for
  // lack of loose cubes and not because it is full.
  for (AIUnit* u : units) Decide(u, 39, 0.5f);
  Frames(30);
  for (AIUnit* u : units) EXPECT_EQ(u->TargetCube(), last);

  // Swallowing the last loose cube takes away the target all four share; each finds that out at
  // its own next decision.
  swallower->AddCube(last);
  ASSERT_TRUE(
      RunFor(0.51, [&] { return std::all_of(units.begin(), units.end(), [](AIUnit* u) { return u->NoCube(); }); }));
  // Gives the empty jellies 2.5 s to come to rest before their positions are compared a second
  // apart.
  Frames(150);
  const Vector3 restBlue = emptyBlue->GetTransform()->Position(), restRed = emptyRed->GetTransform()->Position();
  const float blueHome = ToPlate(loadedBlue), redHome = ToPlate(swallower);
  Frames(60);
  EXPECT_LT(glm::distance(emptyBlue->GetTransform()->Position(), restBlue), 0.05f);
  EXPECT_LT(glm::distance(emptyRed->GetTransform()->Position(), restRed), 0.05f);
  for (AIUnit* u : {loadedBlue, swallower})
    EXPECT_TRUE(u->IsContribution() || ToPlate(u) < (u == loadedBlue ? blueHome : redHome) - 10.0f);
  ASSERT_TRUE(RunFor(5.0, [&] { return loadedBlue->IsContribution() && swallower->IsContribution(); }));
}

TEST_F(AIUnitTest, PathAnswersWithoutASecondWayPointLeaveTheDirectionAlone) {
  AIUnit* unit = One(TeamType::RED);
  unit->Init(Vector3(10.0f, 0.0f, 10.0f), TeamType::RED);
  struct Case {
    const char* what;
    bool error;
    std::vector<Vector3> path;
    bool called;
  };
  // The jelly stands at the first way-point and steers for the second: (10, 10) to (13, 14) is an
  // offset of (3, 4), giving the direction (0.6, 0, 0.8). A third way-point has no influence, and
  // the error case carries a usable path to show that the flag alone silences the answer.
  const Case cases[] = {
      {"error", true, {Vector3(10, 0.5f, 10), Vector3(20, 0.5f, 10)}, false},
      {"no way-point", false, {}, false},
      {"one way-point", false, {Vector3(10, 0.5f, 10)}, false},
      {"two way-points", false, {Vector3(10, 0.5f, 10), Vector3(13, 0.5f, 14)}, true},
      {"three way-points", false, {Vector3(10, 0.5f, 10), Vector3(10, 0.5f, 4), Vector3(40, 0.5f, 40)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathResult r;
    r.error = c.error;
    r.vectorPath = c.path;
    std::vector<Vector3> got;
    unit->PathAnswer(r, [&](Vector3 d) { got.push_back(d); });
    ASSERT_EQ(got.size(), c.called ? 1u : 0u);
    if (!c.called) continue;
    const Vector3 w = c.path[1];
    EXPECT_NEAR(glm::distance(got[0], math::Normalized(Vector3(w.x - 10.0f, 0.0f, w.z - 10.0f))), 0.0f, 1e-6f);
    EXPECT_EQ(got[0].y, 0.0f);
  }

  // Through the service: a jelly off the walkable ground gets only errors and keeps its direction.
  Cube(-30.0f, -30.0f);
  Decide(unit, 39, 0.5f);
  Frames(30);
  const Vector3 steered = unit->GetMoveDirection();
  ASSERT_GT(glm::length(steered), 0.5f);
  unit->GetTransform()->SetPosition(Vector3(1000.0f, 0.0f, 1000.0f));
  for (int i = 0; i < 30; ++i) {
    Frames(1);
    // The comparison is exact: without a usable answer the direction must not even drift.
    ASSERT_EQ(unit->GetMoveDirection(), steered) << "frame " << i;
  }
  unit->GetTransform()->SetPosition(Vector3(10.0f, 0.0f, 10.0f));
  Frames(2);
  EXPECT_NE(unit->GetMoveDirection(), steered);
}

TEST_F(AIUnitTest, NamesComeFromTheHundredNameListAndFloatAboveTheBody) {
  std::vector<std::string> names;
  std::istringstream in(AIUnit::NAMES);
  for (std::string n; in >> n;) names.push_back(n);
  ASSERT_EQ(names.size(), 100u);
  // One name stands in the list twice, hence 99 different ones among 100.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 99u);
  // Reading with >> skips runs of blanks, so a doubled space has to be looked for separately.
  EXPECT_EQ(std::string(AIUnit::NAMES).find("  "), std::string::npos);

  AIUnit* unit = Computer(TeamType::BLUE, Vector3(0.0f));
  Text* label = unit->nameCanvas->GetComponentInChildren<Text>(true);
  ASSERT_NE(label, nullptr);
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    unit->Init(Vector3(0.0f), i % 2 ? TeamType::BLUE : TeamType::RED);
    const std::string name = unit->GetName();
    ASSERT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(label->GetText(), name);
    seen.insert(name);
  }
  EXPECT_GT(seen.size(), 80u);

  for (int count : {1, 16, 302}) {
    // Feeds only the difference to the wanted total, so 1, 15 and then 286 cubes are added.
    Feed(unit, count - static_cast<int>(unit->GetCubes().size()));
    EXPECT_EQ(unit->nameCanvas->GetTransform()->LocalPosition(),
              Vector3(0.0f, unit->GetJellyRenderSize() + 2.0f, 0.0f));
  }
}

// The pool's clean-up: the decisions stop, the carried cubes go to the arena, and the jelly
// comes back for the next match standing on no plate and chasing nothing.
TEST_F(AIUnitTest, CleanStopsTheJellyAndHandsItsCubesToTheArena) {
  AIUnit* unit = One(TeamType::BLUE);
  auto carried = Feed(unit, 5);
  Cube(-8.0f, -40.0f);
  gm->SetState(GameState::GAME);
  // With five cubes and a count of five the first decision already sends it home, past the loose
  // cube.
  Decide(unit, 5, 0.5f);
  // Home and on its plate, with the delivery under way.
  ASSERT_TRUE(RunFor(5.0, [&] { return unit->IsContribution(); }));
  Frames(1);
  // The jelly must still be moving here, or the zero direction after the clean-up would prove
  // nothing. The first pulse is also almost half a second away, so all five cubes are still
  // carried.
  ASSERT_GT(glm::length(unit->GetMoveDirection()), 0.0f);

  pool->CleanTempRoot();
  for (GameCube* cube : carried) {
    EXPECT_TRUE(cube->GetTransform()->IsChildOf(gm->GetStageObject()->GetTransform()));
    EXPECT_FALSE(cube->GetTransform()->IsChildOf(unit->GetTransform()));
  }
  EXPECT_TRUE(unit->GetCubes().empty());
  EXPECT_FALSE(unit->IsContribution());
  EXPECT_FALSE(unit->NeedContribution());
  EXPECT_EQ(unit->TargetCube(), nullptr);
  EXPECT_EQ(unit->GetMoveDirection(), Vector3(0.0f));
  const int delivered = gm->GetTeamCubeCount().first;
  // Two seconds would cover all the delivery pulses and several 0.5 s decisions, had either gone
  // on.
  Frames(120);
  EXPECT_EQ(gm->GetTeamCubeCount().first, delivered) << "the delivery stopped";
  EXPECT_EQ(unit->TargetCube(), nullptr) << "the decisions stopped";
}
}  // namespace
