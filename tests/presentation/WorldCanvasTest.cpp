#include <gtest/gtest.h>

#include <cmath>

#include "common/JellyFixture.h"
#include "presentation/WorldCanvas.h"

namespace {
class WorldCanvasTest : public JellyTest {};

// A label made after the rig, as the computer jellies' name labels are, faces the camera the
// brain has just placed: tilted about X toward it, never turned sideways.
TEST_F(WorldCanvasTest, ALabelTiltsTowardTheCameraAboutItsXAxisOnly) {
  GameObject* label = GameObject::Create("Name");
  label->AddComponent<WorldCanvas>();
  const Vector3 spots[] = {Vector3(0, 2, -18), Vector3(30, 5, 20), Vector3(-40, 0, -50)};
  for (const Vector3& at : spots) {
    SCOPED_TRACE(at.x);
    label->GetTransform()->SetPosition(at);
    label->GetTransform()->SetRotation(math::Euler(0, 45, 10));
    Frames(1);
    const Vector3 eye = cameras->GetMainCamera()->GetTransform()->Position();
    const Vector3 look = glm::normalize(at - eye);
    const Vector3 forward = label->GetTransform()->Forward();
    // Forward keeps to the y-z plane, dipping as steeply as the look from the camera.
    EXPECT_NEAR(forward.x, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.y, look.y, 1e-4f);
    EXPECT_GT(forward.z, 0.0f);
    EXPECT_NEAR(label->GetTransform()->Right().y, 0.0f, 1e-5f);
  }
  // Without the rig it is left alone.
  DestroyImmediate(cameras->GetGameObject());
  label->GetTransform()->SetRotation(math::Euler(0, 45, 10));
  Frames(1);
  EXPECT_NEAR(std::abs(glm::dot(label->GetTransform()->Rotation(), math::Euler(0, 45, 10))), 1.0f, 1e-6f);
}
}  // namespace
