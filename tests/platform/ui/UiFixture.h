#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/assets/Assets.h"
#include "platform/device/Input.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"

// An engine with the source assets, a phone-shaped screen and pointer helpers in canvas units
// (the screen's pixels are canvas units at 1242 x 2688).
class UiTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    previousRoot_ = Assets::Root();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    SetScreen(1242, 2688);
  }
  void TearDown() override {
    EngineTest::TearDown();
    Assets::SetRoot(previousRoot_);
    Input::SetScreenSize(Vector2(1242.0f, 2688.0f));
  }
  static void SetScreen(float w, float h) { Input::SetScreenSize(Vector2(w, h)); }
  static Vector2 Px(Vector2 units) { return Canvas::CanvasToScreen(units); }

  GameObject* LoadTestLayout() {
    std::vector<std::string> errors;
    GameObject* root = Layouts::Load("UI/Test Layout", nullptr, &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_NE(root, nullptr);
    Frames(1);
    return root;
  }
  static GameObject* Get(const std::string& path) {
    std::string error;
    GameObject* go = Ui::Find(path, &error);
    EXPECT_NE(go, nullptr) << error;
    return go;
  }
  static Vector2 CentreOf(const std::string& path) {
    GameObject* go = Get(path);
    return go ? go->GetComponent<RectTransform>()->CanvasRect().Center() : Vector2(0.0f);
  }
  // A press and release a frame apart, at a canvas point.
  void Tap(Vector2 p) {
    Input::PushDown(0, Px(p));
    Frames(1);
    Input::PushUp(0, Px(p));
    Frames(1);
  }
  // A drag along a straight line over `frames` frames, released at the end.
  void Drag(Vector2 from, Vector2 to, int frames, bool release = true) {
    Input::PushDown(0, Px(from));
    Frames(1);
    for (int i = 1; i <= frames; ++i) {
      Input::PushMove(0, Px(from + (to - from) * (static_cast<float>(i) / frames)));
      Frames(1);
    }
    if (release) {
      Input::PushUp(0, Px(to));
      Frames(1);
    }
  }

 private:
  std::string previousRoot_;
};

// Counts what reaches Input's listeners (the stick's input area) past the widgets.
struct StickProbe {
  int downs = 0, ups = 0, moves = 0;
  int handle = 0;
  StickProbe() {
    handle = Input::AddListener([this](const Input::PointerEvent& e) {
      if (e.type == Input::PointerEvent::Type::Down) ++downs;
      if (e.type == Input::PointerEvent::Type::Up) ++ups;
      if (e.type == Input::PointerEvent::Type::Move) ++moves;
    });
  }
  ~StickProbe() { Input::RemoveListener(handle); }
};
