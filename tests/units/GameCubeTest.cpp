#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/ArenaFixture.h"
#include "core/Callback.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/time/Time.h"

namespace {
using CubeState = GameCube::CubeState;
using CubeType = GameCube::CubeType;

// A 5 x 5 maze: border walls only, no loose cubes of its own; the free inner cells span
// x and z from -30 to 30.
class GameCubeTest : public ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    stage = MakeArena(MazeOf(100.0f, 20.0f, 2.0f, 2.0f));
  }
  // Cubes lying in a row, linked into one spawn group as the arena links a shape.
  std::vector<GameCube*> Group(int count, Vector3 first) {
    std::vector<GameCube*> cubes;
    for (int i = 0; i < count; ++i) cubes.push_back(LooseCube(stage, first + Vector3(3.0f * i, 0.0f, 0.0f)));
    for (GameCube* a : cubes)
      for (GameCube* b : cubes) a->AddKinematicChainCube(b);
    return cubes;
  }
  static bool Simulated(GameCube* c) { return !c->GetRigidbody()->IsKinematic(); }

  StageSetting* stage = nullptr;
};

TEST_F(GameCubeTest, SizesScalesAndPalettes) {
  EXPECT_EQ(GameCube::GetSize(CubeType::CUBE), 2.0f);
  EXPECT_EQ(GameCube::GetSize(CubeType::WALL), 20.0f);
  EXPECT_EQ(GameCube::GetSize(static_cast<CubeType>(7)), 0.0f);

  const ColorGroup& palette = *stage->GetColorGroup();
  ASSERT_FALSE(stage->GetWallCubes().empty());
  GameCube* wall = stage->GetWallCubes().front().Get();
  EXPECT_EQ(wall->GetTransform()->LocalScale(), Vector3(10.0f));
  EXPECT_EQ(wall->GetGameObject()->Layer(), Layers::NameToLayer("Wall"));
  EXPECT_EQ(wall->GetGameObject()->Layer(), 11);
  EXPECT_TRUE(wall->GetRigidbody()->IsKinematic());
  EXPECT_FALSE(wall->IsInteractable());
  EXPECT_EQ(wall->GetRenderer()->SharedMaterial(), palette.WallMaterial());
  EXPECT_FALSE(Listed(stage, wall));

  GameCube* cube = LooseCube(stage, Vector3(0, 1, 0));
  EXPECT_EQ(cube->GetTransform()->LocalScale(), Vector3(1.0f));
  EXPECT_EQ(cube->GetGameObject()->Layer(), GameLayers::CUBE);
  EXPECT_TRUE(cube->GetRigidbody()->IsKinematic());
  EXPECT_TRUE(cube->IsInteractable());
  EXPECT_EQ(cube->GetCubeState(), CubeState::PLACE);
  EXPECT_EQ(cube->GetRenderQueue(), 3000);
  const auto& mats = palette.cubeMaterials;
  EXPECT_NE(std::find(mats.begin(), mats.end(), cube->GetRenderer()->SharedMaterial()), mats.end());

  // GROUND changes nothing; WALL and CUBE switch material and scale both ways.
  MaterialPtr before = cube->GetRenderer()->SharedMaterial();
  cube->SetColorGroup(&palette, ColorGroupType::GROUND);
  EXPECT_EQ(cube->GetRenderer()->SharedMaterial(), before);
  EXPECT_EQ(cube->GetTransform()->LocalScale(), Vector3(1.0f));
  cube->SetColorGroup(&palette, ColorGroupType::WALL);
  EXPECT_EQ(cube->GetTransform()->LocalScale(), Vector3(10.0f));
  EXPECT_EQ(cube->GetRenderer()->SharedMaterial(), palette.WallMaterial());
}

