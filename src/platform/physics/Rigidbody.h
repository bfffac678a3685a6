#pragma once
#include "platform/physics/Physics.h"
#include "platform/scene/Component.h"

namespace physics_internal {
struct BodyRecord;
}

enum class ForceMode {
  Force,           // mass * distance / time^2, over the next step
  Acceleration,    // distance / time^2, over the next step, whatever the mass
  Impulse,         // mass * distance / time, at once
  VelocityChange,  // distance / time, at once, whatever the mass
};

// A body made of the colliders on its object and its children (down to the next Rigidbody).
// Kinematic bodies follow their Transform; simulated ones move under gravity and contacts and
// write their placement back to the Transform after each step. Simulated bodies fall asleep when
// they come to rest; forces, velocity changes and moving neighbours wake them.
// The body turns about its object's origin (not about the colliders' centroid).
class Rigidbody final : public Component {
 public:
  Rigidbody();
  ~Rigidbody() override;

  bool IsKinematic() const { return isKinematic_; }
  void SetIsKinematic(bool kinematic);
  bool UseGravity() const { return useGravity_; }
  void SetUseGravity(bool use);
  float Mass() const { return mass_; }
  void SetMass(float mass);
  // Velocity lost per second, as a rate: v' = -drag * v.
  float Drag() const { return drag_; }
  void SetDrag(float drag);
  float AngularDrag() const { return angularDrag_; }
  void SetAngularDrag(float drag);
  bool FreezeRotation() const { return freezeRotation_; }
  void SetFreezeRotation(bool freeze);
  // A fast body sweeps ahead of its step so that it does not sink into what it meets (on by
  // default); bodies kept in place by game code can go without.
  bool ContinuousCollision() const { return continuous_; }
  void SetContinuousCollision(bool on);

  // World velocity; a kinematic body reports the velocity of its last move.
  Vector3 Velocity() const;
  void SetVelocity(const Vector3& v);
  // World angular velocity in radians per second.
  Vector3 AngularVelocity() const;
  void SetAngularVelocity(const Vector3& w);
  // Through the centre of the body; ignored on kinematic bodies.
  void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);

  // How long the body must stay slow before it falls asleep by itself. A body under gravity that
  // touches nothing when it would fall asleep stays awake.
  static constexpr float DEFAULT_SLEEP_DELAY = 2.0f;
  float SleepDelay() const { return sleepDelay_; }
  void SetSleepDelay(float seconds);

  void Sleep();
  void WakeUp();
  bool IsSleeping() const;
  // True while the body is part of a physics world.
  bool InWorld() const { return record_ != nullptr; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend struct PhysicsWorld::Impl;
  physics_internal::BodyRecord* record_ = nullptr;
  Vector3 velocity_{0.0f};  // kept while out of the world
  Vector3 angularVelocity_{0.0f};
  float mass_ = 1.0f;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  float sleepDelay_ = DEFAULT_SLEEP_DELAY;
  bool isKinematic_ = false;
  bool useGravity_ = true;
  bool freezeRotation_ = false;
  bool continuous_ = true;
  bool sleepRequested_ = false;
};
