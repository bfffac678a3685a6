#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/Autopilot.h"
#include "app/WindowedGame.h"
#include "common/MatchFixture.h"
#include "platform/CameraRig.h"
#include "platform/ImageIO.h"
#include "platform/Renderer.h"
#include "platform/Window.h"
#include "presentation/CameraManager.h"

namespace {
using match_test::MatchTest;

constexpr int W = 320, H = 180;

class WindowedGameTest : public MatchTest {
 protected:
  void SetUp() override {
    MatchTest::SetUp();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    window = Window::Open("test", W, H, &error);
    ASSERT_TRUE(window) << error;
    renderer = Renderer::Create(&error);
    ASSERT_TRUE(renderer) << error;
  }
  void TearDown() override {
    renderer.reset();
    MatchTest::TearDown();
    window.reset();
  }
  ImageIO::Image Picture() {
    PlaceMainCamera(window->Size());
    renderer->Draw(engine->Scenes(), *CameraManager::Instance()->GetMainCamera(), window->DrawableSize());
    ImageIO::Image image(W, H);
    // GL reads rows bottom first; the picture keeps them top first.
    for (int y = 0; y < H; ++y) glReadPixels(0, H - 1 - y, W, 1, GL_RGBA, GL_UNSIGNED_BYTE, image.At(0, y));
    return image;
  }
  std::unique_ptr<Window> window;
  std::unique_ptr<Renderer> renderer;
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
      const uint8_t* p = image.At(x, y);
      if (p[2] > 200 && p[2] > p[0] + 40) ++sky;
    }
  EXPECT_LT(sky, W * H / 10) << "from above, the ground fills the picture";
  EXPECT_GT(renderer->LastDrawCount(), 100) << "walls, cubes and jellies";
  // The player's jelly is straight below the camera's aim, in the middle of the picture.
  CameraManager* cams = CameraManager::Instance();
  const Vector3 s = cams->GetMainCamera()->WorldToScreenPoint(gm->GetPlayerUnit()->GetTransform()->Position());
  EXPECT_NEAR(s.x, W / 2.0f, 2.0f);
  EXPECT_NEAR(s.y, H / 2.0f, 2.0f);
}

}  // namespace
