#pragma once
#include "platform/base/Math.h"
#include "platform/device/Input.h"

class GameObject;

// Routes pointer events to widgets: a press goes to the topmost widget under the pointer that
// takes presses (an interactable button, toggle or scroll-snap list, or a graphic marked as a
// raycast target), in reverse draw order, with canvas groups and masks respected. What no widget
// takes goes on to Input's listeners (the stick). Every later event of a pointer that a widget
// took stays with the UI until it is released. Installed by the first canvas.
namespace EventSystem {
// Moving further than this (canvas units) turns a press inside a list into a drag of the list.
constexpr float DRAG_THRESHOLD = 24.0f;

void Install();
// The widget a press at this canvas point lands on; nullptr when it reaches the stick.
GameObject* Raycast(const Vector2& canvasPoint);
// Input's router: true when the UI took the event.
bool Route(const Input::PointerEvent& e);
// Forgets every held press (the engine starts afresh).
void Reset();
}  // namespace EventSystem
