/*
 * Turns elapsed time into an eased weight and mixes two camera states by a weight.
 */
#include "platform/camera/CameraBlend.h"

#include "platform/time/Tween.h"

float CameraBlendDefinition::Weight(float elapsed) const {
  // Leaving here for cuts also keeps the division below from meeting a `time` of 0 or less.
  if (IsCut()) return 1.0f;
  const float t = math::Clamp01(elapsed / time);
  switch (style) {
    case BlendStyle::EaseIn:
      return EvaluateEase(Ease::InQuad, t);
    case BlendStyle::EaseOut:
      return EvaluateEase(Ease::OutQuad, t);
    case BlendStyle::EaseInOut:
      return EvaluateEase(Ease::InOutQuad, t);
    case BlendStyle::Linear:
    // IsCut() has already returned for this style, so the case only completes the switch.
    case BlendStyle::Cut:
      return t;
  }
  return t;
}

CameraState CameraState::Lerp(const CameraState& a, const CameraState& b, float weight) {
  const float w = math::Clamp01(weight);
  CameraState s;
  s.position = a.position + (b.position - a.position) * w;
  // Negating b leaves its rotation the same but puts it on the near side of a.
  s.rotation = glm::slerp(a.rotation, glm::dot(a.rotation, b.rotation) < 0.0f ? -b.rotation : b.rotation, w);
  s.fieldOfView = a.fieldOfView + (b.fieldOfView - a.fieldOfView) * w;
  return s;
}
