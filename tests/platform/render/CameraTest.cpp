/*
 * Checks a camera's mapping from world to pixels and the frustum planes used for culling. The
 * fixture gives one camera a fixed 1000 x 500 screen, so aspect 2 and a 60-degree vertical lens
 * give round expected numbers. World points go through WorldToScreenPoint and, where they lie
 * ahead, also through the projection and view matrices, and both routes must agree. A second
 * camera without a size of its own shows the fallback to the device's screen, which is shared
 * state set through Input.
 */
#include <gtest/gtest.h>

#include "common/EngineFixture.h"
#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"

namespace {
class CameraTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    camera = GameObject::Create("Camera")->AddComponent<Camera>();
    // 1000 x 500 pixels, looking along +z from the origin.
    camera->SetScreenSize(Vector2(1000.0f, 500.0f));
  }
  Camera* camera = nullptr;
};

TEST_F(CameraTest, WorldPointsLandOnTheScreenAsTheCameraLooks) {
  // A position and two turns away from zero make a missing or wrongly ordered part of the view
  // transform show up as a wrong pixel.
  camera->GetTransform()->SetPositionAndRotation(Vector3(5.0f, 10.0f, -20.0f), math::Euler(30.0f, 90.0f, 0.0f));
  Transform* t = camera->GetTransform();
  // Half the view's height at depth 1, about 0.577. At depth 10 the top edge is 5.77 up and, with
  // aspect 2, the right edge is 11.55 sideways.
  const float halfH = std::tan(glm::radians(30.0f));
  struct Case {
    const char* what;
    Vector3 local;  // in the camera's frame
    // Pixels counted from the lower left corner, so the top edge is y = 500; z is the signed depth
    // in world units, not a 0 to 1 depth. The lower left quarter lies at half of each half-extent:
    // (-0.5 * 0.5 + 0.5) * 1000 = 250.
    Vector3 screen;
  };
  const Case cases[] = {
      {"straight ahead", Vector3(0.0f, 0.0f, 40.0f), Vector3(500.0f, 250.0f, 40.0f)},
      {"right edge", Vector3(2.0f * halfH * 10.0f, 0.0f, 10.0f), Vector3(1000.0f, 250.0f, 10.0f)},
      {"top edge", Vector3(0.0f, halfH * 10.0f, 10.0f), Vector3(500.0f, 500.0f, 10.0f)},
      {"lower left quarter", Vector3(-halfH * 10.0f, -halfH * 5.0f, 10.0f), Vector3(250.0f, 125.0f, 10.0f)},
      {"behind", Vector3(0.0f, 0.0f, -5.0f), Vector3(500.0f, 250.0f, -5.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vector3 s = camera->WorldToScreenPoint(t->TransformPoint(c.local));
    EXPECT_NEAR(s.x, c.screen.x, 0.05f);
    EXPECT_NEAR(s.y, c.screen.y, 0.05f);
    EXPECT_NEAR(s.z, c.screen.z, 1e-3f);
    if (c.local.z <= 0.0f) continue;
    // The renderer's matrices put the point on the same pixel.
    const Vector4 clip =
        camera->ProjectionMatrix(camera->Aspect()) * camera->ViewMatrix() * Vector4(t->TransformPoint(c.local), 1.0f);
    // Dividing by w gives -1 to 1 across the view; the right edge gives 1, hence (0.5 + 0.5) *
    // 1000 = 1000.
    EXPECT_NEAR((clip.x / clip.w * 0.5f + 0.5f) * 1000.0f, c.screen.x, 0.05f);
    EXPECT_NEAR((clip.y / clip.w * 0.5f + 0.5f) * 500.0f, c.screen.y, 0.05f);
  }
}

TEST_F(CameraTest, TheScreenIsTheDevicesUnlessGiven) {
  Camera* plain = GameObject::Create("Plain")->AddComponent<Camera>();
  Input::SetScreenSize(Vector2(300.0f, 600.0f));
  EXPECT_EQ(plain->ScreenSize(), Vector2(300.0f, 600.0f));
  EXPECT_NEAR(plain->WorldToScreenPoint(Vector3(0.0f, 0.0f, 10.0f)).x, 150.0f, 1e-3f);
  EXPECT_EQ(camera->ScreenSize(), Vector2(1000.0f, 500.0f));
  // The size belongs to Input and not to this test's cameras, so the 300 x 600 is replaced before
  // the test ends.
  Input::SetScreenSize(Vector2(1242.0f, 2688.0f));
}

// Boxes of edge 2 at 100 units: the 60-degree view reaches 57.7 up and 115.5 sideways there.
TEST_F(CameraTest, FrustumPlanesKeepWhatTheLensSeesAndANarrowerLensDropsTheBorder) {
  struct Case {
    const char* what;
    Vector3 center;
    // Whether the box is kept by the 60-degree and by the 50-degree planes. At 100 units the
    // narrow lens reaches 46.6 up and 93.3 sideways, so a box centred at 52 up spans 51 to 53:
    // inside 57.7 but outside 46.6.
    bool in60, in50;
  };
  const Case cases[] = {
      {"centre", Vector3(0.0f, 0.0f, 100.0f), true, true},
      {"near the top border", Vector3(0.0f, 52.0f, 100.0f), true, false},
      {"just over the top", Vector3(0.0f, 60.5f, 100.0f), false, false},
      {"near the right border", Vector3(108.0f, 0.0f, 100.0f), true, false},
      {"straddling the right border", Vector3(116.0f, 0.0f, 100.0f), true, false},
      {"behind the camera", Vector3(0.0f, 0.0f, -10.0f), false, false},
      {"beyond the far plane", Vector3(0.0f, 0.0f, Camera::FAR_CLIP + 5.0f), false, false},
  };
  const FrustumPlanes wide = camera->CalculateFrustumPlanes();
  const FrustumPlanes narrow = camera->CalculateFrustumPlanes(50.0f);
  EXPECT_EQ(camera->FieldOfView(), 60.0f) << "asking for other planes leaves the lens alone";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second value is the full edge length. The box at 116 therefore starts at 115, inside the
    // 115.5 border, and a partly visible box must be kept.
    const Bounds box{c.center, Vector3(2.0f)};
    EXPECT_EQ(TestPlanesAABB(wide, box), c.in60);
    EXPECT_EQ(TestPlanesAABB(narrow, box), c.in50);
  }
  // The planes turn and move with the camera.
  camera->GetTransform()->SetPositionAndRotation(Vector3(0.0f, 100.0f, 0.0f), math::Euler(90.0f, 0.0f, 0.0f));
  // The camera now looks straight down from 100 up. The origin lies on its axis, while the point
  // 100 along z is 45 degrees off it, beyond the 25-degree half angle.
  const FrustumPlanes down = camera->CalculateFrustumPlanes(50.0f);
  EXPECT_TRUE(TestPlanesAABB(down, Bounds{Vector3(0.0f), Vector3(2.0f)}));
  EXPECT_FALSE(TestPlanesAABB(down, Bounds{Vector3(0.0f, 0.0f, 100.0f), Vector3(2.0f)}));
}
}  // namespace
