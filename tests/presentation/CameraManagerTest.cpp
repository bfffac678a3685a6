#include <gtest/gtest.h>

#include <cmath>

#include "common/JellyFixture.h"
#include "platform/render/MeshRenderer.h"
#include "platform/time/Time.h"

namespace {
class CameraManagerTest : public JellyTest {
 protected:
  VirtualCamera* Cam(CameraType t) const { return cameras->GetVirtualCamera(t); }
  CameraBrain* Brain() const { return cameras->cameraBrain.Get(); }
  Vector3 Eye() const { return cameras->GetMainCamera()->GetTransform()->Position(); }
  Vector3 Target() const { return player->GetTransform()->Position(); }
  // The point a fraction `t` of the way from the camera to the player's jelly.
  Vector3 OnSightLine(float t) const { return Eye() + (Target() - Eye()) * t; }
  static float Alpha(GameCube* c) { return c->GetRenderer()->GetMaterial()->GetColor("_BaseColor").w; }
  static int Queue(GameCube* c) { return c->GetRenderer()->GetMaterial()->RenderQueue(); }
  bool Faded(GameCube* c) const {
    const auto& list = cameras->GetFadeCubes();
    return std::find(list.begin(), list.end(), Ref<GameCube>(c)) != list.end();
  }
  // Long enough for a fade pass to see a change and its 0.3 s tween to end.
  void PassAndTween() { Seconds(0.65); }
};

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// The match flow's switches: the lobby camera at the ready screen, the play camera in 0.5 s
// when play starts, the ending camera in 1 s when a match is won; asking for the camera that is
// live already changes nothing, not even the blend.
TEST_F(CameraManagerTest, TheMatchFlowsSwitchesBlendAlongTheirTimelines) {
  EXPECT_EQ(cameras->GetCurrentType(), CameraType::LOBBY);
  EXPECT_EQ(Brain()->ActiveVirtualCamera(), Cam(CameraType::LOBBY));
  const CameraBlendDefinition odd{BlendStyle::Linear, 7.0f};
  Brain()->SetDefaultBlend(odd);
  cameras->ActionCamChange(CameraType::LOBBY, 0.2f, BlendStyle::EaseIn);
  Frames(1);
  EXPECT_EQ(Brain()->DefaultBlend().style, odd.style);
  EXPECT_EQ(Brain()->DefaultBlend().time, odd.time);
  EXPECT_FALSE(Brain()->IsBlending());
  ExpectNear(Eye(), Target() + Vector3(0.0f, CameraTemplates::LOBBY_HEIGHT, -CameraTemplates::LOBBY_BACK), 1e-3f);

  struct Switch {
    const char* what;
    std::function<void()> act;
    CameraType to;
    float seconds;
  };
  const Switch switches[] = {
      {"play starts", [&] { gm->GameStart(); }, CameraType::PLAY_GAME, 0.5f},
      {"a won match ends",
       [&] {
         GameCube* cube = LooseCube(stage, Vector3(30.0f, 1.0f, 30.0f));
         gm->AddTeamCube(cube, TeamType::BLUE);
         gm->GameEnd();
       },
       CameraType::END_GAME, 1.0f},
  };
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.what);
    VirtualCamera* from = cameras->GetCurrentVirtualCamera();
    s.act();
    EXPECT_EQ(cameras->GetCurrentType(), s.to);
    VirtualCamera* to = Cam(s.to);
    for (CameraType t : {CameraType::LOBBY, CameraType::PLAY_GAME, CameraType::END_GAME})
      EXPECT_EQ(Cam(t)->GetGameObject()->ActiveSelf(), t == s.to);
    EXPECT_EQ(Brain()->DefaultBlend().style, BlendStyle::EaseOut);
    EXPECT_EQ(Brain()->DefaultBlend().time, s.seconds);
    // Ease-out: three quarters of the way at half the time; both cameras go on following.
    const int total = static_cast<int>(std::lround(s.seconds * 60.0f));
    const struct {
      int frame;
      float weight;
    } samples[] = {{0, 0.0f}, {total / 2, 0.75f}, {total, 1.0f}};
    int at = -1;
    for (const auto& sample : samples) {
      SCOPED_TRACE(sample.frame);
      Frames(sample.frame - at);
      at = sample.frame;
      const CameraState want = CameraState::Lerp(from->State(), to->State(), sample.weight);
      ExpectNear(Eye(), want.position, 0.02f);
      EXPECT_NEAR(glm::dot(cameras->GetMainCamera()->GetTransform()->Forward(), want.rotation * Vector3(0, 0, 1)), 1.0f,
                  1e-4f);
    }
    EXPECT_EQ(Brain()->ActiveVirtualCamera(), to);
    EXPECT_FALSE(Brain()->IsBlending());
  }
  // The ending camera looks down on the winning plate.
  const Vector3 plate = stage->GetBluePlate()->GetTransform()->Position();
  const Vector3 look = glm::normalize(plate - Eye());
  EXPECT_NEAR(glm::dot(cameras->GetMainCamera()->GetTransform()->Forward(), look), 1.0f, 1e-4f);
  EXPECT_GT(Eye().y, plate.y + 40.0f);
}