TEST_F(GameCubeTest, SwallowingOneCubeOfAGroupOfFiveReleasesTheOtherFour) {
  std::vector<GameCube*> group = Group(5, Vector3(-8, 1, 0));
  TestJelly* jelly = MakeJelly(TeamType::RED, Vector3(0, 0, 20));
  Steps(2);
  const int pendingBefore = engine->Scheduler().PendingCount();

  jelly->Swallow(group[0]);
  GameCube* eaten = group[0];
  EXPECT_EQ(eaten->GetCubeState(), CubeState::TWEEN_JELLY);
  EXPECT_FALSE(Listed(stage, eaten));
  EXPECT_TRUE(Simulated(eaten));
  EXPECT_FALSE(eaten->GetRigidbody()->UseGravity());
  EXPECT_TRUE(eaten->GetCollider()->Enabled());
  EXPECT_FALSE(eaten->GetRenderer()->CastShadows());
  EXPECT_EQ(eaten->GetRenderQueue(), 2000);
  EXPECT_EQ(eaten->GetRenderer()->GetMaterial()->RenderQueue(), 2000);
  // Four fall checks and the swallowed cube's freeze routine.
  EXPECT_EQ(engine->Scheduler().PendingCount(), pendingBefore + 5);
  for (int i = 1; i < 5; ++i) {
    EXPECT_TRUE(Simulated(group[i])) << i;
    EXPECT_EQ(group[i]->GetCubeState(), CubeState::PLACE);
    EXPECT_TRUE(Listed(stage, group[i]));
    EXPECT_TRUE(group[i]->GetKinematicChainCubes().empty());
  }
  Steps(1);
  for (int i = 1; i < 5; ++i) {
    // An impulse of 10 along (d.x, 1, d.z) on a body of mass 1: up at about 10, sideways at most 10.
    Vector3 v = group[i]->GetRigidbody()->Velocity();
    EXPECT_GT(v.y, 8.0f) << i;
    EXPECT_LE(std::hypot(v.x, v.z), 10.5f) << i;
  }

  // The group is released already: a second swallow only adds that cube's freeze routine.
  const int pendingMid = engine->Scheduler().PendingCount();
  jelly->Swallow(group[1]);
  EXPECT_EQ(engine->Scheduler().PendingCount(), pendingMid + 1);

  // The fall checks take out cubes that fell below the ground within a second; others stay.
  group[2]->GetTransform()->SetPosition(Vector3(-4, -40, 0));
  group[3]->GetTransform()->SetPosition(Vector3(0, -40, 0));
  Seconds(1.05);
  for (GameCube* fallen : {group[2], group[3]}) {
    EXPECT_EQ(fallen->GetCubeState(), CubeState::DEACTIVE);
    EXPECT_FALSE(fallen->IsInteractable());
    EXPECT_FALSE(fallen->GetGameObject()->ActiveSelf());
    EXPECT_FALSE(Listed(stage, fallen));
  }
  EXPECT_EQ(group[4]->GetCubeState(), CubeState::PLACE);
  EXPECT_TRUE(group[4]->GetGameObject()->ActiveSelf());
  EXPECT_TRUE(Listed(stage, group[4]));
}

TEST_F(GameCubeTest, TheLayerTableNamesTheGameLayersAndSetsWhatTouches) {
  const std::pair<int, const char*> names[] = {{8, "Ground"}, {9, "Jelly"},  {10, "Cube"},         {11, "Wall"},
                                               {12, "Temp"},  {13, "Plate"}, {14, "JellyTrigger"}, {15, "Effect"}};
  for (auto [layer, name] : names) EXPECT_EQ(Layers::NameToLayer(name), layer) << name;
  struct Pair {
    int a, b;
    bool touch;
  };
  using namespace GameLayers;
  for (Pair p :
       {Pair{CUBE, CUBE, true}, Pair{CUBE, WALL, true}, Pair{CUBE, GROUND, true}, Pair{CUBE, JELLY_TRIGGER, true},
        Pair{PLATE, JELLY_TRIGGER, true}, Pair{JELLY, JELLY_TRIGGER, true}, Pair{JELLY, WALL, true},
        Pair{JELLY, CUBE, false}, Pair{JELLY, JELLY, false}, Pair{PLATE, CUBE, false}, Pair{TEMP, WALL, false},
        Pair{TEMP, DEFAULT, false}, Pair{DEFAULT, CUBE, true}, Pair{DEFAULT, JELLY, true}}) {
    EXPECT_EQ(!Physics::GetIgnoreLayerCollision(p.a, p.b), p.touch) << p.a << "-" << p.b;
    EXPECT_EQ(!Physics::GetIgnoreLayerCollision(p.b, p.a), p.touch) << p.b << "-" << p.a;
  }
  for (int layer = 0; layer < 16; ++layer) EXPECT_TRUE(Physics::GetIgnoreLayerCollision(TEMP, layer)) << layer;
}

TEST_F(GameCubeTest, ALoneCubeIsNotReleasedAndAChainStopsAtReleasedCubes) {
  GameCube* lone = LooseCube(stage, Vector3(0, 1, 10));
  lone->AddKinematicChainCube(lone);  // a cube ignores itself
  EXPECT_TRUE(lone->GetKinematicChainCubes().empty());
  lone->KinematicChain();
  EXPECT_FALSE(lone->IsKinematicChain());
  EXPECT_TRUE(lone->GetRigidbody()->IsKinematic());
}

