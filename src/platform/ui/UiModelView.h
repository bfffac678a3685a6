#pragma once
#include <algorithm>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class GameObject;

// Shows the 3D objects under its widget inside the interface (a skin cell's jelly, say): the
// mesh renderers below this object are drawn into the widget's rectangle, framed to fit, in the
// canvas's draw order, so what the canvas draws before it lies under the models and what it
// draws after (a check mark) covers them. They are clipped by the rectangle and by the masks
// above it, follow the widget as it moves, fade with its canvas groups and draw nothing while
// the widget is inactive or off screen. Put the view on its own widget: the models are drawn
// after that widget's own images and before its child widgets. Keep the models on the interface
// layer (Camera::UI_LAYER, "UI") so that no camera draws them too and they cast no shadows.
// They are lit by the view's own light, seen along a fixed direction. Headless it does nothing.
class UiModelView : public Component {
 public:
  // Into the models, in world space: by default slightly from above, looking along +z as the
  // lobby camera looks at its jelly.
  Vector3 ViewDirection() const { return direction_; }
  void SetViewDirection(const Vector3& d);
  // Vertical field of view in degrees; 0 looks orthographically.
  float FieldOfView() const { return fov_; }
  void SetFieldOfView(float deg) { fov_ = std::max(deg, 0.0f); }
  // Share of the rectangle's height (and width) kept free on each side of the models.
  float Padding() const { return padding_; }
  void SetPadding(float share) { padding_ = std::clamp(share, 0.0f, 0.45f); }
  // The renderers whose boxes the view frames; the view's own object when unset (everything
  // under it). Framing by a body alone keeps the body the same size whatever it wears: set the
  // body as the target and `fitTargetChildren` false, and leave room for its parts in the padding.
  Ref<GameObject> fitTarget;
  // The target's children frame the view too (else only the target's own renderers do).
  bool fitTargetChildren = true;

  // The view's light, toward it in view space (x right, y up, z into the models), and its colours.
  Vector3 toLight = glm::normalize(Vector3(-0.5f, 0.9f, -0.7f));
  Color lightColor{0.80f, 0.76f, 0.70f, 1.0f};
  Color skyAmbient{0.55f, 0.58f, 0.64f, 1.0f};
  Color groundAmbient{0.40f, 0.38f, 0.37f, 1.0f};
  // What a jelly's rim adds to its colour. The 3D view's white rim would vanish on a white panel;
  // a faint one leaves the edges nearly in the body's own colour, fuller than the middle the
  // panel shows through.
  Color rimColor{0.15f, 0.15f, 0.15f, 1.0f};

  // Where the view looks from for a rectangle of this width / height: the models' boxes fill it
  // up to the padding, centred. False when there is nothing to frame.
  struct Shot {
    Matrix4 viewProjection{1.0f};
    Vector3 eye{0.0f};
    Vector3 forward{0.0f, 0.0f, 1.0f};
    Vector3 toLight{0.0f, 1.0f, 0.0f};  // in world space
  };
  // The framing holds still while the models only sway a little inside it (a jelly's parts ride
  // its wobble), so the models do not seem to breathe; it fits again when they outgrow it or
  // shrink well inside it. It moves and scales with the widget.
  bool Frame(float aspect, Shot& out) const;
  // The world box of the enabled renderers under the fit target; false when there are none.
  bool FramedBounds(Bounds& out) const;

  // How far (a share of the framed box's half diagonal) the models may sway out of the framed
  // box, or shrink inside it, before the view fits again.
  static constexpr float FRAME_SLACK = 0.05f;

 private:
  // The box framed last, in the view object's own space.
  mutable Bounds framed_;
  mutable bool hasFramed_ = false;
  Vector3 direction_ = glm::normalize(Vector3(0.0f, -0.35f, 1.0f));
  float fov_ = 24.0f;
  float padding_ = 0.06f;
};
