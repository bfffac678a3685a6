#pragma once
#include <cstdint>

#include "platform/physics/Physics.h"
#include "platform/render/Mesh.h"
#include "platform/scene/Component.h"

namespace physics_internal {
struct ColliderRecord;
}

// Base of the collider components. A collider follows its object's world position, rotation and
// lossy scale. It belongs to the nearest active Rigidbody on its object or an ancestor, else it
// is static. Its object's layer decides what it collides with and which queries see it.
// Disabling it (or switching its object off) takes it out of the physics world.
class Collider : public Component {
 public:
  enum class Kind { Box, Sphere, Mesh };
  Collider();
  ~Collider() override;

  virtual Kind GetKind() const = 0;
  Collider* AsCollider() override { return this; }

  bool IsTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool trigger);
  // A trigger of a body that ignores the bodies riding beneath that body (a jelly's own cubes),
  // directly or beneath a body that rides in it: their pairs are never made, so they neither
  // enter nor stay, and cost nothing. A body that climbs in exits the trigger; one that leaves
  // meets it again. Off by default.
  bool IgnoresCarriedBodies() const { return ignoresCarried_; }
  void SetIgnoresCarriedBodies(bool ignore);
  // The body this collider moves with, or nullptr for a static collider.
  Rigidbody* AttachedRigidbody() const;
  // World-space box around the collider.
  virtual Bounds WorldBounds() const = 0;
  // The point of the collider nearest to `p` (p itself when inside; surface point for meshes).
  virtual Vector3 ClosestPoint(const Vector3& p) const = 0;
  // Creation order, used to order notifications and query results.
  uint64_t Serial() const { return serial_; }
  // True while the collider is part of a physics world.
  bool InWorld() const { return record_ != nullptr; }

  void OnEnable() override;
  void OnDisable() override;

 protected:
  void GeometryChanged();

 private:
  friend class Physics;  // queries aimed at one collider
  friend class PhysicsWorld;
  friend struct PhysicsWorld::Impl;
  physics_internal::ColliderRecord* record_ = nullptr;
  uint64_t serial_ = 0;
  bool isTrigger_ = false;
  bool ignoresCarried_ = false;
};

// A box of `size` around `center` (both in the object's local space).
class BoxCollider final : public Collider {
 public:
  Kind GetKind() const override { return Kind::Box; }
  const Vector3& Center() const { return center_; }
  void SetCenter(const Vector3& c);
  const Vector3& Size() const { return size_; }
  void SetSize(const Vector3& s);
  Bounds WorldBounds() const override;
  Vector3 ClosestPoint(const Vector3& p) const override;

 private:
  Vector3 center_{0.0f};
  Vector3 size_{1.0f};
};

// A sphere; its world radius is radius times the largest absolute axis of the lossy scale.
// Centre and radius may change every frame: the shape is updated in place.
class SphereCollider final : public Collider {
 public:
  Kind GetKind() const override { return Kind::Sphere; }
  const Vector3& Center() const { return center_; }
  void SetCenter(const Vector3& c);
  float Radius() const { return radius_; }
  void SetRadius(float r);
  void SetCenterAndRadius(const Vector3& c, float r);
  Bounds WorldBounds() const override;
  Vector3 ClosestPoint(const Vector3& p) const override;
  // World centre and radius.
  Vector3 WorldCenter() const;
  float WorldRadius() const;

 private:
  Vector3 center_{0.0f};
  float radius_ = 0.5f;
};

// A triangle mesh. Non-convex meshes are for static and kinematic colliders; a convex one (its
// hull) may also sit on a simulated body.
class MeshCollider final : public Collider {
 public:
  Kind GetKind() const override { return Kind::Mesh; }
  const MeshPtr& GetMesh() const { return mesh_; }
  void SetMesh(MeshPtr m);
  bool Convex() const { return convex_; }
  void SetConvex(bool convex);
  Bounds WorldBounds() const override;
  // Nearest point on the mesh's surface.
  Vector3 ClosestPoint(const Vector3& p) const override;
  // Without a mesh of its own it takes its object's MeshRenderer mesh.
  void OnEnable() override;

 private:
  MeshPtr mesh_;
  bool convex_ = false;
};