TEST_F(GameCubeTest, ComputerJellyCubesFreezeAfterOneSecondThePlayersDoNot) {
  GameManager* gm = MakeGameManager();
  TestJelly* player = MakeJelly(TeamType::BLUE, Vector3(-10, 0, 0));
  TestJelly* computer = MakeJelly(TeamType::RED, Vector3(10, 0, 0));
  gm->SetPlayerUnit(player);
  struct Case {
    TestJelly* jelly;
    bool frozen;
  };
  for (Case c : {Case{computer, true}, Case{player, false}}) {
    SCOPED_TRACE(c.frozen ? "computer" : "player");
    GameCube* cube = LooseCube(stage, c.jelly->GetTransform()->Position() + Vector3(0, 1, 0));
    c.jelly->Swallow(cube);
    EXPECT_FALSE(cube->GetRigidbody()->IsKinematic());
    Seconds(0.95);
    EXPECT_FALSE(cube->GetRigidbody()->IsKinematic());
    Seconds(0.1);
    EXPECT_EQ(cube->GetRigidbody()->IsKinematic(), c.frozen);
  }
}

// A released group hops, lands and tumbles; each cube falls asleep within about half a second of
// its last real motion, or of the last motion of the cubes it lies against (touching bodies sleep
// together), and stays a loose cube of the arena while it sleeps.
TEST_F(GameCubeTest, ReleasedCubesFallAsleepSoonAfterTheyComeToRest) {
  std::vector<GameCube*> group = Group(5, Vector3(-8, 1, 0));
  TestJelly* jelly = MakeJelly(TeamType::RED, Vector3(0, 0, 20));
  jelly->Swallow(group[0]);
  std::vector<double> lastMotion(group.size(), 0.0), asleepAt(group.size(), -1.0);
  for (int step = 0; step < 150; ++step) {
    Steps(1);
    for (size_t i = 1; i < group.size(); ++i) {
      Rigidbody* body = group[i]->GetRigidbody();
      if (body->IsSleeping()) {
        if (asleepAt[i] < 0.0) asleepAt[i] = Time::FixedTime();
        continue;
      }
      asleepAt[i] = -1.0;
      if (glm::length(body->Velocity()) > 1.0f || glm::length(body->AngularVelocity()) > 1.0f)
        lastMotion[i] = Time::FixedTime();
    }
  }
  for (size_t i = 1; i < group.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_GE(asleepAt[i], 0.0) << "never fell asleep";
    double settled = lastMotion[i];
    for (size_t j = 1; j < group.size(); ++j)
      if (asleepAt[j] == asleepAt[i]) settled = std::max(settled, lastMotion[j]);
    EXPECT_LT(asleepAt[i] - settled, 0.75);
    EXPECT_LT(group[i]->GetTransform()->Position().y, 2.0f) << "asleep on the ground, not in the air";
    EXPECT_EQ(group[i]->GetCubeState(), CubeState::PLACE);
    EXPECT_TRUE(Listed(stage, group[i]));
  }
}

// A loose cube asleep on the ground is woken and moved by what knocks into it: another cube
// thrown at it, or a kinematic body (as a jelly's) pushing through where it lies.
TEST_F(GameCubeTest, ASleepingLooseCubeKnockedByABodyWakesAndMoves) {
  struct Knock {
    const char* what;
    bool kinematic;
  };
  for (Knock knock : {Knock{"thrown cube", false}, Knock{"kinematic pusher", true}}) {
    SCOPED_TRACE(knock.what);
    GameCube* lying = LooseCube(stage, Vector3(0, 1, 0));
    lying->GetRigidbody()->SetIsKinematic(false);
    Steps(30);
    ASSERT_TRUE(lying->GetRigidbody()->IsSleeping());
    GameObject* other = nullptr;
    if (knock.kinematic) {
      other = Box("Pusher", Vector3(-6, 1.5f, 0), Vector3(3.0f), Body::Kinematic);
      for (int i = 0; i < 20; ++i) {
        other->GetTransform()->SetPosition(Vector3(-6.0f + 0.5f * static_cast<float>(i), 1.5f, 0));
        Steps(1);
      }
    } else {
      GameCube* thrown = LooseCube(stage, Vector3(-6, 1, 0));
      thrown->GetRigidbody()->SetIsKinematic(false);
      thrown->GetRigidbody()->SetVelocity(Vector3(15, 0, 0));
      other = thrown->GetGameObject();
      Steps(20);
    }
    EXPECT_GT(lying->GetTransform()->Position().x, 1.0f) << "pushed along";
    Destroy(other);
    Destroy(lying->GetGameObject());
    Steps(1);
  }
}

