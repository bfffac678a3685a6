#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/device/Input.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Ui.h"

// Presses and releases the centre of a visible widget a frame apart, as a finger would.
// Call inside ASSERT_NO_FATAL_FAILURE.
inline void TapWidget(Engine& engine, const std::string& path) {
  GameObject* go = Ui::Find(path);
  ASSERT_NE(go, nullptr) << path;
  ASSERT_TRUE(Ui::IsVisible(go)) << path;
  const Vector2 at = Canvas::CanvasToScreen(go->GetComponent<RectTransform>()->CanvasRect().Center());
  Input::PushDown(3, at);
  engine.RunFrames(1);
  Input::PushUp(3, at);
  engine.RunFrames(1);
}
