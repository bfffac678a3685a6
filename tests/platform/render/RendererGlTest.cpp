#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/EngineFixture.h"
#include "common/OffscreenGl.h"
#include "platform/render/CameraRig.h"
#include "platform/render/FrameCapture.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"

namespace {
constexpr int W = 160, H = 120;

class RendererTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(gl.Open(W, H));
    camera = GameObject::Create("Camera")->AddComponent<Camera>();
  }
  void TearDown() override {
    gl.Close();
    EngineTest::TearDown();
  }
  static GameObject* Box(const std::string& name, Vector3 pos, Color color) {
    GameObject* go = GameObject::Create(name);
    go->GetTransform()->SetPosition(pos);
    go->GetTransform()->SetLocalScale(Vector3(2.0f));
    auto* r = go->AddComponent<MeshRenderer>();
    r->SetMesh(Mesh::Cube());
    auto m = std::make_shared<Material>();
    m->SetMainColor(color);
    r->SetSharedMaterial(m);
    return go;
  }
  // The frame's colour at a pixel, 0..255, origin bottom-left.
  glm::ivec4 Draw(int x = W / 2, int y = H / 2) {
    gl.renderer->Draw(engine->Scenes(), *camera, gl.window->DrawableSize());
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return glm::ivec4(px[0], px[1], px[2], px[3]);
  }
  static bool IsSky(glm::ivec4 c) { return c.z > 200 && c.z > c.x + 40; }

  OffscreenGl gl;
  Camera* camera = nullptr;
};

TEST_F(RendererTest, ABoxAheadOfTheCameraFillsTheCentreInItsColourAndTheSkyShowsAround) {
  Box("Red", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  const glm::ivec4 centre = Draw();
  EXPECT_GT(centre.x, 90);
  EXPECT_LT(centre.y, 10);
  EXPECT_LT(centre.z, 10);
  EXPECT_TRUE(IsSky(Draw(2, 2)));
  EXPECT_EQ(gl.renderer->LastDrawCount(), 1);
}

TEST_F(RendererTest, RightIsRightAndUpIsUpAsTheCameraLooks) {
  // The camera turned to look along +x: a box to its right (-z) shows on the right half.
  camera->GetTransform()->SetRotation(math::LookRotation(Vector3(1, 0, 0)));
  Box("Right", {10.0f, 0.0f, -3.0f}, Color(0.0f, 1.0f, 0.0f, 1.0f));
  Box("Up", {10.0f, 3.0f, 0.0f}, Color(0.0f, 0.0f, 1.0f, 1.0f));
  const glm::ivec4 right = Draw(W / 2 + W / 5, H / 2);
  EXPECT_GT(right.y, 90);
  EXPECT_TRUE(IsSky(Draw(W / 2 - W / 5, H / 2)));
  const glm::ivec4 up = Draw(W / 2, H / 2 + H / 4);
  EXPECT_GT(up.z, 90);
  EXPECT_LT(up.x, 10);
}

TEST_F(RendererTest, WhatIsOffBehindTheCameraOrHiddenByANearerBoxIsNotSeen) {
  Box("Behind", {0.0f, 0.0f, -10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  GameObject* off = Box("Off", {0.0f, 0.0f, 8.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  off->SetActive(false);
  GameObject* disabled = Box("Disabled", {0.0f, 0.0f, 9.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  disabled->GetComponent<MeshRenderer>()->SetEnabled(false);
  EXPECT_TRUE(IsSky(Draw()));
  EXPECT_EQ(gl.renderer->LastDrawCount(), 1);
  Box("Far", {0.0f, 0.0f, 30.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  Box("Near", {0.0f, 0.0f, 10.0f}, Color(0.0f, 1.0f, 0.0f, 1.0f));
  const glm::ivec4 c = Draw();
  EXPECT_GT(c.y, 90);
  EXPECT_LT(c.x, 10);
}

TEST_F(RendererTest, ATranslucentBoxShowsWhatLiesBehindIt) {
  Box("Back", {0.0f, 0.0f, 20.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  Box("Glass", {0.0f, 0.0f, 10.0f}, Color(0.0f, 0.0f, 1.0f, 0.5f));
  const glm::ivec4 c = Draw();
  EXPECT_GT(c.x, 40);
  EXPECT_GT(c.z, 40);
}

TEST_F(RendererTest, AJellysTintWinsOverItsMainColour) {
  GameObject* jelly = Box("Jelly", {0.0f, 0.0f, 10.0f}, Color(1.0f));
  jelly->GetComponent<MeshRenderer>()->GetMaterial()->SetColor("_MainColor", Color(1.0f, 0.0f, 0.0f, 1.0f));
  const glm::ivec4 c = Draw();
  EXPECT_GT(c.x, 90);
  EXPECT_LT(c.y, 10);
}

TEST_F(RendererTest, AMeshReplacedOnARendererIsDrawnAnew) {
  GameObject* box = Box("Box", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_GT(Draw().x, 90);
  // A flat plane seen edge-on covers nothing: the new mesh, not the cached cube, is drawn.
  box->GetComponent<MeshRenderer>()->SetMesh(Mesh::Plane(1.0f, 1.0f));
  EXPECT_TRUE(IsSky(Draw()));
}

TEST_F(RendererTest, OverlayDrawersPaintOverTheSceneInTheirOrderWithTheViewportSize) {
  Box("Red", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  std::vector<std::string> calls;
  Vector2 seen(0.0f);
  // The later order paints last, whatever the order of adding.
  const int top = Renderer::AddOverlayDrawer(
      [&](const Vector2& viewport) {
        calls.push_back("top");
        seen = viewport;
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, W / 2, H);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
      },
      10);
  const int under = Renderer::AddOverlayDrawer(
      [&](const Vector2&) {
        calls.push_back("under");
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
      },
      5);
  const glm::ivec4 left = Draw(W / 4, H / 2);
  const glm::ivec4 right = Draw(3 * W / 4, H / 2);
  Renderer::RemoveOverlayDrawer(top);
  Renderer::RemoveOverlayDrawer(under);
  EXPECT_EQ(calls, (std::vector<std::string>{"under", "top", "under", "top"}));
  EXPECT_EQ(seen, Vector2(W, H));
  EXPECT_GT(left.y, 200);
  EXPECT_GT(right.z, 200);
  EXPECT_LT(right.x, 10);
  // Removed drawers are not called again: the red box shows.
  EXPECT_GT(Draw().x, 90);
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(RendererTest, AFrameCaptureDrawsTheSceneAtTheAskedSizeFromTheLastCamera) {
  Box("Red", {0.0f, 0.0f, 10.0f}, Color(1.0f, 0.0f, 0.0f, 1.0f));
  Draw();
  ImageIO::Image image;
  std::string error;
  ASSERT_TRUE(FrameCapture::Render(90, 200, image, &error)) << error;
  ASSERT_EQ(image.width, 90);
  ASSERT_EQ(image.height, 200);
  EXPECT_GT(image.At(45, 100)[0], 90);  // the box in the middle
  EXPECT_LT(image.At(45, 100)[2], 10);
  const uint8_t* corner = image.At(1, 1);
  EXPECT_GT(corner[2], 200);  // sky around it
  // Sizes no framebuffer can have are refused with the reason.
  EXPECT_FALSE(FrameCapture::Render(0, 200, image, &error));
  EXPECT_NE(error.find("0x200"), std::string::npos) << error;
}

}  // namespace
