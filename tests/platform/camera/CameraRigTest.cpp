/*
 * Checks that a CameraBrain places, turns and sets the lens of the rendering camera on its own
 * object from whichever virtual camera is live, at once or through a timed blend. The fixture
 * makes the rendering camera; the tests make virtual cameras, switch them on and off, run frames
 * and read the result back from the rendering camera. A change shows after a frame has run, so
 * Frames comes between an act and its check. The blend timings count sixty frames to the second,
 * and the first frame after a switch still shows weight 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/EngineFixture.h"
#include "platform/camera/CameraBrain.h"
#include "platform/camera/VirtualCamera.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"

namespace {
using Body = VirtualCamera::Body;
using Aim = VirtualCamera::Aim;

// The rendering camera with the brain, and virtual cameras made on demand.
class CameraRigTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    FreshBrain();
  }
  // A new rendering camera, whose brain has shown nothing yet.
  void FreshBrain() {
    // Null on the call from SetUp. Later calls remove the old camera at once, so two brains never
    // stand side by side.
    if (camera) DestroyImmediate(camera->GetGameObject());
    GameObject* obj = GameObject::Create("Main Camera");
    camera = obj->AddComponent<Camera>();
    brain = obj->AddComponent<CameraBrain>();
  }
  // A camera standing at `at` looking along +z, with a lens of `fov`.
  VirtualCamera* Standing(const std::string& name, Vector3 at, float fov = 60.0f, bool on = true) {
    GameObject* obj = GameObject::Create(name);
    // The active flag is set before the component is added, so a camera made with `on` false does
    // not count as switched on until a test does it. The priority tests depend on that order.
    obj->SetActive(on);
    obj->GetTransform()->SetPosition(at);
    auto* cam = obj->AddComponent<VirtualCamera>();
    cam->SetBody(Body::None);
    cam->SetAim(Aim::None);
    cam->SetFieldOfView(fov);
    return cam;
  }
  // No frame runs between the two calls, so the brain sees the finished switch and never a moment
  // without a live camera. `off` may be null, `on` may not.
  static void Switch(VirtualCamera* off, VirtualCamera* on) {
    if (off) off->GetGameObject()->SetActive(false);
    on->GetGameObject()->SetActive(true);
  }
  Vector3 Eye() const { return camera->GetTransform()->Position(); }
  Vector3 Forward() const { return camera->GetTransform()->Forward(); }

  // Both belong to the object made in FreshBrain and are replaced there, so a copy kept across
  // that call would dangle.
  Camera* camera = nullptr;
  CameraBrain* brain = nullptr;
};

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(CameraRigTest, BodiesPlaceAndAimsTurnTheRenderingCamera) {
  GameObject* target = GameObject::Create("Target");
  target->GetTransform()->SetPosition(Vector3(10.0f, 0.0f, 5.0f));
  GameObject* other = GameObject::Create("Other");
  other->GetTransform()->SetPosition(Vector3(-30.0f, 0.0f, 5.0f));
  const Vector3 own(1.0f, 2.0f, 3.0f);
  // With a cut a single frame is enough to show a camera's final place.
  brain->SetDefaultBlend({BlendStyle::Cut, 0.0f});
  // `eye` and `lookedAt` are world positions; the expected view direction is the normalised
  // difference of the two.
  struct Case {
    const char* what;
    Body body;
    Aim aim;
    float ownYaw, heading;
    Vector3 tracked;
    bool follows, looksAtOther;
    Vector3 eye, lookedAt;  // lookedAt unused without an aim
  };
  const Vector3 offset(0.0f, 20.0f, -10.0f);
  // The target stands at (10, 0, 5) and the offset is (0, 20, -10). Unturned, the eye is the plain
  // sum, (10, 20, -5). A yaw of 90 turns the offset to (-10, 20, 0), giving (0, 20, 5), whether it
  // comes from the camera's own yaw or from an orbit heading. Yaw 180 with heading 90 makes 270,
  // which turns it to (10, 20, 0) and gives (20, 20, 5).
  const Case cases[] = {
      {"follow offset", Body::FollowOffset, Aim::LookAt, 0, 0, {}, true, false, {10, 20, -5}, {10, 0, 5}},
      {"follow offset in a turned frame",
       Body::FollowOffset,
       Aim::LookAt,
       90,
       0,
       {},
       true,
       false,
       {0, 20, 5},
       {10, 0, 5}},
      {"follow offset ignores the heading",
       Body::FollowOffset,
       Aim::LookAt,
       0,
       90,
       {},
       true,
       false,
       {10, 20, -5},
       {10, 0, 5}},
      {"orbit a quarter turn", Body::Orbital, Aim::LookAt, 0, 90, {}, true, false, {0, 20, 5}, {10, 0, 5}},
      {"orbit adds to the frame's yaw", Body::Orbital, Aim::LookAt, 180, 90, {}, true, false, {20, 20, 5}, {10, 0, 5}},
      {"tracked-object offset",
       Body::FollowOffset,
       Aim::LookAt,
       0,
       0,
       {0, 4, 0},
       true,
       false,
       {10, 20, -5},
       {10, 4, 5}},
      {"aim at another target", Body::FollowOffset, Aim::LookAt, 0, 0, {}, true, true, {10, 20, -5}, {-30, 0, 5}},
      {"no body stands at its own place", Body::None, Aim::LookAt, 0, 0, {}, true, false, own, {10, 0, 5}},
      {"no follow target stands at its own place", Body::Orbital, Aim::LookAt, 0, 90, {}, false, false, own, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* obj = GameObject::Create(c.what);
    obj->GetTransform()->SetPositionAndRotation(own, math::Euler(0.0f, c.ownYaw, 0.0f));
    auto* cam = obj->AddComponent<VirtualCamera>();
    cam->SetFieldOfView(35.0f);
    cam->SetBody(c.body);
    cam->SetAim(c.aim);
    cam->SetFollowOffset(offset);
    cam->SetHeading(c.heading);
    cam->SetTrackedObjectOffset(c.tracked);
    if (c.follows) cam->SetFollow(target->GetTransform());
    // Without this call the aim falls back on the follow target, which most rows rely on.
    if (c.looksAtOther) cam->SetLookAt(other->GetTransform());
    Frames(1);
    EXPECT_EQ(brain->ActiveVirtualCamera(), cam);
    ExpectNear(Eye(), c.eye, 1e-4f);
    // With neither a follow nor a look-at target the aim has nothing to turn to, so the camera's
    // own rotation must come through.
    if (c.follows)
      ExpectNear(Forward(), glm::normalize(c.lookedAt - c.eye), 1e-4f);
    else
      ExpectNear(Forward(), obj->GetTransform()->Forward(), 1e-4f);
    EXPECT_FLOAT_EQ(camera->FieldOfView(), 35.0f);
    obj->SetActive(false);
  }

  // Without an aim the camera looks the way its own transform does, and it follows the target.
  VirtualCamera* fixed = Standing("Fixed", own);
  fixed->GetTransform()->SetRotation(math::Euler(60.0f, 180.0f, 0.0f));
  fixed->SetBody(Body::FollowOffset);
  fixed->SetFollowOffset(offset);
  fixed->SetFollow(target->GetTransform());
  Frames(1);
  // Just the yaw of 180 turns the offset, to (0, 20, 10); the pitch of 60 tilts the view but
  // leaves the height at 20.
  ExpectNear(Eye(), Vector3(10.0f, 20.0f, 15.0f), 1e-4f);
  ExpectNear(Forward(), fixed->GetTransform()->Forward(), 1e-5f);
  target->GetTransform()->SetPosition(Vector3(0.0f, 0.0f, 0.0f));
  Frames(1);
  ExpectNear(Eye(), Vector3(0.0f, 20.0f, 10.0f), 1e-4f);
}

TEST_F(CameraRigTest, TheLiveCameraIsTheHighestPriorityAndAmongEqualsTheLastSwitchedOn) {
  brain->SetDefaultBlend({BlendStyle::Cut, 0.0f});
  VirtualCamera* a = Standing("A", Vector3(1, 0, 0));
  VirtualCamera* b = Standing("B", Vector3(2, 0, 0));
  VirtualCamera* c = Standing("C", Vector3(3, 0, 0), 60.0f, false);
  struct Step {
    const char* what;
    std::function<void()> act;
    VirtualCamera* live;
  };
  // The steps build on one another, so their order matters: for instance `b` wins after `a` is
  // destroyed because `c` was switched off in the third step.
  const Step steps[] = {
      {"the last made of two", [] {}, b},
      {"one switched on later", [&] { c->GetGameObject()->SetActive(true); }, c},
      {"switched off, the previous one again", [&] { c->GetGameObject()->SetActive(false); }, b},
      {"the component switched on again", [&] { a->SetEnabled(false), a->SetEnabled(true); }, a},
      {"a higher priority wins", [&] { b->SetPriority(20); }, b},
      {"a lower priority loses to the later one", [&] { b->SetPriority(0); }, a},
      {"destroyed", [&] { DestroyImmediate(a->GetGameObject()); }, b},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    Frames(1);
    EXPECT_EQ(brain->ActiveVirtualCamera(), s.live);
    EXPECT_EQ(VirtualCamera::Live(), s.live);
    EXPECT_EQ(Eye(), s.live->GetTransform()->Position());
  }
  // With none live the camera stays where it was.
  b->GetGameObject()->SetActive(false);
  // Two frames, to show that the place is held and not just left over from the last update.
  Frames(2);
  EXPECT_EQ(brain->ActiveVirtualCamera(), nullptr);
  EXPECT_EQ(Eye(), Vector3(2, 0, 0));
}

// From A (x 0, lens 40) to B (x 100, lens 80) in one second.
TEST_F(CameraRigTest, EachBlendStyleMovesTheCameraAlongItsCurveAndEndsOnTheNewCamera) {
  struct Case {
    BlendStyle style;
    float weights[5];  // at 0, 0.25, 0.5, 0.75 and 1 s
  };
  // The weights follow from the time t: at 0.25 s EaseIn gives t² = 0.0625, EaseOut 1 - (1 - t)² =
  // 0.4375, and EaseInOut 2t² = 0.125, mirrored in the second half. A cut has full weight from its
  // first frame.
  const Case cases[] = {
      {BlendStyle::Linear, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
      {BlendStyle::EaseIn, {0.0f, 0.0625f, 0.25f, 0.5625f, 1.0f}},
      {BlendStyle::EaseOut, {0.0f, 0.4375f, 0.75f, 0.9375f, 1.0f}},
      {BlendStyle::EaseInOut, {0.0f, 0.125f, 0.5f, 0.875f, 1.0f}},
      {BlendStyle::Cut, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    // A brain that has already shown a camera would blend to the next A instead of cutting to it.
    FreshBrain();
    // The first camera is cut to, whatever the default blend.
    brain->SetDefaultBlend({c.style, 1.0f});
    VirtualCamera* a = Standing("A", Vector3(0.0f), 40.0f);
    Frames(1);
    ASSERT_EQ(Eye(), Vector3(0.0f));
    // Made switched off, so that A stays live until Switch.
    VirtualCamera* b = Standing("B", Vector3(100.0f, 0.0f, 0.0f), 80.0f, false);
    Switch(a, b);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      // One frame to take up the switch at weight 0, then 15 frames, a quarter of a second,
      // between samples.
      Frames(i == 0 ? 1 : 15);
      EXPECT_NEAR(Eye().x, 100.0f * c.weights[i], 0.05f);
      EXPECT_NEAR(camera->FieldOfView(), 40.0f + 40.0f * c.weights[i], 0.02f);
      EXPECT_EQ(brain->IsBlending(), c.weights[i] < 1.0f);
    }
    Frames(1);
    // Once the blend is over the new camera's values must arrive exactly, with no rounding from
    // the mix left.
    EXPECT_EQ(Eye(), Vector3(100.0f, 0.0f, 0.0f));
    EXPECT_EQ(camera->FieldOfView(), 80.0f);
    // The frame after Destroy clears both cameras away before the next style makes its own pair.
    Destroy(a->GetGameObject());
    Destroy(b->GetGameObject());
    Frames(1);
  }
}

TEST_F(CameraRigTest, ABlendFollowsTheMovingOutgoingCameraAndASwitchMidwayStartsWhereTheCameraIs) {
  GameObject* runner = GameObject::Create("Runner");
  VirtualCamera* a = Standing("A", Vector3(0.0f));
  a->SetBody(Body::FollowOffset);
  a->SetFollowOffset(Vector3(0.0f, 10.0f, 0.0f));
  a->SetFollow(runner->GetTransform());
  Frames(1);
  brain->SetDefaultBlend({BlendStyle::Linear, 1.0f});
  VirtualCamera* b = Standing("B", Vector3(0.0f, 10.0f, 100.0f), 60.0f, false);
  Switch(a, b);
  // The outgoing camera's target runs along x; the blend keeps up with it.
  for (int i = 0; i < 31; ++i) {
    // The runner moves before the frame, so the blend must read the outgoing camera anew although
    // its object is switched off.
    runner->GetTransform()->SetPosition(Vector3(static_cast<float>(i), 0.0f, 0.0f));
    Frames(1);
  }
  // The first of the 31 frames has weight 0, so the last has 30/60. A is then at x 30 above its
  // target and B at z 100, which makes (15, 10, 50).
  ExpectNear(Eye(), Vector3(30.0f * 0.5f, 10.0f, 50.0f), 0.05f);

  // Half way, a third camera: the new blend starts from the camera's place, without a jump,
  // and the first camera's target no longer moves it.
  const Vector3 midway = Eye();
  VirtualCamera* c = Standing("C", Vector3(-100.0f, 10.0f, 50.0f), 60.0f, false);
  Switch(b, c);
  Frames(1);
  // Weight 0 of the new blend must be the mixed place, not B's own.
  ExpectNear(Eye(), midway, 1e-4f);
  // A jump this large would show at once if the new blend still read A.
  runner->GetTransform()->SetPosition(Vector3(500.0f, 0.0f, 0.0f));
  Frames(30);
  // Thirty frames on, the weight is a half: x is (15 - 100) / 2 = -42.5.
  ExpectNear(Eye(), (midway + Vector3(-100.0f, 10.0f, 50.0f)) * 0.5f, 0.05f);
  // 61 frames after the blend's first one, just past its full second.
  Frames(31);
  EXPECT_FALSE(brain->IsBlending());
  EXPECT_EQ(Eye(), Vector3(-100.0f, 10.0f, 50.0f));
}

TEST_F(CameraRigTest, AGameTimeBlendWaitsForAFrozenClockAndARealTimeOneGoesOn) {
  for (bool realTime : {false, true}) {
    SCOPED_TRACE(realTime);
    FreshBrain();
    brain->SetIgnoreTimeScale(realTime);
    brain->SetDefaultBlend({BlendStyle::Linear, 1.0f});
    VirtualCamera* a = Standing("A", Vector3(0.0f));
    Frames(1);
    VirtualCamera* b = Standing("B", Vector3(100.0f, 0.0f, 0.0f), 60.0f, false);
    Switch(a, b);
    // Leaves the blend half way, at x 50, when the clock stops.
    Frames(31);
    Time::SetTimeScale(0.0f);
    Frames(30);
    // Thirty frozen frames are the missing half second for a real-time blend, which ends at 100; a
    // game-time one still stands at 50.
    EXPECT_NEAR(Eye().x, realTime ? 100.0f : 50.0f, 0.05f);
    // The scale is shared by the whole process, so it must be back at 1 for the rest of this round
    // and the next.
    Time::SetTimeScale(1.0f);
    Frames(30);
    EXPECT_EQ(Eye().x, 100.0f);
    Destroy(a->GetGameObject());
    Destroy(b->GetGameObject());
    Frames(1);
  }
}
}  // namespace
