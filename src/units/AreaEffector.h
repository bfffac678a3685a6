#pragma once
#include "platform/base/Math.h"
#include "platform/scene/Component.h"

class Collider;

// A force zone: every cube whose collider stays inside this object's trigger volume is pushed
// along forceDir each physics step (kinematic bodies do not respond). Jellies pass unaffected.
class AreaEffector : public Component {
 public:
  void SetForce(float f) { force = f; }
  float GetForce() const { return force; }
  // Only the direction matters.
  void SetForceDir(const Vector3& dir) { forceDir = dir; }
  const Vector3& GetForceDir() const { return forceDir; }
  // Adds a fresh random direction to every push.
  void SetNoise(bool on) { noise = on; }
  bool GetNoise() const { return noise; }

  void OnTriggerStay(Collider* other) override;

 private:
  Vector3 forceDir{0.0f, 0.0f, 1.0f};
  float force = 0.0f;
  bool noise = false;
};