// Field-of-view changes and ping-pongs on the play camera (60 after placement), step by step.
TEST_F(CameraManagerTest, FieldOfViewChangesAndPingPongsFollowTheirTimelines) {
  VirtualCamera* play = Cam(CameraType::PLAY_GAME);
  VirtualCamera* lobby = Cam(CameraType::LOBBY);
  ASSERT_EQ(play->FieldOfView(), 60.0f);
  struct Step {
    const char* what;
    std::function<void()> act;
    float now;    // right after the call
    double wait;  // then this long
    float then;   // and then
  };
  const Step steps[] = {
      {"a tween, half way on the default ease", [&] { cameras->CameraFOVChange(CameraType::PLAY_GAME, 90, 1); }, 60,
       0.5, 82.5f},
      {"the tween ends", [] {}, 82.5f, 0.55, 90},
      {"an immediate change stops a running tween",
       [&] {
         cameras->CameraFOVChange(CameraType::PLAY_GAME, 40, 1);
         Seconds(0.5);
         cameras->CameraFOVChange(CameraType::PLAY_GAME, 70, 0);
       },
       70, 1.0, 70},
      {"a ping-pong half way out on OutCirc", [&] { cameras->CameraFOVPingPong(CameraType::PLAY_GAME, 100, 1); }, 70,
       0.25, 70 + 30 * std::sqrt(0.75f)},
      {"the ping-pong turns at its middle", [] {}, 70 + 30 * std::sqrt(0.75f), 0.25, 100},
      {"and comes back", [] {}, 100, 0.55, 70},
      {"a change cutting a ping-pong short starts from where it began",
       [&] {
         cameras->CameraFOVPingPong(CameraType::PLAY_GAME, 20, 1);
         Seconds(0.3);
         cameras->CameraFOVChange(CameraType::PLAY_GAME, 50, 1);
       },
       70, 1.05, 50},
      {"after a finished ping-pong a change starts from the lens as it is",
       [&] {
         cameras->CameraFOVPingPong(CameraType::PLAY_GAME, 80, 0.2f);
         Seconds(0.3);
         cameras->CameraFOVChange(CameraType::PLAY_GAME, 45, 0);
         cameras->CameraFOVChange(CameraType::PLAY_GAME, 55, 1);
       },
       45, 1.05, 55},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_NEAR(play->FieldOfView(), s.now, 0.05f);
    Seconds(s.wait);
    EXPECT_NEAR(play->FieldOfView(), s.then, 0.05f);
  }
  // Each camera's ping-pong comes back to that camera's own lens.
  cameras->CameraFOVChange(CameraType::LOBBY, 30, 0);
  cameras->CameraFOVPingPong(CameraType::LOBBY, 40, 1);
  cameras->CameraFOVPingPong(CameraType::PLAY_GAME, 90, 1);
  Seconds(0.25);
  cameras->CameraFOVChange(CameraType::LOBBY, 35, 1);
  EXPECT_EQ(lobby->FieldOfView(), 30.0f);
  Seconds(1.05);
  EXPECT_EQ(lobby->FieldOfView(), 35.0f);
  EXPECT_EQ(play->FieldOfView(), 55.0f);
  // The lens of the live camera is the one that renders.
  EXPECT_EQ(cameras->GetMainCamera()->FieldOfView(), 35.0f);
}

// The ending shot: from 70 degrees round to 360 in 3 s, close in at the start and back on the
// play camera's offset at the end, aimed above the jelly by twice its scale.
TEST_F(CameraManagerTest, TheEndingShotCirclesTheJellyOnceAndEndsOnThePlayOffset) {
  gm->GameStart();
  Seconds(1.0);
  VirtualCamera* end = Cam(CameraType::END_GAME);
  const Vector3 g = Cam(CameraType::PLAY_GAME)->FollowOffset();
  cameras->ActionEndingCam();
  EXPECT_EQ(cameras->GetCurrentType(), CameraType::END_GAME);
  EXPECT_EQ(Brain()->DefaultBlend().time, 0.5f);
  EXPECT_EQ(end->Heading(), 70.0f);
  ExpectNear(end->FollowOffset(), Vector3(g.x, g.y, g.z * 0.5f), 1e-4f);
  ExpectNear(end->TrackedObjectOffset(), Vector3(0.0f, 2.0f * player->GetScale(), 0.0f), 1e-5f);

  // InOutCubic: half the turn at half the time.
  Seconds(1.5);
  EXPECT_NEAR(end->Heading(), 215.0f, 1.0f);
  const Vector3 away = Eye() - Target();
  const float bearing = glm::degrees(std::atan2(away.x, away.z));
  EXPECT_NEAR(std::remainder(bearing - (215.0f + 180.0f), 360.0f), 0.0f, 3.0f) << "the far side of the turn";
  const Vector3 aim = Target() + end->TrackedObjectOffset();
  EXPECT_NEAR(glm::dot(cameras->GetMainCamera()->GetTransform()->Forward(), glm::normalize(aim - Eye())), 1.0f, 1e-4f);

  Seconds(1.6);
  EXPECT_EQ(end->Heading(), 360.0f);
  ExpectNear(end->FollowOffset(), g, 1e-3f);
  ExpectNear(Eye(), Target() + g, 1e-2f);
}

