/*
 * Projects world points to pixels and resolves a virtual camera's follow target, which is held as
 * a GameObject reference.
 */
#include "platform/render/CameraRig.h"

#include <cmath>

#include "platform/scene/GameObject.h"

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
  const Transform* t = GetTransform();
  Vector3 local = glm::inverse(t->Rotation()) * (world - t->Position());
  float z = local.z;
  float halfH = std::tan(glm::radians(fov_) * 0.5f);
  float aspect = screen_.x / screen_.y;
  // The replaced depth is also what the caller gets: 0 returns as 0.00001.
  if (std::abs(z) < 1e-5f) z = 1e-5f;
  float nx = local.x / (z * halfH * aspect);
  float ny = local.y / (z * halfH);
  return Vector3((nx * 0.5f + 0.5f) * screen_.x, (ny * 0.5f + 0.5f) * screen_.y, z);
}

Transform* VirtualCamera::FollowRef::Get() const {
  // Looked up on every call; without an object the target is null.
  GameObject* o = obj.Get();
  return o ? o->GetTransform() : nullptr;
}

void VirtualCamera::SetFollow(Transform* t) { follow_.obj = Ref<GameObject>(t ? t->GetGameObject() : nullptr); }