TEST_F(GameCubeTest, ADroppedCubeIsBackInPlaceCubesThreeQuartersOfASecondLater) {
  TestJelly* jelly = MakeJelly(TeamType::RED, Vector3(0, 0, 0));
  GameCube* cube = LooseCube(stage, Vector3(0, 1, 0));
  jelly->Swallow(cube);
  Steps(3);
  // The smashed jelly hands the cube back to the arena, then knocks it out.
  cube->GetTransform()->SetParent(stage->GetTransform(), true);
  cube->DropJelly();
  std::erase(jelly->cubes, cube);
  EXPECT_EQ(cube->GetCubeState(), CubeState::TWEEN_JELLY);
  EXPECT_EQ(cube->GetOwner(), jelly);
  EXPECT_FALSE(Listed(stage, cube));
  EXPECT_FALSE(cube->GetRigidbody()->IsKinematic());
  EXPECT_TRUE(cube->GetRigidbody()->UseGravity());
  EXPECT_TRUE(cube->GetRenderer()->CastShadows());
  EXPECT_EQ(cube->GetRenderQueue(), 3000);
  EXPECT_EQ(cube->GetRenderer()->GetMaterial()->RenderQueue(), 3000);
  Steps(1);
  Vector3 v = cube->GetRigidbody()->Velocity();
  EXPECT_NEAR(std::hypot(v.x, v.z), 40.0f, 3.0f);

  // The freeze routine of the swallow was stopped: the cube stays simulated.
  Seconds(0.7);
  EXPECT_FALSE(Listed(stage, cube));
  EXPECT_EQ(cube->GetOwner(), jelly);
  EXPECT_FALSE(cube->GetRigidbody()->IsKinematic());
  Seconds(0.06);
  EXPECT_EQ(cube->GetCubeState(), CubeState::PLACE);
  EXPECT_EQ(cube->GetOwner(), nullptr);
  EXPECT_FALSE(cube->GetRigidbody()->IsKinematic());
  EXPECT_TRUE(Listed(stage, cube));
  EXPECT_EQ(std::count(stage->GetPlaceCubes().begin(), stage->GetPlaceCubes().end(), cube), 1);

  // Knocked out of the arena after all, it is taken out of play like a released cube.
  cube->GetTransform()->SetPosition(Vector3(0, -40, 0));
  Seconds(1.05);
  EXPECT_EQ(cube->GetCubeState(), CubeState::DEACTIVE);
  EXPECT_FALSE(Listed(stage, cube));
}

