/*
 * Takes the player through swallowing, freezing under a large load, being smashed, the magnet,
 * camera and shadow growth, and the saved skin. Cubes are added in bulk through Feed, or singly
 * through SwallowOne, which needs the trigger and a physics step. The checks then read the cubes'
 * own body and collider flags to tell whether physics moves them. The combo and magnet tests wait
 * relative to a recorded game time, so time spent in helpers does not shift their limits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "arena/TeamPlate.h"
#include "common/JellyFixture.h"
#include "core/SaveManager.h"
#include "platform/physics/Collider.h"
#include "platform/render/MeshRenderer.h"
#include "platform/time/Time.h"

namespace {
using CubeState = GameCube::CubeState;

class PlayerUnitTest : public JellyTest {
 protected:
  // A loose cube put into the player's trigger, swallowed in the next physics step.
  GameCube* SwallowOne() {
    // The offset grows with the body's scale, so the same helper serves a small jelly and one
    // carrying 201 cubes.
    const float s = player->GetScale();
    GameCube* cube = LooseCube(stage, player->GetTransform()->Position() + Vector3(0.0f, s, s + 0.5f));
    PhysicsFrame();
    EXPECT_EQ(cube->GetOwner(), player);
    return cube;
  }
  // Frozen and Thawed are not opposites: a cube with only one flag switched is neither, so a count
  // equal to the whole load proves none was left half changed.
  static bool Frozen(GameCube* c) { return c->GetRigidbody()->IsKinematic() && !c->GetCollider()->Enabled(); }
  static bool Thawed(GameCube* c) { return !c->GetRigidbody()->IsKinematic() && c->GetCollider()->Enabled(); }
  int CountCarried(bool (*pred)(GameCube*)) const {
    int n = 0;
    for (GameCube* c : player->GetCubes()) n += pred(c) ? 1 : 0;
    return n;
  }
  static std::vector<GameCube*> Group(StageSetting* stage, std::initializer_list<Vector3> at) {
    std::vector<GameCube*> cubes;
    for (Vector3 p : at) cubes.push_back(LooseCube(stage, p));
    // Links every pair both ways. Each cube is also handed to itself, yet a pair is expected to
    // report a chain size of 1, the partner alone.
    for (GameCube* a : cubes)
      for (GameCube* b : cubes) a->AddKinematicChainCube(b);
    return cubes;
  }
};

TEST_F(PlayerUnitTest, SwallowsLessThanASecondApartCountUpOneComboText) {
  gm->GameStart();
  const double start = Time::GameTime();
  struct Row {
    double at;
    const char* text;
  };
  // Each swallow restarts the one second window: the one at 0.9 s keeps it open until 1.9 s, so
  // the one at 2.0 s counts from +1 again.
  for (Row row : {Row{0.0, "+1"}, Row{0.5, "+2"}, Row{0.9, "+3"}, Row{2.0, "+1"}}) {
    SCOPED_TRACE(row.text);
    Seconds(start + row.at - Time::GameTime());
    if (row.at == 2.0) { EXPECT_FALSE(combo->GetGameObject()->ActiveSelf()); }  // over since 1.9 s
    SwallowOne();
    EXPECT_EQ(combo->GetText(), row.text);
    EXPECT_TRUE(combo->GetGameObject()->ActiveSelf());
    EXPECT_TRUE(player->ComboEnabled());
  }
  Seconds(1.05);
  EXPECT_FALSE(player->ComboEnabled());
  EXPECT_FALSE(combo->GetGameObject()->ActiveSelf());
  EXPECT_EQ(player->GetScoreData().Eat, 4);
}

TEST_F(PlayerUnitTest, TheTwoHundredAndSecondCubeFreezesTheCarriedCubesAndShrinkingThawsThem) {
  gm->GameStart();
  Feed(player, 201);
  Seconds(0.4);
  EXPECT_EQ(CountCarried(Thawed), 201);
  EXPECT_FALSE(player->CheckPerformanceLimit());
  GameCube* last = SwallowOne();
  EXPECT_NEAR(player->GetJellyRenderSize(), 18.008f, 1e-3f);
  EXPECT_TRUE(player->CheckPerformanceLimit());
  EXPECT_EQ(CountCarried(Frozen), 202);

  // Back to 201: every cube is simulated again.
  player->RemoveCube(last);
  // No frame runs between the call and the count, so RemoveCube and AddCube must switch all the
  // cubes themselves.
  EXPECT_EQ(CountCarried(Thawed), 201);
  player->AddCube(last);
  EXPECT_EQ(CountCarried(Frozen), 202);

  // A delivery pulse takes 68 of them; the rest thaw.
  player->GetTransform()->SetPosition(stage->GetBluePlate()->GetTransform()->Position() * Vector3(1, 0, 1));
  // Stops at the first drop in the count, so a single pulse is measured.
  ASSERT_TRUE(Until([this] { return player->GetCubes().size() < 202; }, 60));
  EXPECT_EQ(player->GetCubes().size(), 134u);
  EXPECT_EQ(CountCarried(Thawed), 134);
}

TEST_F(PlayerUnitTest, AFrozenPlayerThatIsSmashedDropsCubesThatCanLandAgain) {
  gm->GameStart();
  player->GetTransform()->SetPosition(Vector3(-20, 0, 0));
  std::vector<GameCube*> carried = Feed(player, 202);
  ASSERT_EQ(CountCarried(Frozen), 202);
  // Starts 35 units off in z to stay clear while it is fed, and is later put 10 units from the
  // player for the clash.
  AIUnit* enemy = Computer(TeamType::RED, Vector3(-30, 0, 35));
  Feed(enemy, 220);
  Seconds(0.4);
  enemy->GetTransform()->SetPosition(Vector3(-30, 0, 0));
  PhysicsFrame();
  ASSERT_TRUE(player->IsKnockback());
  ASSERT_EQ(player->GetCubes().size(), 101u);
  EXPECT_EQ(CountCarried(Thawed), 101);
  // Half of the 202 are lost; these are the first 101 in feeding order. To fall and land, a cube
  // needs a non-kinematic body, an enabled collider and gravity.
  for (int i = 0; i < 101; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Thawed(carried[i]));
    EXPECT_TRUE(carried[i]->GetRigidbody()->UseGravity());
  }
}

TEST_F(PlayerUnitTest, TheMagnetPullsLooseCubesWithinItsReachForFifteenSeconds) {
  gm->GameStart();
  player->GetTransform()->SetPosition(Vector3(0, 0, 0));
  Frames(2);
  // This distance is the magnet's radius only because the player stands at the origin.
  const float reach = glm::distance(player->magnetCircleTf->GetTransform()->Position(), Vector3(0.0f));
  ASSERT_GT(reach, 8.0f);
  // One cube of this group lies within reach, its partner beyond it.
  std::vector<GameCube*> near = Group(stage, {Vector3(reach - 2.0f, 1, 0), Vector3(reach + 4.0f, 1, 0)});
  // Far enough to stay out of reach while the body grows and punches.
  std::vector<GameCube*> far = Group(stage, {Vector3(0, 1, 2.0f * reach), Vector3(3, 1, 2.0f * reach)});
  Frames(4);
  EXPECT_TRUE(near[0]->GetRigidbody()->IsKinematic());
  EXPECT_FALSE(player->IsMagnet());
  EXPECT_FALSE(player->magnetEffect->ActiveSelf());

  player->ActiveMagnet();
  const double on = Time::GameTime();
  EXPECT_TRUE(player->magnetEffect->ActiveSelf());
  PhysicsFrame();
  // Reaching one cube must free its partner too, 4 units beyond the reach, and clear the links of
  // both.
  for (GameCube* c : near) {
    EXPECT_FALSE(c->GetRigidbody()->IsKinematic());
    EXPECT_TRUE(c->GetKinematicChainCubes().empty());
  }
  ASSERT_TRUE(Until([&] { return near[0]->GetOwner() == player; }, 90));
  // Nothing out of reach moves.
  Seconds(14.9 - (Time::GameTime() - on));
  // Checks at 14.9 s and 15.1 s after activation bracket the fifteen seconds, however long the
  // pull took.
  EXPECT_TRUE(player->IsMagnet());
  for (GameCube* c : far) {
    EXPECT_TRUE(c->GetRigidbody()->IsKinematic());
    EXPECT_EQ(c->GetKinematicChainCubes().size(), 1u);
    EXPECT_EQ(c->GetOwner(), nullptr);
  }
  Seconds(0.2);
  EXPECT_FALSE(player->IsMagnet());
  EXPECT_FALSE(player->magnetEffect->ActiveSelf());
  std::vector<GameCube*> late = Group(stage, {Vector3(-reach + 2.0f, 1, 0), Vector3(-reach - 4.0f, 1, 0)});
  Seconds(1.0);
  EXPECT_TRUE(late[0]->GetRigidbody()->IsKinematic());
  EXPECT_EQ(late[0]->GetKinematicChainCubes().size(), 1u);
}

TEST_F(PlayerUnitTest, TheCameraPullsBackAndTheShadowsReachFurtherAsTheJellyGrows) {
  // Placement sets the shadow range for a new match.
  EXPECT_FLOAT_EQ(PlayerUnit::ShadowDistance(), 150.0f);
  EXPECT_FLOAT_EQ(PlayerUnit::ShadowNearPlaneOffset(), 10.0f);
  gm->GameStart();
  VirtualCamera* play = cameras->GetVirtualCamera(CameraType::PLAY_GAME);
  const Vector3 o = CameraManager::PLAY_GAME_OFFSET;
  struct Row {
    int cubes;
    float k, shadow;
  };
  // The shadow range follows the camera factor as 300 * k - 150: 1.25 gives 225, 3 gives 750, and
  // 1 would give the 150 set at placement.
  for (Row row : {Row{0, 1.25f, 225.0f}, Row{16, 1.752f, 375.59f}, Row{302, 3.0f, 750.0f}}) {
    SCOPED_TRACE(row.cubes);
    Feed(player, row.cubes - static_cast<int>(player->GetCubes().size()));
    Seconds(0.6);
    Vector3 offset = play->FollowOffset();
    EXPECT_NEAR(offset.x, o.x, 1e-3f);
    EXPECT_NEAR(offset.y, row.k * o.y, 0.01f);
    EXPECT_NEAR(offset.z, row.k * o.z, 0.01f);
    EXPECT_NEAR(PlayerUnit::ShadowDistance(), row.shadow, 0.01f);
    EXPECT_NEAR(PlayerUnit::ShadowNearPlaneOffset(), row.shadow / 15.0f, 0.01f);
  }
}

TEST_F(PlayerUnitTest, ThePlayerWearsTheSavedSkinAndItsPartsRideTheBody) {
  LogCapture quiet;
  auto* save = GameObject::Create("SaveManager")->AddComponent<SaveManager>();
  Frames(1);
  const auto skins = LoadSkins();
  Transform* skinNode = player->GetRenderer()->GetTransform()->Find("Skin");
  ASSERT_NE(skinNode, nullptr);
  for (int id : {6, 3}) {
    SCOPED_TRACE(id);
    save->SetCurrentSkinID(id);
    gm->Restart();
    Frames(1);
    const JellySkin& skin = *skins[id - 1];
    ASSERT_EQ(skin.GetID(), id);
    MeshRenderer* body = player->GetRenderer();
    // Same name but a different object: the body must wear a material of its own, not the skin's.
    EXPECT_NE(body->SharedMaterial(), skin.GetMaterial());
    EXPECT_EQ(body->SharedMaterial()->Name(), skin.GetMaterial()->Name());
    // Parts left over from skin 6 would spoil this count for skin 3.
    ASSERT_EQ(skinNode->ChildCount(), static_cast<int>(skin.GetParts().size()));
    // Every frame each part sits where the wave puts it.
    for (int f = 0; f < 3; ++f) {
      Frames(1);
      for (int i = 0; i < skinNode->ChildCount(); ++i)
        EXPECT_EQ(skinNode->GetChild(i)->LocalPosition(), JellySkin::GetSkinPartsPosition(body, skin.GetParts()[i]));
    }
  }
}
}  // namespace
