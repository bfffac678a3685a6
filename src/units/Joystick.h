#pragma once
#include "platform/base/Math.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class Image;
class RectTransform;

// The on-screen stick: a touch anywhere on its input area puts the pad there, and dragging
// gives a direction of length up to 1.
class Joystick : public Component {
 public:
  Ref<Image> stickPad;    // shown while held; its rectangle's width sets the reach
  Ref<GameObject> stick;  // the knob, a child of the pad
  Ref<GameObject> point;  // direction indicator in screen space
  bool padFollow = true;

  Vector2 GetValue() const { return stickValue; }
  Vector3 GetValue3D() const { return {stickValue.x, 0.0f, stickValue.y}; }
  Vector3 GetValue3DInv() const { return {stickValue.y, 0.0f, stickValue.x}; }
  bool IsDown() const { return down; }

  // Pointer events in screen pixels (origin bottom-left).
  void OnPointerDown(const Vector2& screenPos);
  void OnPointerUp();
  void OnPointerMove(const Vector2& screenPos) { touch = screenPos; }

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  bool down = false;
  Vector2 stickValue{0.0f};
  Vector2 touch{0.0f};
  int inputHandle = 0;
};
