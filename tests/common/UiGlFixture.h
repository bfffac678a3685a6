#pragma once
#include <string>

#include "common/EngineFixture.h"
#include "common/OffscreenGl.h"
#include "platform/assets/Assets.h"
#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/UiRenderer.h"

// Canvases drawn offscreen over a plain camera, on the committed assets. The screen size is
// put back for the tests that change it; the test opens `gl` at the size it draws.
class UiGlTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    previousRoot = Assets::Root();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    UiRenderer::InstallOverlay();
    camera = GameObject::Create("Camera")->AddComponent<Camera>();
  }
  void TearDown() override {
    // The canvases draw over every renderer while installed: the next test may draw without them.
    UiRenderer::RemoveOverlay();
    gl.Close();
    Input::SetScreenSize(Vector2(1242, 2688));
    EngineTest::TearDown();
    Assets::SetRoot(previousRoot);
  }

  std::string previousRoot;
  OffscreenGl gl;
  Camera* camera = nullptr;
};