// Loose cubes thrown at the border wall blocks (their faces at x, z = +-30) and the ground, at the
// step lengths of a slow and a fast phone: a smash scatters them at 40 u/s on top of the jelly's
// run, a chain release pulls harder at long steps. Just below the speed that starts the sweeps at
// the longest step, the step's motion alone must not carry a cube in either.
TEST_F(GameCubeTest, AFastCubeNeverEndsUpInsideOrBeyondAWallBlockOrTheGround) {
  struct Aim {
    const char* name;
    Vector3 dir;
    Vector3 target;  // a point on the face aimed at
  };
  const Aim aims[] = {
      {"wall head-on", {1.0f, 0.0f, 0.0f}, {30.0f, 3.0f, 0.0f}},
      {"wall at 45 degrees", {1.0f, 0.0f, 1.0f}, {30.0f, 3.0f, 0.0f}},
      {"wall-ground corner", {1.0f, -0.5f, 0.3f}, {30.0f, 1.0f, 0.0f}},
      {"wall corner of two blocks", {1.0f, -0.1f, 1.0f}, {29.0f, 2.0f, 29.0f}},
      {"ground straight down", {0.0f, -1.0f, 0.0f}, {-10.0f, 0.0f, 0.0f}},
      {"ground at 45 degrees", {1.0f, -1.0f, 0.4f}, {5.0f, 0.0f, 0.0f}},
      {"ground glancing", {1.0f, -0.3f, 0.0f}, {10.0f, 0.0f, 0.0f}},
  };
  const float steps[] = {0.033f, 0.1f};
  const float speeds[] = {9.5f, 40.0f, 120.0f};
  for (float step : steps) {
    Time::SetFixedDeltaTime(step);
    for (float speed : speeds)
      for (const Aim& aim : aims) {
        SCOPED_TRACE(testing::Message() << aim.name << ", " << speed << " u/s, step " << step);
        const Vector3 dir = math::Normalized(aim.dir);
        // Three steps of flight (and at least a few units) before the cube's face meets the target.
        const float run = std::max(5.0f, 3.0f * speed * step) + 1.0f;
        GameCube* cube = LooseCube(stage, aim.target - dir * run);
        Rigidbody* body = cube->GetRigidbody();
        body->SetIsKinematic(false);
        body->SetUseGravity(true);
        body->SetVelocity(dir * speed);
        Vector3 deepest(0.0f, 100.0f, 0.0f);
        float outmost = 0.0f;
        // In flight, then sliding until it rests (or four seconds have passed).
        for (int frame = 0; frame < static_cast<int>(4.0f / step); ++frame) {
          engine->Step(step);
          if (frame * step > 1.5f && glm::length(body->Velocity()) < 0.05f) break;
          const Vector3 p = cube->GetTransform()->Position();
          if (p.y < deepest.y) deepest = p;
          outmost = std::max({outmost, std::abs(p.x), std::abs(p.z)});
        }
        // The centre never passes a face: inside a block or the ground it would be pushed out of
        // the far side, or along the block, as easily as back.
        EXPECT_GT(deepest.y, 0.0f) << "at x " << deepest.x << " z " << deepest.z;
        EXPECT_LT(outmost, 30.0f);
        const Vector3 end = cube->GetTransform()->Position();
        // At rest it sinks a little at the long step, never deeper than an eighth of its edge.
        EXPECT_GT(end.y, 0.75f);
        EXPECT_LT(std::max(std::abs(end.x), std::abs(end.z)), 29.25f);
        DestroyImmediate(cube->GetGameObject());
      }
  }
}

// A released cube lying on top of a wall block (layer 11) for `hold` seconds, then moved away,
// left there, or left alone when the block leaves the physics world.
enum class After { MoveAway, Stay, WallGone };
struct StuckCase {
  double hold;
  After after;
  bool inPlay;
};

TEST_F(GameCubeTest, ACubeRestingOnALayer11BodyForTwoSecondsLeavesPlay) {
  GameCube* wall = stage->GetWallCubes().front().Get();
  ASSERT_EQ(wall->GetGameObject()->Layer(), 11);
  const Vector3 top = wall->GetTransform()->Position() + Vector3(0, 11, 0);
  for (StuckCase c : {StuckCase{1.9, After::MoveAway, true}, StuckCase{2.0, After::Stay, false},
                      StuckCase{1.0, After::WallGone, true}}) {
    SCOPED_TRACE(c.hold);
    GameCube* cube = LooseCube(stage, top);
    cube->GetRigidbody()->SetIsKinematic(false);
    ASSERT_TRUE(engine->RunUntil([&] { return cube->PendingContactErrors() == 1; }, 60));
    Seconds(c.hold);
    if (c.after == After::MoveAway) cube->GetTransform()->SetPosition(Vector3(0, 1, 0));
    if (c.after == After::WallGone) wall->GetCollider()->SetEnabled(false);
    if (c.after != After::Stay) Seconds(1.5);
    if (c.after == After::MoveAway) {
      EXPECT_EQ(cube->PendingContactErrors(), 0);
    }
    EXPECT_EQ(cube->GetGameObject()->ActiveSelf(), c.inPlay);
    EXPECT_EQ(cube->IsInteractable(), c.inPlay);
    EXPECT_EQ(Listed(stage, cube), c.inPlay);
    EXPECT_EQ(cube->GetCubeState(), c.inPlay ? CubeState::PLACE : CubeState::DEACTIVE);
    Destroy(cube->GetGameObject());
    Steps(1);
  }
}

