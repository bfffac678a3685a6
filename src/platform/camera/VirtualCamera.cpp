/*
 * Keeps a list of the cameras switched on, picks the live one from it and works out where a camera
 * stands and looks. OnEnable and OnDisable maintain the list and the switch-on numbers that Live()
 * compares. State() settles the position before the aim, because the look direction starts at the
 * final position.
 */
#include "platform/camera/VirtualCamera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/scene/GameObject.h"

namespace {
// The virtual cameras switched on, in no particular order.
std::vector<Ref<VirtualCamera>>& SwitchedOn() {
  static std::vector<Ref<VirtualCamera>> list;
  return list;
}
// Only counts up, so a larger onSince_ means switched on later. The first number given is 1, which
// leaves 0 to mean off.
uint64_t g_switches = 0;

Transform* TransformOf(const Ref<GameObject>& obj) {
  GameObject* o = obj.Get();
  return o ? o->GetTransform() : nullptr;
}

// Yaw of a rotation about world up, in degrees; a frame looking straight down takes it from up.
float YawOf(const Quaternion& q) {
  Vector3 f = q * Vector3(0.0f, 0.0f, 1.0f);
  // Looking straight down, the frame's up points along its heading; looking straight up it points
  // backward, hence the minus sign.
  if (f.x * f.x + f.z * f.z < 1e-8f) f = q * Vector3(0.0f, 1.0f, 0.0f) * (f.y < 0.0f ? 1.0f : -1.0f);
  return glm::degrees(std::atan2(f.x, f.z));
}
}  // namespace

void VirtualCamera::OnEnable() {
  onSince_ = ++g_switches;
  auto& list = SwitchedOn();
  // Enabling again renews onSince_ but must not list the camera twice.
  if (std::find(list.begin(), list.end(), Ref<VirtualCamera>(this)) == list.end()) list.push_back(this);
}

void VirtualCamera::OnDisable() {
  onSince_ = 0;
  std::erase(SwitchedOn(), Ref<VirtualCamera>(this));
}

VirtualCamera* VirtualCamera::Live() {
  auto& list = SwitchedOn();
  // Empty references go first, since the loop uses each pointer without a null check.
  std::erase_if(list, [](const Ref<VirtualCamera>& r) { return !r; });
  VirtualCamera* best = nullptr;
  for (const auto& r : list) {
    VirtualCamera* c = r.Get();
    // Priorities 10, 10 and 5 switched on as numbers 1, 3 and 4 make the second camera live.
    if (!best || c->priority_ > best->priority_ || (c->priority_ == best->priority_ && c->onSince_ > best->onSince_))
      best = c;
  }
  return best;
}

Transform* VirtualCamera::Follow() const { return TransformOf(follow_); }
void VirtualCamera::SetFollow(Transform* t) { follow_ = t ? t->GetGameObject() : nullptr; }
Transform* VirtualCamera::LookAt() const { return TransformOf(lookAt_); }
void VirtualCamera::SetLookAt(Transform* t) { lookAt_ = t ? t->GetGameObject() : nullptr; }

CameraState VirtualCamera::State() const {
  const Transform* own = GetTransform();
  CameraState s;
  s.fieldOfView = fov_;
  s.position = own->Position();
  s.rotation = own->Rotation();

  const Transform* follow = Follow();
  if (follow && body_ != Body::None) {
    const float yaw = YawOf(own->Rotation()) + (body_ == Body::Orbital ? heading_ : 0.0f);
    // Only yaw turns the offset, so tilting the frame does not lift or lower the camera. With a
    // total yaw of 90, offset (0, 2, -5) becomes (-5, 2, 0).
    s.position = follow->Position() + math::AngleAxis(yaw, Vector3(0.0f, 1.0f, 0.0f)) * followOffset_;
  }
  const Transform* target = LookAt() ? LookAt() : follow;
  if (target && aim_ == Aim::LookAt) {
    const Vector3 dir = target->Position() + trackedOffset_ - s.position;
    // Standing on the point looked at, the camera keeps the way it faced.
    if (glm::length(dir) > 1e-4f) s.rotation = math::LookRotation(dir, Vector3(0.0f, 1.0f, 0.0f));
  }
  return s;
}
