#pragma once
#include <functional>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class RectTransform;

// A horizontal list that snaps a cell to its centre. The cells are the children of `content`
// (the widget's first child unless set), placed `cellStep` apart. A drag moves the list with the
// pointer; on release the list flies on with the drag's speed for a moment and settles on the
// nearest cell, and the listener hears which cell is centred. The mouse wheel steps a cell.
class ScrollSnap : public Component {
 public:
  static constexpr float FLING_SECONDS = 0.25f;  // how far a release carries on at its speed
  static constexpr float FLICK_SPEED = 600.0f;   // a release this fast (units/s) turns a cell at least
  static constexpr float SNAP_RATE = 12.0f;      // 1/s of the settling's exponential approach

  Ref<RectTransform> content;
  float cellStep = 400.0f;
  bool interactable = true;
  std::function<void(int)> onCentered;

  int CellCount() const;
  // The cell nearest the centre now.
  int CenteredCell() const;
  // The cell the list settles on (the centred one when still).
  int TargetCell() const { return target_; }
  bool Settled() const { return !dragging_ && !snapping_; }
  // Jumps to a cell without telling the listener (the starting cell).
  void SetStartCell(int index);
  // Moves to a cell smoothly, then tells the listener.
  void SnapTo(int index);

  // Event system side, in canvas units.
  void BeginDrag(const Vector2& p);
  void Drag(const Vector2& p);
  void EndDrag();
  void ScrollWheel(float notches);

  void Start() override;
  void Update() override;

 private:
  RectTransform* Content() const;
  void PlaceCells();
  float Offset() const;
  void SetOffset(float x);

  bool dragging_ = false;
  bool snapping_ = false;
  int target_ = 0;
  float dragStartOffset_ = 0.0f;
  float dragStartX_ = 0.0f;
  int dragStartCell_ = 0;
  float lastOffset_ = 0.0f;
  float velocity_ = 0.0f;
};
