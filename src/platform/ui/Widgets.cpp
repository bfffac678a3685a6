/*
 * Measures text and turns clicks into listener calls. A click counts only while the widget is
 * interactable, active and enabled; a toggle's click goes through SetIsOn, which also shows or
 * hides the check mark.
 */
#include "platform/ui/Widgets.h"

#include "platform/scene/GameObject.h"
#include "platform/ui/Font.h"
#include "platform/ui/RectTransform.h"

float Text::PreferredWidth() const {
  Font* font = Font::Default();
  if (!font) return 0.0f;
  auto* rect = GetComponent<RectTransform>();
  float wrapWidth = wrap_ && rect ? rect->Size().x : 0.0f;
  float widest = 0.0f;
  for (auto& line : font->Lines(text_, static_cast<float>(fontSize_), wrapWidth)) widest = std::max(widest, line.width);
  return widest;
}

void Button::Click() {
  if (!interactable_ || !IsActiveAndEnabled()) return;
  // A listener may add or clear listeners while it runs, so the loop walks a copy.
  auto copy = listeners_;
  for (auto& fn : copy)
    if (fn) fn();
}

void Button::SetPressed(bool pressed) {
  // A repeated press must stop here, or the shrunken scale would be saved as the released one.
  if (pressed == pressed_ || !GetGameObject()) return;
  pressed_ = pressed;
  Transform* t = GetTransform();
  if (pressed) {
    releasedScale_ = t->LocalScale();
    t->SetLocalScale(releasedScale_ * PRESSED_SCALE);
  } else {
    t->SetLocalScale(releasedScale_);
  }
}

void Toggle::SetIsOn(bool on, bool notify) {
  const bool changed = on != on_;
  on_ = on;
  if (GameObject* mark = checkMark.Get()) mark->SetActive(on);
  if (!changed || !notify) return;
  auto copy = listeners_;
  for (auto& fn : copy)
    if (fn) fn(on);
}

void Toggle::Click() {
  if (!interactable_ || !IsActiveAndEnabled()) return;
  SetIsOn(!on_);
}
