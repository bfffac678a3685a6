#pragma once
#include <vector>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"
#include "platform/ui/RectTransform.h"

class GameObject;

// The root of a widget tree. A screen canvas is laid out on the 1242 x 2688 reference, scaled by
// height: its width in canvas units follows the screen's shape. A world canvas (labels over
// jellies) draws its widgets around the screen point of its object's position. Canvases draw
// after the 3D scene, world canvases first, then screen canvases by sort order (higher on top).
class Canvas : public Component {
 public:
  enum class Mode { Screen, World };
  Canvas();
  ~Canvas() override;

  Mode RenderMode() const { return mode_; }
  void SetRenderMode(Mode m) { mode_ = m; }
  bool IsScreenSpace() const { return mode_ == Mode::Screen; }
  int SortOrder() const { return sortOrder_; }
  void SetSortOrder(int order) { sortOrder_ = order; }

  // Canvas units per screen pixel is REFERENCE_HEIGHT / screen height.
  Vector2 ReferenceSize() const { return ReferenceSizeFor(ScreenPixels()); }
  static Vector2 ReferenceSizeFor(const Vector2& screenPixels);
  // The pointer's screen (Input's size), or the size a picture is taken at.
  static Vector2 ScreenPixels();
  static void SetScreenPixelsOverride(const Vector2& pixels);  // zero: none
  static Vector2 ScreenToCanvas(const Vector2& pixels);
  static Vector2 CanvasToScreen(const Vector2& units);

  // Every live canvas, in draw order (world canvases, then screen canvases by sort order, ties
  // in creation order).
  static std::vector<Canvas*> AllInDrawOrder();

 private:
  Mode mode_ = Mode::Screen;
  int sortOrder_ = 0;
  uint64_t order_ = 0;
};

// Alpha of a widget subtree; hidden (alpha 0), non-interactable or non-blocking groups let
// presses through to what lies under them.
class CanvasGroup : public Component {
 public:
  float Alpha() const { return alpha_; }
  void SetAlpha(float a) { alpha_ = math::Clamp01(a); }
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool v) { interactable_ = v; }
  bool BlocksRaycasts() const { return blocksRaycasts_; }
  void SetBlocksRaycasts(bool v) { blocksRaycasts_ = v; }

 private:
  float alpha_ = 1.0f;
  bool interactable_ = true;
  bool blocksRaycasts_ = true;
};

// Clips its subtree (and hit tests) to its own rectangle.
class RectMask : public Component {};

namespace Ui {
// Product of the canvas-group alphas from the widget up to its canvas.
float GroupAlpha(const GameObject* go);
// No group above is hidden, non-interactable or non-blocking.
bool GroupsLetInput(const GameObject* go);
// The visible part, in canvas units, after the masks above (and on) the widget; false when
// nothing of it is left.
bool ClipRect(const GameObject* go, UiRect& out);
// Active in the hierarchy, under a canvas, group alpha above zero, scale not zero, and its
// rectangle at least partly on the screen canvas.
bool IsVisible(const GameObject* go);
// "Canvas/child/grandchild".
std::string PathOf(const GameObject* go);
}  // namespace Ui