// What stands between the camera and the player's jelly fades to 0.2 in front of the opaque
// cubes, once, and comes back when it no longer does; what the jelly carries, lies beside the
// line of sight or beyond the jelly stays as it is.
TEST_F(CameraManagerTest, CubesAndWallsInTheWayFadeOnceAndComeBack) {
  Frames(2);
  GameCube* blocking = LooseCube(stage, OnSightLine(0.5f));
  GameCube* second = LooseCube(stage, OnSightLine(0.3f));
  GameCube* beside = LooseCube(stage, OnSightLine(0.5f) + Vector3(8.0f, 0.0f, 0.0f));
  const int lyingQueue = Queue(beside);
  PassAndTween();
  for (GameCube* c : {blocking, second}) {
    EXPECT_TRUE(Faded(c));
    EXPECT_FLOAT_EQ(Alpha(c), CameraManager::FADE_ALPHA);
    EXPECT_EQ(Queue(c), CameraManager::FADE_RENDER_QUEUE);
  }
  EXPECT_FALSE(Faded(beside));
  EXPECT_EQ(Alpha(beside), 1.0f);
  EXPECT_EQ(Queue(beside), lyingQueue);

  // Still in the way: not faded again (a new fade would take the alpha back to 0.2).
  blocking->GetRenderer()->GetMaterial()->SetColor("_BaseColor", Color(1.0f, 1.0f, 1.0f, 0.5f));
  Seconds(1.0);
  EXPECT_EQ(Alpha(blocking), 0.5f);
  EXPECT_EQ(Queue(blocking), CameraManager::FADE_RENDER_QUEUE);

  // Out of the way while the other stays: it alone comes back, to its own queue.
  blocking->GetTransform()->SetPosition(OnSightLine(0.5f) + Vector3(0.0f, 0.0f, 30.0f));
  PassAndTween();
  EXPECT_FALSE(Faded(blocking));
  EXPECT_EQ(Alpha(blocking), 1.0f);
  EXPECT_EQ(Queue(blocking), blocking->GetRenderQueue());
  EXPECT_TRUE(Faded(second));
  EXPECT_FLOAT_EQ(Alpha(second), CameraManager::FADE_ALPHA);

  // Nothing in the way at all: everything comes back.
  second->GetTransform()->SetPosition(OnSightLine(0.3f) + Vector3(0.0f, 0.0f, 30.0f));
  PassAndTween();
  EXPECT_TRUE(cameras->GetFadeCubes().empty());
  EXPECT_EQ(Alpha(second), 1.0f);
  EXPECT_EQ(Queue(second), second->GetRenderQueue());

  // A carried cube held on the line of sight is never faded.
  GameCube* carried = Feed(player, 1)[0];
  for (int i = 0; i < 40; ++i) {
    carried->GetTransform()->SetPosition(OnSightLine(0.7f));
    Frames(1);
  }
  EXPECT_FALSE(Faded(carried));
  EXPECT_EQ(Alpha(carried), 1.0f);
  EXPECT_EQ(Queue(carried), GameCube::QUEUE_IN_JELLY);
  player->RemoveCube(carried);
  DestroyImmediate(carried->GetGameObject());

  // A border wall block between a camera behind it and the jelly.
  GameCube* wall = nullptr;
  for (const Ref<GameCube>& w : stage->GetWallCubes())
    if (w && glm::length(w->GetTransform()->Position() - Vector3(0.0f, 10.0f, -60.0f)) < 1.0f) wall = w.Get();
  ASSERT_NE(wall, nullptr);
  ASSERT_EQ(Target(), Vector3(0.0f, 0.0f, -18.0f));
  Cam(CameraType::LOBBY)->SetFollowOffset(Vector3(0.0f, 30.0f, -60.0f));
  PassAndTween();
  EXPECT_TRUE(Faded(wall));
  EXPECT_FLOAT_EQ(Alpha(wall), CameraManager::FADE_ALPHA);
  EXPECT_EQ(Queue(wall), CameraManager::FADE_RENDER_QUEUE);

  // Level with the jelly: a cube beyond it on the same line stays solid.
  Cam(CameraType::LOBBY)->SetFollowOffset(Vector3(0.0f, 0.0f, -25.0f));
  Frames(1);
  GameCube* near = LooseCube(stage, OnSightLine(0.5f));
  GameCube* beyond = LooseCube(stage, OnSightLine(1.5f));
  PassAndTween();
  EXPECT_EQ(Alpha(wall), 1.0f);
  EXPECT_EQ(Queue(wall), wall->GetRenderQueue());
  EXPECT_TRUE(Faded(near));
  EXPECT_FALSE(Faded(beyond));
  EXPECT_EQ(Alpha(beyond), 1.0f);
}
}  // namespace
