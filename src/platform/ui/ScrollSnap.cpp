/*
 * Scrolls the content by its anchored x, where cell i is centred at an offset of -i * cellStep.
 * BeginDrag, Drag and EndDrag follow the pointer, while Update measures the speed that EndDrag
 * needs to choose a cell. After that Update eases the content to the target and tells the
 * listener.
 */
#include "platform/ui/ScrollSnap.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/ui/RectTransform.h"

RectTransform* ScrollSnap::Content() const {
  if (RectTransform* c = content.Get()) return c;
  Transform* t = GetTransform();
  return t && t->ChildCount() > 0 ? t->GetChild(0)->GetGameObject()->GetComponent<RectTransform>() : nullptr;
}

int ScrollSnap::CellCount() const {
  RectTransform* c = Content();
  return c ? c->GetTransform()->ChildCount() : 0;
}

float ScrollSnap::Offset() const {
  RectTransform* c = Content();
  return c ? c->AnchoredPosition().x : 0.0f;
}

void ScrollSnap::SetOffset(float x) {
  if (RectTransform* c = Content()) c->SetAnchoredPosition(Vector2(x, c->AnchoredPosition().y));
}

int ScrollSnap::CenteredCell() const {
  const int n = CellCount();
  if (n == 0 || cellStep <= 0.0f) return 0;
  // With a step of 400, an offset of -950 gives 2.375, so cell 2. The check for no cells must come
  // first, as clamp needs an upper bound that is not below the lower one.
  return std::clamp(static_cast<int>(std::lround(-Offset() / cellStep)), 0, n - 1);
}

void ScrollSnap::PlaceCells() {
  RectTransform* c = Content();
  if (!c) return;
  Transform* t = c->GetTransform();
  for (int i = 0; i < t->ChildCount(); ++i)
    if (auto* cell = t->GetChild(i)->GetGameObject()->GetComponent<RectTransform>())
      cell->SetAnchoredPosition(Vector2(i * cellStep, cell->AnchoredPosition().y));
}

void ScrollSnap::SetStartCell(int index) {
  PlaceCells();
  // The inner max keeps the upper bound at 0 for an empty list.
  target_ = std::clamp(index, 0, std::max(0, CellCount() - 1));
  SetOffset(-target_ * cellStep);
  lastOffset_ = Offset();
  snapping_ = dragging_ = false;
  velocity_ = 0.0f;
}

void ScrollSnap::SnapTo(int index) {
  target_ = std::clamp(index, 0, std::max(0, CellCount() - 1));
  snapping_ = true;
}

void ScrollSnap::Start() {
  PlaceCells();
  lastOffset_ = Offset();
}

void ScrollSnap::BeginDrag(const Vector2& p) {
  // Cells may have been added since Start, so they are set in place again before offsets are
  // taken.
  PlaceCells();
  dragging_ = true;
  snapping_ = false;
  dragStartX_ = p.x;
  dragStartOffset_ = Offset();
  dragStartCell_ = CenteredCell();
  lastOffset_ = Offset();
  velocity_ = 0.0f;
}

void ScrollSnap::Drag(const Vector2& p) {
  if (!dragging_) return;
  // Pointer travel is in canvas units; the list moves in its own parent's units.
  float scale = 1.0f;
  // The matrix's first column is the list's x axis in canvas units, so its length is the scale. At
  // scale 0.5 a pointer move of 100 shifts the list by 200; the floor avoids dividing by zero.
  if (auto* rect = GetComponent<RectTransform>()) scale = std::max(1e-4f, glm::length(glm::vec2(rect->ToCanvas()[0])));
  const int n = CellCount();
  float x = dragStartOffset_ + (p.x - dragStartX_) / scale;
  // Past either end the list follows at half the pace.
  const float lo = -(std::max(0, n - 1)) * cellStep;
  if (x > 0.0f) x *= 0.5f;
  // Three cells of 400 end at -800, so a pull to -1000 shows as -900.
  if (x < lo) x = lo + (x - lo) * 0.5f;
  SetOffset(x);
}

void ScrollSnap::EndDrag() {
  if (!dragging_) return;
  dragging_ = false;
  const int n = CellCount();
  if (n == 0 || cellStep <= 0.0f) return;
  // Offset -400 at speed -1200 projects to -700, which is 1.75 steps and rounds to cell 2.
  const float projected = Offset() + velocity_ * FLING_SECONDS;
  int index = static_cast<int>(std::lround(-projected / cellStep));
  // A quick flick that would land back where the drag began turns one cell.
  if (std::abs(velocity_) >= FLICK_SPEED && index == dragStartCell_) index += velocity_ < 0.0f ? 1 : -1;
  SnapTo(index);
}

// While settling, a notch counts from the target and not from the cell passing by, so quick
// notches add up.
void ScrollSnap::ScrollWheel(float notches) {
  if (dragging_ || notches == 0.0f) return;
  // Wheel up (positive) goes back a cell, as lists scroll on a desktop.
  SnapTo((snapping_ ? target_ : CenteredCell()) + (notches > 0.0f ? -1 : 1));
}

void ScrollSnap::Update() {
  const float dt = Time::UnscaledDeltaTime();
  const float x = Offset();
  if (dragging_) {
    // Averaging with the previous speed smooths uneven pointer steps. A frame of zero length is
    // skipped because it would divide by zero.
    if (dt > 0.0f) velocity_ = velocity_ * 0.5f + 0.5f * (x - lastOffset_) / dt;
  } else if (snapping_) {
    const float goal = -target_ * cellStep;
    // The exponential makes the pace independent of frame rate; a frame of 1/60 s covers about 18%
    // of what remains.
    float next = x + (goal - x) * (1.0f - std::exp(-dt * SNAP_RATE));
    if (std::abs(goal - next) < 0.5f) {
      next = goal;
      snapping_ = false;
    }
    SetOffset(next);
    // The snapping flag is already cleared here, so a listener that calls SnapTo starts a new move
    // that lasts.
    if (!snapping_ && onCentered) onCentered(target_);
  }
  lastOffset_ = Offset();
}
