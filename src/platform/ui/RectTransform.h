#pragma once
#include <glm/mat3x3.hpp>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"

class Canvas;

// An axis-aligned rectangle by its bottom-left corner and size.
struct UiRect {
  Vector2 min{0.0f};
  Vector2 size{0.0f};
  Vector2 Max() const { return min + size; }
  Vector2 Center() const { return min + size * 0.5f; }
  bool Contains(const Vector2& p) const {
    return p.x >= min.x && p.y >= min.y && p.x <= min.x + size.x && p.y <= min.y + size.y;
  }
  bool Overlaps(const UiRect& o) const {
    return min.x < o.min.x + o.size.x && o.min.x < min.x + size.x && min.y < o.min.y + o.size.y &&
           o.min.y < min.y + size.y;
  }
  UiRect Intersect(const UiRect& o) const;
};

// Layout of a widget inside its parent, in canvas units (reference height 2688). Sits beside the
// object's Transform: the transform's local position is the anchored position, its local scale
// and z rotation turn and scale the widget around its pivot, so transform moves and tweens work
// on widgets unchanged.
class RectTransform : public Component {
 public:
  static constexpr float REFERENCE_HEIGHT = 2688.0f;
  static constexpr float REFERENCE_WIDTH = 1242.0f;

  Vector2 SizeDelta() const { return sizeDelta_; }
  void SetSizeDelta(const Vector2& s) { sizeDelta_ = s; }
  Vector2 Pivot() const { return pivot_; }
  void SetPivot(const Vector2& p) { pivot_ = p; }
  Vector2 AnchorMin() const { return anchorMin_; }
  Vector2 AnchorMax() const { return anchorMax_; }
  void SetAnchors(const Vector2& mn, const Vector2& mx) {
    anchorMin_ = mn;
    anchorMax_ = mx;
  }
  Vector2 AnchoredPosition() const;
  void SetAnchoredPosition(const Vector2& p);
  float RotationDegrees() const;
  void SetRotationDegrees(float deg);
  Vector2 Scale2D() const;
  void SetScale2D(const Vector2& s);
  float Width() const { return sizeDelta_.x; }
  float Height() const { return sizeDelta_.y; }

  // The resolved size (anchors stretch it with the parent) and the rectangle in the widget's own
  // units, origin at the pivot.
  Vector2 Size() const;
  UiRect LocalRect() const;
  // Widget units to canvas units (origin bottom-left of the canvas).
  glm::mat3 ToCanvas() const;
  // The four corners in canvas units (bottom-left, bottom-right, top-right, top-left).
  void CanvasCorners(Vector2 out[4]) const;
  // The axis-aligned box around the corners, in canvas units.
  UiRect CanvasRect() const;
  bool ContainsCanvasPoint(const Vector2& p) const;
  Canvas* GetCanvas() const;

 private:
  Vector2 sizeDelta_{100.0f, 100.0f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
};
