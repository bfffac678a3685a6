/*
 * Draws two start-up screens off screen through GL and judges them by the colours of their pixels.
 * A test opens the GL surface, gives Input the same size, builds its widgets, steps the engine and
 * then calls Picture, which draws, reads back and saves the frame. The returned image goes to At
 * for single points and to CountInBox for areas.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/UiGlFixture.h"
#include "platform/assets/Assets.h"
#include "platform/device/AppInfo.h"
#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiRenderer.h"
#include "services/AirplaneManager.h"
#include "services/TidewellSplash.h"

namespace {
// The splash and the offline screen as drawn, 540 x 1170 like the gallery's pictures.
class StartupScreensTest : public UiGlTest {
 protected:
  static constexpr int W = 540, H = 1170;
  void SetUp() override {
    UiGlTest::SetUp();
    // The camera has to outlive scene loads, because Picture still draws with it after a test has
    // changed scenes.
    DontDestroyOnLoad(camera->GetGameObject());
  }
  void TearDown() override {
    // The override is process-wide: left set, it would keep later tests in the same process
    // offline.
    AppInfo::SetReachabilityOverride(std::nullopt);
    UiGlTest::TearDown();
  }
  ImageIO::Image Picture(const std::string& file) {
    gl.renderer->Draw(engine->Scenes(), *camera, Vector2(W, H));
    ImageIO::Image img = OffscreenGl::Read(W, H);
    std::string error;
    EXPECT_TRUE(ImageIO::WritePng(std::string(WOBBLE_BINARY_DIR) + "/" + file, img, error)) << error;
    return img;
  }
  // The pixel at a widget's centre, moved by `offset` canvas units.
  static glm::ivec3 At(const ImageIO::Image& img, const std::string& path, Vector2 offset = Vector2(0.0f)) {
    // A missing widget fails the expectation, then the canvas origin stands in for its centre, so
    // the test goes on without a null dereference.
    GameObject* go = Ui::Find(path);
    EXPECT_NE(go, nullptr) << path;
    const Vector2 units = (go ? go->GetComponent<RectTransform>()->CanvasRect().Center() : Vector2(0.0f)) + offset;
    const Vector2 px = Canvas::CanvasToScreen(units);
    // Screen y and image rows run in opposite directions: y 0 reads row 1169 and y 1169 reads row
    // 0. The clamp keeps an offset that leaves the screen on the nearest edge pixel.
    const int x = std::clamp(static_cast<int>(px.x), 0, W - 1),
              y = std::clamp(H - 1 - static_cast<int>(px.y), 0, H - 1);
    const uint8_t* p = img.At(x, y);
    return {p[0], p[1], p[2]};
  }
  // The box is half open: x1 and y1 are not counted. The predicate is a plain function pointer, so
  // a lambda passed here can't capture.
  static int CountInBox(const ImageIO::Image& img, int x0, int y0, int x1, int y1, bool (*pred)(const uint8_t*)) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += pred(img.At(x, y));
    return n;
  }
};

TEST_F(StartupScreensTest, TheSplashShowsItsWordMarkAndWaveOnWhite) {
  ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  Input::SetScreenSize(Vector2(W, H));
  engine->Scenes().Register("Lobby", [] {});
  engine->Scenes().SetBuildScenes({"Splash", "Lobby"});
  TidewellSplash::Create(1);
  UnscaledSeconds(1.2);  // the word mark fully in
  ImageIO::Image img = Picture("splash.png");
  // White all round, the dark letters and the blue wave in the middle.
  EXPECT_EQ(At(img, "Splash Canvas/Background", Vector2(-500, 1100)), glm::ivec3(255, 255, 255));
  // Only the middle third is searched, rows 390 to 779. The two tests can't count the same pixel:
  // dark needs blue below 150, the wave needs it above 200.
  const int dark = CountInBox(img, 0, H / 3, W, 2 * H / 3, [](const uint8_t* p) { return p[0] < 80 && p[2] < 150; });
  const int wave =
      CountInBox(img, 0, H / 3, W, 2 * H / 3, [](const uint8_t* p) { return p[2] > 200 && p[0] < 120 && p[1] > 100; });
  EXPECT_GT(dark, 2000);
  EXPECT_GT(wave, 800);
}

TEST_F(StartupScreensTest, TheOfflineScreenDimsTheGameUnderItsPanel) {
  ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  Input::SetScreenSize(Vector2(W, H));
  ASSERT_NE(Layouts::LoadText(R"({"name": "Game", "canvas": {}, "children": [
      {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "image": {"color": "#FFFFFF"}},
      {"name": "Band", "rect": {"anchorMin": [0, 0.8], "anchorMax": [1, 0.9], "size": [0, 0]}, "image": {"color": "#4F8BFF"}}]})",
                              "game.json"),
            nullptr);
  AirplaneManager* gate = GameObject::Create("AirplaneManager")->AddComponent<AirplaneManager>();
  Frames(1);
  AppInfo::SetReachabilityOverride(false);
  ASSERT_TRUE(gate->CheckNetworkReachability());
  Frames(1);
  ImageIO::Image img = Picture("offline.png");
  const glm::ivec3 dimmed = At(img, "Game/Back", Vector2(0, -1200));
  // The two bounds accept white dimmed to between roughly 16% and 55% of its 255.
  EXPECT_LT(dimmed.x, 140);  // the white game, dimmed
  EXPECT_GT(dimmed.x, 40);   // but still there
  EXPECT_EQ(At(img, "canvas/Panel", Vector2(-400, 0)), glm::ivec3(255, 255, 255));
  const glm::ivec3 retry = At(img, "retryButton", Vector2(-250, 0));
  EXPECT_NEAR(retry.x, 0x3D, 8);
  EXPECT_NEAR(retry.y, 0xCB, 8);
}
}  // namespace
