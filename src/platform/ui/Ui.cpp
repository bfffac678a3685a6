/*
 * Reads and writes a widget's anchored position through its transform and runs a button's
 * listeners.
 */
#include "platform/ui/Ui.h"

#include "platform/scene/GameObject.h"

Vector2 RectTransform::AnchoredPosition() const {
  Vector3 p = GetTransform()->LocalPosition();
  return Vector2(p.x, p.y);
}

void RectTransform::SetAnchoredPosition(const Vector2& p) {
  Vector3 lp = GetTransform()->LocalPosition();
  GetTransform()->SetLocalPosition(Vector3(p.x, p.y, lp.z));
}

void Button::Click() {
  if (!interactable_ || !IsActiveAndEnabled()) return;
  // Looping over a copy lets a listener change the list during the click.
  auto copy = listeners_;
  for (auto& fn : copy)
    if (fn) fn();
}
