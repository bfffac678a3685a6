#pragma once
#include <cstdint>

#include "platform/base/Math.h"
#include "platform/camera/CameraBlend.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class Transform;

// A virtual camera of the rig: a lens, a body that places it relative to its follow target and
// an aim that turns it toward its target. It is switched on and off with its object (or the
// component); the rig's brain shows the live one, the one of highest priority among those
// switched on, and among equals the one switched on last.
//
// The virtual camera's own transform is its frame: offsets are read in it turned about world up
// by its yaw (leave it unrotated for world offsets); without a body the camera stands at the
// transform, without an aim it looks along the transform's forward.
class VirtualCamera : public Component {
 public:
  enum class Body {
    None,          // stays at its own transform
    FollowOffset,  // the follow target plus the follow offset
    Orbital,       // the follow target plus the follow offset turned by the heading about world up
  };
  enum class Aim {
    None,    // looks along its own transform's forward
    LookAt,  // looks at the aim target (the follow target when it has none) plus the tracked-object offset
  };

  void OnEnable() override;
  void OnDisable() override;

  int Priority() const { return priority_; }
  void SetPriority(int p) { priority_ = p; }
  // Lens: vertical field of view in degrees.
  float FieldOfView() const { return fov_; }
  void SetFieldOfView(float deg) { fov_ = deg; }

  Transform* Follow() const;
  void SetFollow(Transform* t);
  Transform* LookAt() const;
  void SetLookAt(Transform* t);

  Body BodyType() const { return body_; }
  void SetBody(Body b) { body_ = b; }
  Vector3 FollowOffset() const { return followOffset_; }
  void SetFollowOffset(const Vector3& o) { followOffset_ = o; }
  // Orbital body: degrees about world up, clockwise seen from above (+x from +z at 90).
  float Heading() const { return heading_; }
  void SetHeading(float deg) { heading_ = deg; }

  Aim AimType() const { return aim_; }
  void SetAim(Aim a) { aim_ = a; }
  // World-space offset from the aim target to the point looked at.
  Vector3 TrackedObjectOffset() const { return trackedOffset_; }
  void SetTrackedObjectOffset(const Vector3& o) { trackedOffset_ = o; }

  // Where this camera would put the rendering camera now.
  CameraState State() const;

  // Switched on and not switched off since.
  bool IsLive() const { return onSince_ != 0; }
  // The live virtual camera the brain shows, or nullptr when none is switched on.
  static VirtualCamera* Live();

 private:
  Ref<GameObject> follow_;
  Ref<GameObject> lookAt_;
  Body body_ = Body::FollowOffset;
  Aim aim_ = Aim::LookAt;
  Vector3 followOffset_{0.0f};
  Vector3 trackedOffset_{0.0f};
  float fov_ = 60.0f;
  float heading_ = 0.0f;
  int priority_ = 10;
  uint64_t onSince_ = 0;
};
