/*
 * Keeps a body's settings in its fields and passes changes to a Bullet body while one exists. A
 * non-null record_ means the body is in the world; nothing here assigns it, and the enable and
 * disable hooks only notify PhysicsWorld. Setters store the value first and then notify the world,
 * so values set before entry are simply kept. Velocities go to the Bullet body when there is one
 * and to the fields otherwise, while forces and torques need a simulated body and are dropped
 * without one.
 */
#include "platform/physics/Rigidbody.h"

#include <btBulletDynamicsCommon.h>

#include "platform/physics/PhysicsInternal.h"
#include "platform/time/Time.h"

namespace {
btVector3 Bt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
Vector3 Glm(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
}  // namespace

Rigidbody::Rigidbody() = default;

Rigidbody::~Rigidbody() {
  // A body still in the world has to be reported before its memory goes; with no current world
  // there is nobody to tell.
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyDisabled(this);
}

void Rigidbody::OnEnable() {
  if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyEnabled(this);
}

void Rigidbody::OnDisable() {
  if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyDisabled(this);
}

void Rigidbody::SetIsKinematic(bool kinematic) {
  // Setting the same value again stops here, so the world is not told of a type change that did
  // not happen.
  if (kinematic == isKinematic_) return;
  isKinematic_ = kinematic;
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyTypeChanged(this);
}

void Rigidbody::SetUseGravity(bool use) {
  if (use == useGravity_) return;
  useGravity_ = use;
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyPropertiesChanged(this);
}

void Rigidbody::SetMass(float mass) {
  // Bullet treats zero mass as a static body, so the mass stays positive. Clamping before the
  // comparison means a second SetMass(0) finds 1e-7 already stored and returns.
  mass = mass > 1e-7f ? mass : 1e-7f;
  if (mass == mass_) return;
  mass_ = mass;
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyPropertiesChanged(this);
}

void Rigidbody::SetDrag(float drag) {
  // Negative drag would add speed instead of removing it, so it becomes zero.
  drag_ = drag > 0.0f ? drag : 0.0f;
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyPropertiesChanged(this);
}

void Rigidbody::SetAngularDrag(float drag) {
  angularDrag_ = drag > 0.0f ? drag : 0.0f;
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyPropertiesChanged(this);
}

void Rigidbody::SetFreezeRotation(bool freeze) {
  if (freeze == freezeRotation_) return;
  freezeRotation_ = freeze;
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyPropertiesChanged(this);
}

void Rigidbody::SetContinuousCollision(bool on) {
  if (on == continuous_) return;
  continuous_ = on;
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->BodyPropertiesChanged(this);
}

Vector3 Rigidbody::Velocity() const { return record_ ? Glm(record_->body->getLinearVelocity()) : velocity_; }

void Rigidbody::SetVelocity(const Vector3& v) {
  if (!record_) {
    velocity_ = v;
    return;
  }
  if (isKinematic_) return;  // a kinematic body's velocity comes from its moves
  record_->body->setLinearVelocity(Bt(v));
  // Bullet does not move a sleeping body, so without this the new velocity would have no effect
  // until something else woke it.
  record_->body->activate(true);
}

Vector3 Rigidbody::AngularVelocity() const {
  return record_ ? Glm(record_->body->getAngularVelocity()) : angularVelocity_;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
  if (!record_) {
    angularVelocity_ = w;
    return;
  }
  if (isKinematic_) return;
  record_->body->setAngularVelocity(Bt(w));
  record_->body->activate(true);
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
  if (!record_ || isKinematic_) return;
  btRigidBody* b = record_->body;
  switch (mode) {
    case ForceMode::Force:
      b->applyCentralForce(Bt(force));
      break;
    case ForceMode::Acceleration:
      // Bullet divides force by mass, so multiplying here cancels it: an acceleration of 3 on a
      // mass of 2 becomes a force of 6.
      b->applyCentralForce(Bt(force * mass_));
      break;
    case ForceMode::Impulse:
      b->applyCentralImpulse(Bt(force));
      break;
    case ForceMode::VelocityChange:
      // setLinearVelocity ignores the linear factor, so it is applied by hand to keep locked axes
      // still.
      b->setLinearVelocity(b->getLinearVelocity() + Bt(force) * b->getLinearFactor());
      break;
  }
  b->activate(true);
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
  if (!record_ || isKinematic_) return;
  btRigidBody* b = record_->body;
  const btVector3 t = Bt(torque) * b->getAngularFactor();
  switch (mode) {
    case ForceMode::Force:
      b->applyTorque(t);
      break;
    // Spread over the coming step as a velocity change, so the mass distribution does not matter.
    case ForceMode::Acceleration:
      // With a step of 0.02 s, an acceleration of 10 adds 0.2 radians per second per call.
      b->setAngularVelocity(b->getAngularVelocity() + t * Time::FixedDeltaTime());
      break;
    case ForceMode::Impulse:
      b->applyTorqueImpulse(t);
      break;
    case ForceMode::VelocityChange:
      b->setAngularVelocity(b->getAngularVelocity() + t);
      break;
  }
  b->activate(true);
}

void Rigidbody::SetSleepDelay(float seconds) {
  // Even a delay of 0 becomes 0.05 seconds.
  sleepDelay_ = seconds > 0.05f ? seconds : 0.05f;
  if (record_) physics_internal::SetSleepDelay(record_, sleepDelay_);
}

void Rigidbody::Sleep() {
  if (!record_) {
    // Outside the world the request is only remembered; IsSleeping reports it until WakeUp clears
    // it.
    sleepRequested_ = true;
    velocity_ = angularVelocity_ = Vector3(0.0f);
    return;
  }
  if (isKinematic_) return;  // kinematic bodies rest on their own once they stop moving
  btRigidBody* b = record_->body;
  // Speeds are cleared before the state changes, so a later wake-up does not resume the old
  // motion.
  b->setLinearVelocity(btVector3(0, 0, 0));
  b->setAngularVelocity(btVector3(0, 0, 0));
  b->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
  sleepRequested_ = false;
  if (record_ && !isKinematic_) record_->body->activate(true);
}

bool Rigidbody::IsSleeping() const {
  if (!record_) return sleepRequested_;
  return record_->body->getActivationState() == ISLAND_SLEEPING;
}
