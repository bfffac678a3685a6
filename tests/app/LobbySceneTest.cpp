#include <gtest/gtest.h>

#include <cmath>

#include "app/LobbyScene.h"
#include "common/LobbyFixture.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "presentation/CameraManager.h"

namespace {
using lobby_test::LobbyTest;

// The lobby camera sees nothing but the garden's floor, in every portrait shape a phone or a
// tablet has: each corner of the picture looks down onto the floor.
TEST_F(LobbyTest, TheFloorFillsTheLobbyCamerasView) {
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  Frames(10);
  Camera* camera = CameraManager::Instance()->GetMainCamera();
  ASSERT_NE(camera, nullptr);
  const Bounds floor = jelly->planeRender->WorldBounds();
  ASSERT_NEAR(floor.Max().y, 0.0f, 1e-4f);
  for (Vector2 size : {Vector2(1080, 2340), Vector2(480, 1040), Vector2(1080, 1920), Vector2(1536, 2048)}) {
    SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
    const Matrix4 inverse = glm::inverse(camera->ProjectionMatrix(size.x / size.y) * camera->ViewMatrix());
    for (Vector2 corner : {Vector2(-1, -1), Vector2(1, -1), Vector2(1, 1), Vector2(-1, 1)}) {
      auto unproject = [&](float z) {
        const Vector4 p = inverse * Vector4(corner, z, 1.0f);
        return Vector3(p) / p.w;
      };
      const Vector3 from = unproject(-1.0f), dir = glm::normalize(unproject(1.0f) - from);
      ASSERT_LT(dir.y, 0.0f) << "the corner " << corner.x << ", " << corner.y << " looks down";
      const Vector3 hit = from + dir * (-from.y / dir.y);
      EXPECT_LE(std::abs(hit.x), floor.Max().x) << corner.x << ", " << corner.y;
      EXPECT_LE(std::abs(hit.z), floor.Max().z) << corner.x << ", " << corner.y;
    }
  }
  // The jelly stands on the floor in the middle of the picture.
  const Vector3 seen = camera->WorldToScreenPoint(jelly->render->GetTransform()->Position());
  const Vector2 screen = camera->ScreenSize();
  EXPECT_NEAR(seen.x / screen.x, 0.5f, 0.05f);
  EXPECT_NEAR(jelly->render->WorldBounds().Min().y, 0.0f, 0.05f);
}
}  // namespace
