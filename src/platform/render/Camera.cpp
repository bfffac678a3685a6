/*
 * Turns a camera's transform, lens and screen size into view and projection matrices, frustum
 * planes and pixel positions. Values that would divide by zero are replaced on the way.
 */
#include "platform/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "platform/device/Input.h"
#include "platform/scene/GameObject.h"

void Camera::SetClipPlanes(float nearClip, float farClip) {
  near_ = std::max(nearClip, 1e-3f);
  // Far is measured against the near value just clamped, so (0, 0) gives 0.001 and 0.002, never an
  // empty range.
  far_ = std::max(farClip, near_ + 1e-3f);
}

Vector2 Camera::ScreenSize() const { return screen_ ? *screen_ : Input::ScreenSize(); }

float Camera::Aspect() const {
  const Vector2 s = ScreenSize();
  return s.y > 0.0f ? s.x / s.y : 1.0f;
}

// The world is left-handed (x right, y up, z forward); GL's view is right-handed looking down -z.
Matrix4 Camera::ViewMatrix() const {
  const Transform* t = GetTransform();
  const Matrix4 placed = glm::translate(Matrix4(1.0f), t->Position()) * glm::mat4_cast(t->Rotation());
  // For an unrotated camera at z = -10, the world origin is at local z 10 and the flip makes it
  // -10.
  return glm::scale(Matrix4(1.0f), Vector3(1.0f, 1.0f, -1.0f)) * glm::inverse(placed);
}

Matrix4 Camera::ProjectionMatrix(float aspect, float fovDeg) const {
  const float fov = std::clamp(fovDeg, 1e-2f, 179.0f);
  return glm::perspective(glm::radians(fov), aspect > 0.0f ? aspect : 1.0f, near_, far_);
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
  const Transform* t = GetTransform();
  const Vector3 local = glm::inverse(t->Rotation()) * (world - t->Position());
  const Vector2 screen = ScreenSize();
  const float halfH = std::tan(glm::radians(fov_) * 0.5f);
  float z = local.z;
  if (std::abs(z) < 1e-5f) z = 1e-5f;
  // With a 90 degree field of view and aspect 2, local (2, 1, 2) gives nx = ny = 0.5, three
  // quarters across and up. Behind the camera both signs flip, so callers must check z.
  const float nx = local.x / (z * halfH * Aspect());
  const float ny = local.y / (z * halfH);
  return Vector3((nx * 0.5f + 0.5f) * screen.x, (ny * 0.5f + 0.5f) * screen.y, local.z);
}

FrustumPlanes Camera::CalculateFrustumPlanes(float fovDeg) const {
  return PlanesFromViewProjection(ProjectionMatrix(Aspect(), fovDeg) * ViewMatrix());
}
