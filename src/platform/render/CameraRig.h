#pragma once
#include <string>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class Transform;

// The camera that renders: a perspective projection onto a screen of the given pixel size.
class Camera : public Component {
 public:
  float FieldOfView() const { return fov_; }
  void SetFieldOfView(float deg) { fov_ = deg; }
  Vector2 ScreenSize() const { return screen_; }
  void SetScreenSize(const Vector2& s) { screen_ = s; }
  // Pixels from the bottom-left corner; z is the distance in front of the camera.
  Vector3 WorldToScreenPoint(const Vector3& world) const;

 private:
  float fov_ = 60.0f;
  Vector2 screen_{1242.0f, 2688.0f};
};

// A virtual camera of the rig: a follow target with an offset (or an orbit), a lens field of
// view, and whether it is live. The rig's brain blends to whichever is live.
class VirtualCamera : public Component {
 public:
  Transform* Follow() const { return follow_.Get(); }
  void SetFollow(Transform* t);
  Vector3 FollowOffset() const { return followOffset_; }
  void SetFollowOffset(const Vector3& o) { followOffset_ = o; }
  float FieldOfView() const { return fov_; }
  void SetFieldOfView(float deg) { fov_ = deg; }
  float Heading() const { return heading_; }
  void SetHeading(float deg) { heading_ = deg; }
  Vector3 TrackedObjectOffset() const { return trackedOffset_; }
  void SetTrackedObjectOffset(const Vector3& o) { trackedOffset_ = o; }

 private:
  struct FollowRef {
    Transform* Get() const;
    Ref<GameObject> obj;
  } follow_;
  Vector3 followOffset_{0.0f};
  Vector3 trackedOffset_{0.0f};
  float fov_ = 60.0f;
  float heading_ = 0.0f;
};

enum class BlendStyle { Cut, EaseInOut, EaseIn, EaseOut, HardIn, HardOut, Linear };
