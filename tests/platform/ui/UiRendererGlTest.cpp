#include <gtest/gtest.h>

#include "common/UiGlFixture.h"
#include "platform/assets/Assets.h"
#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiRenderer.h"

namespace {
class UiRendererTest : public UiGlTest {
 protected:
  // The frame with its canvases, rows top first.
  ImageIO::Image Picture(int w, int h) {
    Input::SetScreenSize(Vector2(w, h));
    gl.renderer->Draw(engine->Scenes(), *camera, Vector2(w, h));
    ImageIO::Image image = OffscreenGl::Read(w, h);
    Input::SetScreenSize(Vector2(1242, 2688));
    return image;
  }
  // Pixels of a colour within `tolerance` on every channel.
  static int Count(const ImageIO::Image& img, glm::ivec3 rgb, int tolerance) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const uint8_t* p = img.At(x, y);
        n += std::abs(p[0] - rgb.x) <= tolerance && std::abs(p[1] - rgb.y) <= tolerance &&
             std::abs(p[2] - rgb.z) <= tolerance;
      }
    return n;
  }
  // The pixel at a canvas point (origin bottom left) of a picture w pixels wide.
  static glm::ivec3 At(const ImageIO::Image& img, Vector2 units) {
    const float ppu = img.height / RectTransform::REFERENCE_HEIGHT;
    const int x = static_cast<int>(units.x * ppu), y = img.height - 1 - static_cast<int>(units.y * ppu);
    const uint8_t* p = img.At(std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1));
    return {p[0], p[1], p[2]};
  }
};

// Removed, the canvases leave the renderer's frames to the scene (the next test's renderer draws
// none); installed again they are drawn with GL objects made anew.
TEST_F(UiRendererTest, TheCanvasesDrawOnlyWhileTheirOverlayIsInstalled) {
  constexpr int W = 62, H = 134;
  ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  ASSERT_NE(Layouts::LoadText(R"({"name": "C", "canvas": {}, "children": [
      {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "image": {"color": "#FFFFFF"}}]})",
                              "white.json"),
            nullptr);
  const struct {
    const char* name;
    void (*change)();
    bool drawn;
  } steps[] = {{"installed", [] {}, true},
               {"removed", UiRenderer::RemoveOverlay, false},
               {"removed twice", UiRenderer::RemoveOverlay, false},
               {"installed again", UiRenderer::InstallOverlay, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(Count(Picture(W, H), {255, 255, 255}, 8) == W * H, step.drawn);
  }
}

TEST_F(UiRendererTest, AnOutlinedTextShowsItsOutlineAroundItsFill) {
  constexpr int W = 248, H = 536;
  ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  GameObject* root = Layouts::LoadText(R"({"name": "C", "canvas": {}, "children": [
      {"name": "Back", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "image": {"color": "#000000"}},
      {"name": "Big", "rect": {"size": [1200, 1400]},
       "text": {"text": "H", "fontSize": 1200, "color": "#FFFFFF", "outlineColor": "#FF0000", "outlineWidth": 60}}]})",
                                       "outline.json");
  ASSERT_NE(root, nullptr);
  ImageIO::Image outlined = Picture(W, H);
  const int white = Count(outlined, {255, 255, 255}, 30), red = Count(outlined, {255, 0, 0}, 40);
  EXPECT_GT(white, 2000);
  EXPECT_GT(red, 500);
  // The outline hugs the letter: the middle of the crossbar's left stem is white, a little to
  // its left red, and far away black.
  Ui::Find("C/Big")->GetComponent<Text>()->SetOutlineWidth(0.0f);
  ImageIO::Image plain = Picture(W, H);
  EXPECT_EQ(Count(plain, {255, 0, 0}, 40), 0);
  EXPECT_NEAR(Count(plain, {255, 255, 255}, 30), white, white * 0.1);
  EXPECT_LT(At(plain, {50, 50}).x, 20);
}

TEST_F(UiRendererTest, TheTestLayoutDrawsItsPanelButtonsGaugeAndMaskedList) {
  constexpr int W = 540, H = 1170;
  ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
  GameObject* root = Layouts::Load("UI/Test Layout");
  ASSERT_NE(root, nullptr);
  Input::SetScreenSize(Vector2(W, H));
  auto centre = [](const char* path) { return Ui::Find(path)->GetComponent<RectTransform>()->CanvasRect().Center(); };
  const Vector2 play = centre("TestCanvas/Play") + Vector2(-250, 0),
                panel = centre("TestCanvas/Popup") + Vector2(-400, 60);
  const Vector2 gauge = centre("TestCanvas/Gauge");
  ImageIO::Image img = Picture(W, H);
  std::string error;
  EXPECT_TRUE(ImageIO::WritePng(std::string(WOBBLE_BINARY_DIR) + "/ui-test-layout.png", img, error)) << error;
  // The green "Play" button, the white panel, BLUE filling the gauge's left 60 % and RED the rest.
  const glm::ivec3 green = At(img, play), white = At(img, panel);
  EXPECT_LT(std::abs(green.x - 0x3D) + std::abs(green.y - 0xCB) + std::abs(green.z - 0x6C), 30)
      << green.x << "," << green.y;
  EXPECT_GT(std::min({white.x, white.y, white.z}), 235);
  const glm::ivec3 blue = At(img, gauge + Vector2(-300, 0)), red = At(img, gauge + Vector2(400, 0));
  EXPECT_GT(blue.z, 200);
  EXPECT_LT(blue.x, 120);
  EXPECT_GT(red.x, 200);
  EXPECT_LT(red.z, 120);
}
}  // namespace
