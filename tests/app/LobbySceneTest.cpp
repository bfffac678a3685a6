#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/LobbyScene.h"
#include "common/LobbyFixture.h"
#include "common/RunWobble.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/storage/SaveStore.h"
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

namespace {
// The game binary opened on the lobby: a player's taps switch the sound off, close the panel
// and start a match, and the option is in the save afterwards.
TEST(LobbySceneScriptTest, TheLobbysTapsReachTheSaveAndTheMatch) {
  platform_test::TempDir dir;
  std::ofstream(dir / "lobby.json") << R"([
    {"wait_for": "StartGame"},
    {"at": 1.5},
    {"tap": "ButtonSettingToggle"},
    {"wait_for": "ButtonSettingSound"},
    {"at": 2.0},
    {"tap": "ButtonSettingSound"},
    {"dump": "after-sound.json"},
    {"tap": "ButtonSettingToggle"},
    {"tap": "StartGame"},
    {"wait_for": "readyTutorialGroup/Next", "timeout": 10}
  ])";
  RunResult r = RunWobble("--scene Lobby --script lobby.json --seed 4 --data-dir '" + (dir / "data") + "'",
                          "ASAN_OPTIONS=detect_leaks=0", dir.Path());
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream dump(dir / "after-sound.json");
  const auto doc = nlohmann::json::parse(dump, nullptr, false);
  ASSERT_TRUE(doc.contains("widgets"));
  bool soundMark = false, hapticMark = false;
  for (const auto& w : doc["widgets"]) {
    const std::string path = w["path"];
    soundMark = soundMark || path.ends_with("settingSoundToggle");
    hapticMark = hapticMark || path.ends_with("settingHapticToggle");
  }
  EXPECT_FALSE(soundMark);
  EXPECT_TRUE(hapticMark);
  SaveStore store;
  ASSERT_TRUE(store.Open(dir / "data").Ok());
  EXPECT_EQ(store.GetRecord(SaveManager::OPTION_DATA_KEY).value()["_sounds"], false);
}
}  // namespace
