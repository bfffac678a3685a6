/*
 * Draws the loading screen over a white screen while its mask is partly closed, reads the frame
 * back and compares single pixels with the two expected colours. The engine is stepped until the
 * mask is small enough, then one frame is drawn. Sample points near the edge are derived from the
 * mask's measured size, so they do not depend on the exact step at which the loop stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/UiGlFixture.h"
#include "core/GameSceneManager.h"
#include "platform/assets/Assets.h"
#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiRenderer.h"

namespace {
// The loading screen drawn over a screen while its mask closes: a round view of the screen
// in the middle, the loading colour all around it.
class LoadingScreenTest : public UiGlTest {};

TEST_F(LoadingScreenTest, HalfClosedTheMaskShowsARoundViewInTheLoadingColour) {
  constexpr int W = 540, H = 1170;
  ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  Input::SetScreenSize(Vector2(W, H));
  engine->Scenes().Register("Next", [] {});
  ASSERT_NE(Layouts::LoadText(R"({"name": "Screen", "canvas": {}, "children": [
      {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "image": {"color": "#FFFFFF"}},
      {"name": "Title", "rect": {"size": [1000, 200]}, "text": {"text": "Wobble", "fontSize": 150, "color": "#2B3047"}}]})",
                              "screen.json"),
            nullptr);
  GameSceneManager* manager = GameSceneManager::Create();
  Frames(1);
  manager->LoadSceneAsync("Next");
  // OutQuad passes half the size at 0.29 of its time.
  while (manager->loadingMask->SizeDelta().x > 1600.0f) engine->Step();
  // Measured after the loop, since the last step may leave the mask somewhat below 1600.
  const float diameter = manager->loadingMask->SizeDelta().x;
  gl.renderer->Draw(engine->Scenes(), *camera, Vector2(W, H));
  ImageIO::Image img = OffscreenGl::Read(W, H);
  std::string error;
  EXPECT_TRUE(ImageIO::WritePng(std::string(WOBBLE_BINARY_DIR) + "/loading-half-closed.png", img, error)) << error;

  const Vector2 canvas = Canvas::ReferenceSizeFor(Vector2(W, H));
  const float ppu = H / canvas.y;
  // Turns an offset from the canvas centre, y up, into an image pixel. Image rows run downwards,
  // so y is mirrored: dy = 0 gives row 1169 - 585 = 584. The clamp keeps samples at the corners
  // inside the image.
  auto pixel = [&](float dx, float dy) {
    const int x = std::clamp(static_cast<int>((canvas.x / 2 + dx) * ppu), 0, W - 1);
    const int y = std::clamp(static_cast<int>(H - 1 - (canvas.y / 2 + dy) * ppu), 0, H - 1);
    const uint8_t* p = img.At(x, y);
    return glm::ivec3(p[0], p[1], p[2]);
  };
  const glm::ivec3 blue(0x4F, 0x8B, 0xFF), white(255, 255, 255);
  auto near = [](glm::ivec3 a, glm::ivec3 b) {
    return std::abs(a.x - b.x) <= 6 && std::abs(a.y - b.y) <= 6 && std::abs(a.z - b.z) <= 6;
  };
  const float r = diameter / 2;
  // Inside the circle the screen; outside it, to the corners, the cover without a seam.
  for (auto [dx, dy] : {std::pair{0.0f, 0.6f * r}, {0.6f * r, 0.0f}, {-0.5f * r, -0.5f * r}})
    EXPECT_TRUE(near(pixel(dx, dy), white)) << dx << "," << dy;
  // The diagonal points lie at 0.75 * 1.414 = 1.06 radii, just outside the circle although each
  // coordinate alone is within it. The diagonal point of the loop above is at 0.71 radii, inside.
  for (auto [dx, dy] : {std::pair{0.0f, 1.1f * r},
                        {0.75f * r, -0.75f * r},
                        {0.75f * r, 0.75f * r},
                        {-600.0f, -1340.0f},
                        {600.0f, 1340.0f},
                        {0.0f, r + 20.0f},
                        {0.0f, -r - 20.0f},
                        {0.0f, -r - 300.0f}})
    EXPECT_TRUE(near(pixel(dx, dy), blue)) << dx << "," << dy;
}
}  // namespace