TEST_F(GameCubeTest, OnlyLayer11ContactsOfLyingCubesStartTheTimer) {
  // Resting on the ground: no timer.
  GameCube* onGround = LooseCube(stage, Vector3(0, 1, 0));
  onGround->GetRigidbody()->SetIsKinematic(false);
  // On a wall but already swallowed: no timer either, and none is left once it is swallowed.
  const Vector3 top = stage->GetWallCubes().front()->GetTransform()->Position() + Vector3(0, 11, 0);
  GameCube* swallowed = LooseCube(stage, top);
  swallowed->GetRigidbody()->SetIsKinematic(false);
  ASSERT_TRUE(engine->RunUntil([&] { return swallowed->PendingContactErrors() == 1; }, 60));
  EXPECT_EQ(onGround->PendingContactErrors(), 0);
  TestJelly* jelly = MakeJelly(TeamType::RED, top);
  jelly->Swallow(swallowed);
  EXPECT_EQ(swallowed->PendingContactErrors(), 0);
  Seconds(2.5);
  EXPECT_TRUE(swallowed->GetGameObject()->ActiveSelf());
  EXPECT_EQ(swallowed->GetCubeState(), CubeState::TWEEN_JELLY);
  EXPECT_TRUE(onGround->GetGameObject()->ActiveSelf());
}

TEST_F(GameCubeTest, DeliveredCubeGoesKinematicWithoutColliderAndKeepsItsOwner) {
  GameManager* gm = MakeGameManager();
  GameObject* hub = GameObject::Create("Callback");
  auto* bus = hub->AddComponent<Callback>();
  int scoreEvents = 0;
  bus->SetListener(
      CallbackType::ON_CHANGE_TEAM_SCORE, [&] { ++scoreEvents; }, hub);
  // The hub hands cubes to the arena it instantiated: give it this one through "Map".
  Assets::RegisterFactory<Prefab>(
      "Map", [](std::string&) { return ArenaTemplates::MakeArenaTemplate(MazeOf(100.0f, 20.0f, 2.0f, 2.0f)); });
  gm->LoadStage(1);
  Frames(1);
  StageSetting* arena = gm->GetStageSetting();
  ASSERT_NE(arena, nullptr);
  TestJelly* jelly = MakeJelly(TeamType::BLUE, Vector3(0, 0, -20));
  GameCube* cube = LooseCube(arena, Vector3(0, 1, -20));
  jelly->Swallow(cube);
  cube->SetCubeState(CubeState::IN_JELLY);
  gm->AddTeamCube(cube, TeamType::BLUE);
  EXPECT_EQ(cube->GetCubeState(), CubeState::TWEEN_PLATE);
  EXPECT_TRUE(cube->GetRigidbody()->IsKinematic());
  EXPECT_FALSE(cube->GetCollider()->Enabled());
  EXPECT_EQ(cube->GetOwner(), jelly);
  EXPECT_TRUE(cube->GetTransform()->IsChildOf(arena->GetBluePlate()->GetTransform()));
  EXPECT_EQ(gm->GetTeamCubeCount(), std::make_pair(1, 0));
  EXPECT_EQ(scoreEvents, 1);
  // The freeze routine was stopped: still kinematic (not toggled) a second later, and landed.
  Seconds(1.6);
  EXPECT_TRUE(cube->GetRigidbody()->IsKinematic());
  EXPECT_EQ(cube->GetCubeState(), CubeState::TEAM_PLATE);
  EXPECT_EQ(cube->GetOwner(), jelly);
}

TEST_F(GameCubeTest, ADestroyedCubeLeavesTheListAndEndsItsTimers) {
  std::vector<GameCube*> group = Group(2, Vector3(0, 1, 0));
  TestJelly* jelly = MakeJelly(TeamType::RED, Vector3(0, 0, 20));
  jelly->Swallow(group[0]);
  GameCube* released = group[1];
  ASSERT_TRUE(Listed(stage, released));
  Steps(2);
  const int pending = engine->Scheduler().PendingCount();
  Destroy(released->GetGameObject());
  Frames(2);  // destroyed at the end of the first frame, its wait dropped in the next
  EXPECT_FALSE(Listed(stage, released));
  // Its fall check was cancelled and dropped at once, never resumed on a dead cube.
  EXPECT_EQ(engine->Scheduler().PendingCount(), pending - 1);
  Seconds(1.1);
}

// A loose cube destroyed with its arena can still be swallowed in that frame, before the
// destruction goes through: gone, it leaves the jelly's list too.
TEST_F(GameCubeTest, ACubeDestroyedAfterItsSwallowLeavesTheJellysList) {
  GameCube* cube = LooseCube(stage, Vector3(0, 1, 0));
  TestJelly* jelly = MakeJelly(TeamType::RED, Vector3(0, 0, 20));
  Destroy(cube->GetGameObject());
  jelly->Swallow(cube);
  Frames(2);
  EXPECT_EQ(std::find(jelly->cubes.begin(), jelly->cubes.end(), cube), jelly->cubes.end());
}
}  // namespace
