/*
 * Plays a match in the test fixture with an Autopilot component added, then draws one frame
 * through the main camera into an offscreen GL target and reads the pixels back. The checks go
 * from the picture as a whole, with little sky and many draw calls, to the projected position of
 * the player's jelly.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/Autopilot.h"
#include "app/WindowedGame.h"
#include "common/MatchFixture.h"
#include "common/OffscreenGl.h"
#include "platform/render/Camera.h"
#include "presentation/CameraManager.h"

namespace {
using match_test::MatchTest;

constexpr int W = 320, H = 180;

class WindowedGameTest : public MatchTest {
 protected:
  void SetUp() override {
    MatchTest::SetUp();
    // A fatal failure inside Open only returns from Open; this wrapper makes SetUp stop too, and
    // gtest then skips the test body.
    ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  }
  void TearDown() override {
    MatchTest::TearDown();
    gl.Close();
  }
  ImageIO::Image Picture() {
    gl.renderer->Draw(engine->Scenes(), *CameraManager::Instance()->GetMainCamera(), gl.window->DrawableSize());
    return OffscreenGl::Read(W, H);
  }
  OffscreenGl gl;
};

TEST_F(WindowedGameTest, ThePlayCameraLooksDownOnTheArenaAroundThePlayersJelly) {
  StartScene();
  GameObject::Create("Autopilot")->AddComponent<Autopilot>();
  Seconds(6.0);
  ASSERT_EQ(gm->State(), GameState::GAME);
  const ImageIO::Image image = Picture();
  std::string error;
  // Kept beside the build for a look at what the window shows.
  ImageIO::WritePng(std::string(WOBBLE_BINARY_DIR) + "/windowed-game.png", image, error);
  int sky = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Blue must lead red by more than 40, so bright white (255, 255, 255) is not counted as sky.
      const uint8_t* p = image.At(x, y);
      if (p[2] > 200 && p[2] > p[0] + 40) ++sky;
    }
  EXPECT_LT(sky, W * H / 10) << "from above, the ground fills the picture";
  EXPECT_GT(gl.renderer->LastDrawCount(), 100) << "walls, cubes and jellies";
  // The player's jelly is straight below the camera's aim, in the middle of the picture.
  CameraManager* cams = CameraManager::Instance();
  const Vector3 s = cams->GetMainCamera()->WorldToScreenPoint(gm->GetPlayerUnit()->GetTransform()->Position());
  EXPECT_NEAR(s.x, W / 2.0f, 2.0f);
  EXPECT_NEAR(s.y, H / 2.0f, 2.0f);
}

}  // namespace
