#pragma once
#include <functional>
#include <vector>

#include "platform/base/Math.h"

// Pointer input: mouse and touches from the window, or synthetic events in headless runs.
// Events queue up and are dispatched at the start of the next frame, in order.
namespace Input {
struct PointerEvent {
  enum class Type { Down, Move, Up, Scroll };
  Type type = Type::Down;
  int id = 0;              // finger or mouse button
  Vector2 position{0.0f};  // screen pixels, origin bottom-left
  Vector2 scroll{0.0f};    // wheel notches of a Scroll event, y up
};
using Listener = std::function<void(const PointerEvent&)>;
// Sees each event before the listeners and keeps it from them by returning true (the widgets
// take what lands on them; the rest reaches the stick).
using Router = std::function<bool(const PointerEvent&)>;

void Push(const PointerEvent& e);
void PushDown(int id, const Vector2& pos);
void PushMove(int id, const Vector2& pos);
void PushUp(int id, const Vector2& pos);

// Pointers held now, in the order they went down.
int TouchCount();
Vector2 GetTouch(int index);
Vector2 ScreenSize();
void SetScreenSize(const Vector2& pixels);

int AddListener(Listener listener);
void RemoveListener(int handle);
void SetRouter(Router router);
void PushScroll(const Vector2& pos, const Vector2& notches);

// Engine side.
void DispatchPending();
void Reset();
}  // namespace Input
