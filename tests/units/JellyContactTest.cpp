/*
 * Steps a simulated stage frame by frame and checks what a jelly's contacts do: swallowing a loose
 * cube, smashing cubes out of a smaller enemy, and delivering cubes to its own plate. A move by
 * SetPosition takes effect only once frames or a physics step have run, so the tests place, step
 * and then look. Delivery tests chain three helpers: EnterPlate returns the game time of the first
 * contact, Watch turns later score changes into timed pulses, and ExpectPulses compares them.
 * Table rows share one stage, so a row must clear away or park its jellies before the next begins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "arena/TeamPlate.h"
#include "common/JellyFixture.h"
#include "platform/time/Time.h"

namespace {
using CubeState = GameCube::CubeState;

class JellyContactTest : public JellyTest {
 protected:
  // Up to the frame in which the jelly's trigger first meets its own plate; its game time.
  double EnterPlate(JellyUnit* jelly, TeamType plateTeam, Vector3 offset = Vector3(0.0f)) {
    TeamPlate* plate = plateTeam == TeamType::BLUE ? stage->GetBluePlate() : stage->GetRedPlate();
    Vector3 at = plate->GetTransform()->Position() + offset;
    jelly->GetTransform()->SetPosition(Vector3(at.x, 0.0f, at.z));
    // An EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value.
    // After a failure the returned time is no contact time, and the pulse checks built on it mean
    // nothing.
    EXPECT_TRUE(Until([jelly] { return jelly->IsContribution(); }, 10));
    return Time::GameTime();
  }
  // One rise of the Team score within a single frame; two deliveries in the same frame would show
  // as one pulse with their sum.
  struct Pulse {
    double at;  // seconds after `since`
    int cubes;
  };
  // The jelly's delivery pulses over the next `seconds`, from its Team score frame by frame.
  std::vector<Pulse> Watch(JellyUnit* jelly, double seconds, double since) {
    std::vector<Pulse> pulses;
    const double end = Time::GameTime() + seconds;
    // Read before the first frame, so cubes delivered earlier don't count as a pulse.
    int team = jelly->GetScoreData().Team;
    // The margin keeps rounding in the summed frame times from adding one frame too many. The loop
    // ends only if Frames advances game time, also in the paused states in which it is used.
    while (Time::GameTime() < end - 1e-9) {
      Frames(1);
      int now = jelly->GetScoreData().Team;
      if (now != team) pulses.push_back({Time::GameTime() - since, now - team});
      team = now;
    }
    return pulses;
  }
  static void ExpectPulses(const std::vector<Pulse>& got, const std::vector<Pulse>& want) {
    // Stops here on a different count, since the loop indexes both lists by the size of one.
    // ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].cubes, want[i].cubes);
      // Resumed on the first frame at or after the due time.
      EXPECT_GE(got[i].at, want[i].at - 1e-6);
      EXPECT_LT(got[i].at, want[i].at + DT + 1e-6);
    }
  }
};

TEST_F(JellyContactTest, ALooseCubeTouchedByAJellyIsSwallowedAndReleasesItsGroup) {
  gm->GameStart();
  // A group of three in a row, straight ahead of the player.
  const Vector3 origin = player->GetTransform()->Position();
  std::vector<GameCube*> group;
  // The cubes stand at x offsets 0, 7 and 14, so the jelly moving straight along z meets only the
  // first, and whatever happens to the others comes through the group.
  for (int i = 0; i < 3; ++i) group.push_back(LooseCube(stage, origin + Vector3(7.0f * i, 1.0f, 8.0f)));
  // Links every cube with every cube of the group, itself included, so the release doesn't depend
  // on which one is touched.
  for (GameCube* a : group)
    for (GameCube* b : group) a->AddKinematicChainCube(b);
  Stick(Vector2(0, 1));
  ASSERT_TRUE(Until([this] { return !player->GetCubes().empty(); }, 60));
  Release();
  GameCube* eaten = group[0];
  EXPECT_EQ(player->GetCubes(), std::vector<GameCube*>{eaten});
  EXPECT_EQ(eaten->GetOwner(), player);
  EXPECT_EQ(eaten->GetTransform()->Parent(), player->jellyEatRoot->GetTransform());
  EXPECT_EQ(eaten->GetCubeState(), CubeState::TWEEN_JELLY);
  EXPECT_FALSE(Listed(stage, eaten));
  EXPECT_EQ(player->GetScoreData().Eat, 1);
  // The untouched two are let go to the physics but not swallowed: they move freely and have no
  // owner.
  for (int i = 1; i < 3; ++i) {
    EXPECT_FALSE(group[i]->GetRigidbody()->IsKinematic()) << i;
    EXPECT_EQ(group[i]->GetOwner(), nullptr) << i;
  }
  // It flies inward for 0.3 s, then rides.
  Seconds(0.25);
  EXPECT_EQ(eaten->GetCubeState(), CubeState::TWEEN_JELLY);
  Seconds(0.1);
  EXPECT_EQ(eaten->GetCubeState(), CubeState::IN_JELLY);
  // The local position is relative to the eat root, so its length is the distance from the jelly's
  // middle. The limit grows with the jelly's current scale.
  EXPECT_LE(glm::length(eaten->GetTransform()->LocalPosition()), player->GetScale() - 2.1213203f + 1e-4f);
}

// A loose cube that came to rest sleeps; the player's jelly running over it still swallows it.
TEST_F(JellyContactTest, ASleepingLooseCubeIsSwallowedByAJellyPassingOverIt) {
  gm->GameStart();
  GameCube* cube = LooseCube(stage, player->GetTransform()->Position() + Vector3(0.0f, 1.0f, 10.0f));
  // A kinematic body isn't moved by forces; the cube has to fall and settle by itself before it
  // can go to sleep.
  cube->GetRigidbody()->SetIsKinematic(false);
  ASSERT_TRUE(Until([cube] { return cube->GetRigidbody()->IsSleeping(); }, 60));
  EXPECT_TRUE(Listed(stage, cube));
  Stick(Vector2(0, 1));
  ASSERT_TRUE(Until([this] { return !player->GetCubes().empty(); }, 90));
  Release();
  EXPECT_EQ(player->GetCubes(), std::vector<GameCube*>{cube});
  EXPECT_EQ(cube->GetCubeState(), CubeState::TWEEN_JELLY);
  EXPECT_FALSE(Listed(stage, cube));
}

TEST_F(JellyContactTest, CubesThatAreNotLyingFreeAreNotSwallowed) {
  AIUnit* other = Computer(TeamType::RED, Vector3(30, 0, 30));
  struct Row {
    const char* what;
    std::function<void(GameCube*)> make;
  };
  const Row rows[] = {
      {"owned", [other](GameCube* c) { c->SetOwner(other); }},
      {"not interactable", [](GameCube* c) { c->SetInteractable(false); }},
      {"riding", [](GameCube* c) { c->SetCubeState(CubeState::IN_JELLY); }},
      {"on a plate", [](GameCube* c) { c->SetCubeState(CubeState::TEAM_PLATE); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The same offset at which a free cube is swallowed within one physics step in
    // ACubeDeliveredWhileStillFlyingInStaysDelivered, so the row's change is what must prevent it
    // here.
    GameCube* cube = LooseCube(stage, player->GetTransform()->Position() + Vector3(0, 2, 3.5f));
    row.make(cube);
    // Read after the row's change, so the "owned" row expects the other jelly to remain the owner.
    JellyUnit* before = cube->GetOwner();
    Frames(4);
    ASSERT_TRUE(player->GetCubes().empty());
    EXPECT_EQ(cube->GetOwner(), before);
    Destroy(cube->GetGameObject());
    Frames(1);
  }
  EXPECT_EQ(player->GetScoreData().Eat, 0);
}

TEST_F(JellyContactTest, TheBiggerJellyOfTheOtherTeamSmashesHalfTheCubesOut) {
  struct Row {
    TeamType bigTeam;
    int bigCubes;
    TeamType smallTeam;
    int smallCubes;
    int lost;
    bool flies;
    bool playerHits;
  };
  // The loss is half the smaller load rounded down, but at least one if it carries any: 8 gives 4,
  // 5 gives 2, 3 gives 1, 1 gives 1. An empty jelly loses nothing yet still flies. Equal loads or
  // equal teams do nothing.
  const Row rows[] = {
      {TeamType::BLUE, 9, TeamType::RED, 8, 4, true, false},   {TeamType::BLUE, 9, TeamType::RED, 8, 4, true, true},
      {TeamType::RED, 9, TeamType::BLUE, 8, 4, true, false},   {TeamType::BLUE, 8, TeamType::RED, 8, 0, false, false},
      {TeamType::BLUE, 9, TeamType::BLUE, 8, 0, false, false}, {TeamType::RED, 2, TeamType::BLUE, 1, 1, true, false},
      {TeamType::RED, 4, TeamType::BLUE, 3, 1, true, false},   {TeamType::RED, 6, TeamType::BLUE, 5, 2, true, false},
      {TeamType::BLUE, 1, TeamType::RED, 0, 0, true, false},
  };
  gm->GameStart();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.bigCubes << " against " << row.smallCubes
                                    << (row.playerHits ? " (player)" : ""));
    JellyUnit* big = row.playerHits ? static_cast<JellyUnit*>(player) : Computer(row.bigTeam, Vector3(-30, 0, 30));
    if (row.playerHits) player->GetTransform()->SetPosition(Vector3(-30, 0, 30));
    JellyUnit* small = Computer(row.smallTeam, Vector3(-20, 0, 0));
    std::vector<GameCube*> bigCubes = Feed(big, row.bigCubes);
    std::vector<GameCube*> smallCubes = Feed(small, row.smallCubes);
    // Longer than the 0.3 s a swallowed cube flies inward, so the loads have settled before the
    // hit.
    Seconds(0.4);
    // The big one runs into the small one from the -x side.
    big->GetTransform()->SetPosition(Vector3(-25, 0, 0));
    // Both jellies are at z 0 and 5 apart, less than the sum of even the smallest radii (3.19 and
    // 3.0), so they touch at once and the push is purely along +x.
    const Vector3 start = small->GetTransform()->Position();
    PhysicsFrame();
    const double hitAt = Time::GameTime();
    EXPECT_EQ(small->IsKnockback(), row.flies);
    ASSERT_EQ(small->GetCubes().size(), static_cast<size_t>(row.smallCubes - row.lost));
    // Compared with this row's loss alone, which holds because each computer jelly is new and the
    // player hits in only one row.
    EXPECT_EQ(big->GetScoreData().Smash, row.lost);
    EXPECT_EQ(small->GetScoreData().Smash, 0);
    EXPECT_EQ(big->GetCubes().size(), static_cast<size_t>(row.bigCubes));
    if (row.lost > 0) {
      // The first swallowed go first; the victim shrinks to what is left.
      EXPECT_TRUE(std::equal(small->GetCubes().begin(), small->GetCubes().end(), smallCubes.begin() + row.lost));
      EXPECT_EQ(small->GetScale(), JellyUnit::CalculateJellyScale(&small->GetCubes()));
      for (int i = 0; i < row.lost; ++i) {
        EXPECT_EQ(smallCubes[i]->GetTransform()->Parent(), stage->GetTransform());
        // The victim stays the owner of what it lost until the cubes lie free again; an owned cube
        // isn't swallowed, as the test above shows.
        EXPECT_EQ(smallCubes[i]->GetOwner(), small);
        EXPECT_FALSE(smallCubes[i]->GetRigidbody()->IsKinematic());
      }
    }
    float top = 0.0f;
    // The 2 s cap ends the loop if the jelly never lands. For a row without a hit the loop doesn't
    // run.
    while (small->IsKnockback() && Time::GameTime() - hitAt < 2.0) {
      top = std::max(top, small->GetTransform()->Position().y);
      Frames(1);
    }
    const Vector3 end = small->GetTransform()->Position();
    if (row.flies) {
      // 0.7 s straight away from the other jelly, 30 along the ground, 10 up at the top.
      EXPECT_NEAR(Time::GameTime() - hitAt, 0.7, DT + 1e-6);
      EXPECT_NEAR(end.x - start.x, 30.0f, 1e-3f);
      EXPECT_NEAR(end.z, start.z, 1e-3f);
      EXPECT_EQ(end.y, 0.0f);
      // The height is sampled once a frame, so the highest sample can fall a little short of the
      // true peak.
      EXPECT_NEAR(top, 10.0f, 0.05f);
    } else {
      EXPECT_EQ(end, start);
    }
    // The dropped cubes lie free again 0.75 s after the hit.
    Seconds(0.8 - (Time::GameTime() - hitAt));
    for (int i = 0; i < row.lost; ++i) {
      EXPECT_EQ(smallCubes[i]->GetCubeState(), CubeState::PLACE);
      EXPECT_EQ(smallCubes[i]->GetOwner(), nullptr);
      EXPECT_TRUE(Listed(stage, smallCubes[i]));
    }
    // The player belongs to the fixture and is used again, so it is parked far off instead of
    // destroyed.
    if (row.playerHits)
      player->GetTransform()->SetPosition(Vector3(40, 0, -40));
    else
      Destroy(big->GetGameObject());
    Destroy(small->GetGameObject());
    // Only cubes knocked out have lost their owner by now; the rest still belong to the jelly
    // destroyed above.
    for (GameCube* c : smallCubes)
      if (c->GetOwner() == nullptr) Destroy(c->GetGameObject());
    Frames(1);
  }
}

TEST_F(JellyContactTest, AFlyingJellyLosesNothingMoreAndWallsCutItsFlightShort) {
  gm->GameStart();
  AIUnit* big = Computer(TeamType::BLUE, Vector3(-30, 0, 30));
  AIUnit* other = Computer(TeamType::BLUE, Vector3(30, 0, 30));
  AIUnit* small = Computer(TeamType::RED, Vector3(-30, 0, 0));
  Feed(big, 9);
  Feed(other, 20);
  Feed(small, 8);
  Seconds(0.4);
  // Hit towards the -x wall: the flight ends against it.
  big->GetTransform()->SetPosition(Vector3(-25, 0, 0));
  PhysicsFrame();
  ASSERT_TRUE(small->IsKnockback());
  ASSERT_EQ(small->GetCubes().size(), 4u);
  // Counted after the first hit, so the second contact has to add exactly one effect of its own
  // although it takes no cubes.
  const int effects = pool->GetPoolTempRoot()->ChildCount();
  // A second, bigger enemy hits it in mid-flight.
  Frames(3);
  other->GetTransform()->SetPosition(small->GetTransform()->Position() + Vector3(0, 0, 4));
  PhysicsFrame();
  EXPECT_EQ(small->GetCubes().size(), 4u);
  EXPECT_EQ(other->GetScoreData().Smash, 0);
  EXPECT_EQ(big->GetScoreData().Smash, 4);
  // The hit still shows.
  EXPECT_EQ(pool->GetPoolTempRoot()->ChildCount(), effects + 1);
  // Moved away so that it can't hit the jelly again when the flight ends and contacts count once
  // more.
  other->GetTransform()->SetPosition(Vector3(30, 0, 30));
  Seconds(0.8);
  EXPECT_FALSE(small->IsKnockback());
  // A free flight would cover 30 units; here it stops with the body touching the wall, its centre
  // one scale away from it.
  EXPECT_NEAR(small->GetTransform()->Position().x, -INNER_WALL + small->GetScale(), 1e-3f);
  EXPECT_EQ(small->GetTransform()->Position().y, 0.0f);
  // Hittable again once it has landed.
  big->GetTransform()->SetPosition(small->GetTransform()->Position() + Vector3(5, 0, 0));
  PhysicsFrame();
  EXPECT_TRUE(small->IsKnockback());
  // Half of the remaining 4 goes, which brings the hitter's score to 4 + 2 = 6.
  EXPECT_EQ(small->GetCubes().size(), 2u);
  EXPECT_EQ(big->GetScoreData().Smash, 6);
}

TEST_F(JellyContactTest, AJellyOnItsOwnPlateDeliversInThreePulses) {
  struct Row {
    int carried;
    bool player;
    std::vector<Pulse> pulses;
  };
  // The pulse size is fixed at the start as a third of the load in whole numbers, plus one: 10
  // gives 4, 4 and the last 2; 3 gives 2 and 1; 1 gives 1. Sizing each pulse anew would make the
  // second one 6 / 3 + 1 = 3.
  const Row rows[] = {
      {10, false, {{0.5, 4}, {0.8, 4}, {1.1, 2}}},
      {10, true, {{0.5, 4}, {0.8, 4}, {1.1, 2}}},
      {3, false, {{0.5, 2}, {0.8, 1}}},
      {1, false, {{0.5, 1}}},
  };
  gm->GameStart();
  // The team's count runs on through all rows, while each jelly's own Team score covers just its
  // row.
  int delivered = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.carried << (row.player ? " (player)" : ""));
    JellyUnit* jelly = row.player ? static_cast<JellyUnit*>(player) : Computer(TeamType::BLUE, Vector3(20, 0, 0));
    std::vector<GameCube*> cubes = Feed(jelly, row.carried);
    Frames(1);
    const double entered = EnterPlate(jelly, TeamType::BLUE);
    // Watches beyond the last due pulse at 1.1 s, so a surplus one would show up as well.
    ExpectPulses(Watch(jelly, 1.5, entered), row.pulses);
    delivered += row.carried;
    EXPECT_EQ(jelly->GetScoreData().Team, row.carried);
    EXPECT_EQ(gm->GetTeamCubeCount(), std::make_pair(delivered, 0));
    EXPECT_TRUE(jelly->GetCubes().empty());
    EXPECT_EQ(jelly->GetScale(), 3.0f);
    for (GameCube* c : cubes) {
      EXPECT_EQ(c->GetOwner(), jelly);
      EXPECT_TRUE(c->GetTransform()->IsChildOf(stage->GetBluePlate()->GetTransform()));
    }
    // Leaving the plate ends the contact. The jelly stays parked where the next computer jelly
    // appears, which does no harm because teammates don't smash each other.
    jelly->GetTransform()->SetPosition(Vector3(20, 0, 0));
    Frames(2);
    EXPECT_FALSE(jelly->IsContribution());
  }
}

TEST_F(JellyContactTest, OnlyTheOwnPlateTakesCubesAndLeavingItStopsTheDelivery) {
  gm->GameStart();
  AIUnit* jelly = Computer(TeamType::BLUE, Vector3(20, 0, 0));
  Feed(jelly, 10);
  // The other team's plate.
  jelly->GetTransform()->SetPosition(stage->GetRedPlate()->GetTransform()->Position() * Vector3(1, 0, 1));
  // Longer than a whole delivery on the own plate, which ends at 1.1 s.
  Seconds(1.5);
  EXPECT_FALSE(jelly->IsContribution());
  EXPECT_EQ(jelly->GetCubes().size(), 10u);

  double entered = EnterPlate(jelly, TeamType::BLUE);
  // Stops between the first pulse at 0.5 s and the second due at 0.8 s, so 6 cubes are still
  // aboard when the jelly leaves.
  ExpectPulses(Watch(jelly, 0.55, entered), {{0.5, 4}});
  jelly->GetTransform()->SetPosition(Vector3(20, 0, 0));
  ASSERT_TRUE(Until([jelly] { return !jelly->IsContribution(); }, 10));
  EXPECT_TRUE(Watch(jelly, 1.5, 0.0).empty());
  EXPECT_EQ(jelly->GetCubes().size(), 6u);
  // Back again: a new delivery with its own half-second wait, sized by what is carried now.
  entered = EnterPlate(jelly, TeamType::BLUE, Vector3(5, 0, 5));
  // The 6 cubes left give a pulse size of 6 / 3 + 1 = 3.
  ExpectPulses(Watch(jelly, 1.5, entered), {{0.5, 3}, {0.8, 3}});
  EXPECT_EQ(jelly->GetScoreData().Team, 10);
}

TEST_F(JellyContactTest, APauseStopsTheDeliveryAndTheReturnToPlayStartsItAgain) {
  struct Row {
    GameState pause;
    bool resumes;
  };
  gm->GameStart();
  for (Row row :
       {Row{GameState::GAME_HALF_TIME, true}, Row{GameState::GAME_MORE_TIME, true}, Row{GameState::END, false}}) {
    SCOPED_TRACE(static_cast<int>(row.pause));
    AIUnit* jelly = Computer(TeamType::BLUE, Vector3(20, 0, 0));
    Feed(jelly, 10);
    Frames(1);
    const double entered = EnterPlate(jelly, TeamType::BLUE);
    ExpectPulses(Watch(jelly, 0.55, entered), {{0.5, 4}});
    gm->SetState(row.pause);
    EXPECT_TRUE(Watch(jelly, 1.5, 0.0).empty());
    if (row.resumes) {
      if (row.pause == GameState::GAME_HALF_TIME)
        gm->StartHalfTime(false);
      else
        gm->SetState(GameState::GAME);
      const double resumed = Time::GameTime();
      // The jelly never left the plate, yet the wait of 0.5 s starts afresh from the return to
      // play and the size is worked out again from the 6 cubes left.
      ExpectPulses(Watch(jelly, 1.5, resumed), {{0.5, 3}, {0.8, 3}});
      EXPECT_EQ(jelly->GetScoreData().Team, 10);
    } else {
      EXPECT_EQ(jelly->GetScoreData().Team, 4);
      gm->SetState(GameState::GAME);
    }
    Destroy(jelly->GetGameObject());
    Frames(1);
  }
}

TEST_F(JellyContactTest, CubesSwallowedOnThePlateAfterADeliveryWaitForTheNextStart) {
  gm->GameStart();
  AIUnit* jelly = Computer(TeamType::BLUE, Vector3(20, 0, 0));
  Feed(jelly, 1);
  Frames(1);
  const double entered = EnterPlate(jelly, TeamType::BLUE);
  ExpectPulses(Watch(jelly, 1.5, entered), {{0.5, 1}});
  // Fed after the pulses have run out and without leaving the plate, so no new contact starts a
  // delivery.
  Feed(jelly, 2);
  EXPECT_TRUE(Watch(jelly, 1.5, 0.0).empty());
  // A new start of play without a pause restarts nothing.
  gm->SetState(GameState::GAME);
  EXPECT_TRUE(Watch(jelly, 1.5, 0.0).empty());
  gm->SetState(GameState::GAME_HALF_TIME);
  gm->StartHalfTime(false);
  const double resumed = Time::GameTime();
  // Two cubes give a size of 2 / 3 + 1 = 1 in whole numbers, hence two single pulses.
  ExpectPulses(Watch(jelly, 1.5, resumed), {{0.5, 1}, {0.8, 1}});
}
TEST_F(JellyContactTest, ACubeDeliveredWhileStillFlyingInStaysDelivered) {
  gm->GameStart();
  AIUnit* jelly = Computer(TeamType::BLUE, Vector3(20, 0, 0));
  Feed(jelly, 1);
  Frames(1);
  const double entered = EnterPlate(jelly, TeamType::BLUE);
  ExpectPulses(Watch(jelly, 0.6, entered), {{0.5, 1}});
  // Swallowed 0.15 s before the second pulse, which hands it over mid-swallow.
  Seconds(entered + 0.65 - Time::GameTime());
  GameCube* late = LooseCube(stage, jelly->GetTransform()->Position() + Vector3(0, 2, 3.5f));
  PhysicsFrame();
  ASSERT_EQ(late->GetOwner(), jelly);
  ASSERT_EQ(late->GetCubeState(), CubeState::TWEEN_JELLY);
  Seconds(entered + 0.85 - Time::GameTime());
  ASSERT_EQ(late->GetCubeState(), CubeState::TWEEN_PLATE);
  // Reaches about 1.15 s after entry, past the 0.95 s at which the 0.3 s swallow would have ended.
  // If that flight were still running, its end would turn the cube back to IN_JELLY.
  Seconds(0.3);
  EXPECT_EQ(late->GetCubeState(), CubeState::TWEEN_PLATE);
  Seconds(2.0);
  EXPECT_EQ(late->GetCubeState(), CubeState::TEAM_PLATE);
}
}  // namespace
