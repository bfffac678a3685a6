#pragma once
#include "platform/base/Math.h"

// How the rig's brain goes from one virtual camera to the next.
enum class BlendStyle { Cut, EaseInOut, EaseIn, EaseOut, Linear };

// A blend style and its length in seconds; a cut, or a length of 0 or less, switches at once.
struct CameraBlendDefinition {
  BlendStyle style = BlendStyle::EaseInOut;
  float time = 2.0f;

  bool IsCut() const { return style == BlendStyle::Cut || time <= 0.0f; }
  // The weight of the new camera after `elapsed` seconds, 0 at the start, 1 at the end and after.
  float Weight(float elapsed) const;
};

// Where a camera stands, where it looks and its vertical field of view in degrees.
struct CameraState {
  Vector3 position{0.0f};
  Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
  float fieldOfView = 60.0f;

  // From `a` (weight 0) to `b` (weight 1): positions and lenses straight, rotations the short way.
  static CameraState Lerp(const CameraState& a, const CameraState& b, float weight);
};
