#pragma once
#include <cstdint>
#include <optional>

#include "platform/base/Math.h"
#include "platform/render/Frustum.h"
#include "platform/scene/Component.h"

// The camera that renders: a perspective projection of what lies ahead of its transform (+z)
// onto the screen. The camera rig's brain places it; the renderer and the screens read it.
class Camera : public Component {
 public:
  static constexpr float NEAR_CLIP = 0.5f;
  static constexpr float FAR_CLIP = 1500.0f;
  // The interface layer ("UI" in the layer table): its objects belong to the widgets that hold
  // them (UiModelView) and no camera draws them.
  static constexpr int UI_LAYER = 5;
  static constexpr uint32_t DEFAULT_CULLING_MASK = ~(1u << UI_LAYER);

  // Vertical field of view in degrees.
  float FieldOfView() const { return fov_; }
  void SetFieldOfView(float deg) { fov_ = deg; }
  float NearClip() const { return near_; }
  float FarClip() const { return far_; }
  void SetClipPlanes(float nearClip, float farClip);
  // Bit n set: objects on layer n are drawn (and cast their shadows).
  uint32_t CullingMask() const { return cullingMask_; }
  void SetCullingMask(uint32_t mask) { cullingMask_ = mask; }
  // Pixels: the device's screen unless a size was given (pictures of another size).
  Vector2 ScreenSize() const;
  void SetScreenSize(const Vector2& s) { screen_ = s; }
  float Aspect() const;

  // World to the GL view (right-handed, looking down -z) and on to clip space.
  Matrix4 ViewMatrix() const;
  Matrix4 ProjectionMatrix(float aspect) const { return ProjectionMatrix(aspect, fov_); }
  Matrix4 ProjectionMatrix(float aspect, float fovDeg) const;

  // Pixels from the bottom-left corner; z is the distance in front of the camera (negative
  // behind it).
  Vector3 WorldToScreenPoint(const Vector3& world) const;
  // The view's planes as they would be with a vertical field of view of `fovDeg`; the camera
  // itself is left as it is.
  FrustumPlanes CalculateFrustumPlanes(float fovDeg) const;
  FrustumPlanes CalculateFrustumPlanes() const { return CalculateFrustumPlanes(fov_); }

 private:
  float fov_ = 60.0f;
  float near_ = NEAR_CLIP;
  float far_ = FAR_CLIP;
  uint32_t cullingMask_ = DEFAULT_CULLING_MASK;
  std::optional<Vector2> screen_;
};
