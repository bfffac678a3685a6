/*
 * Turns changes to a collider's settings into reports to the current PhysicsWorld, and works out
 * bounds and nearest points from the object's Transform. A setter returns early on an equal value
 * and otherwise stores the new one, reporting it only while the collider has a record in a world.
 * Centre, size and radius go through GeometryChanged, while the trigger, mesh and convex setters
 * ask for a rebuild. Bounds and nearest points don't read that record, so they follow the
 * Transform even when it moved after the last step.
 */
#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/physics/PhysicsInternal.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"

namespace {
uint64_t g_colliderSerial = 0;

Vector3 AbsScale(const Transform* t) { return glm::abs(t->LossyScale()); }

// Each rotated axis adds its absolute reach to the world axes. Half sizes (1, 1, 1) turned 45
// degrees about Z reach (1.41, 1.41, 1), so the size is about (2.83, 2.83, 2).
Bounds OrientedBoxBounds(const Vector3& center, const Quaternion& rot, const Vector3& half) {
  Matrix4 r = glm::toMat4(rot);
  Vector3 e(0.0f);
  for (int i = 0; i < 3; ++i) e += glm::abs(Vector3(r[i])) * half[i];
  return Bounds{center, e * 2.0f};
}

// Nearest point of triangle abc to p (regions of the triangle's Voronoi diagram).
Vector3 ClosestOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
  Vector3 ab = b - a, ac = c - a, ap = p - a;
  float d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return a;
  Vector3 bp = p - b;
  float d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) return b;
  float vc = d1 * d4 - d3 * d2;
  // d1 and -d3 are p's distances along ab from a and from b, both scaled by the length of ab, so
  // their ratio needs no square root. With ab 4 long and p 1 past a, d1 = 4 and d3 = -12, giving 4
  // / 16 = 0.25 of the edge.
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
  Vector3 cp = p - c;
  float d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) return c;
  float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
  float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // Only a p that projects inside the triangle gets here; va, vb and vc are then the unnormalised
  // weights of the corners.
  float denom = 1.0f / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}
}  // namespace

// Counts from 1 through a plain, unlocked counter, so colliders must not be constructed on two
// threads at once.
Collider::Collider() : serial_(++g_colliderSerial) {}

// The derived part is already destroyed here, so ColliderDisabled can't rely on GetKind or
// WorldBounds for this pointer.
Collider::~Collider() {
  // Normally gone in OnDisable; this covers a component dropped without its hooks.
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->ColliderDisabled(this);
}

void Collider::OnEnable() {
  if (PhysicsWorld* w = PhysicsWorld::Current()) w->ColliderEnabled(this);
}

void Collider::OnDisable() {
  if (PhysicsWorld* w = PhysicsWorld::Current()) w->ColliderDisabled(this);
}

void Collider::SetIsTrigger(bool trigger) {
  if (isTrigger_ == trigger) return;
  isTrigger_ = trigger;
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->ColliderRebuild(this);
}

void Collider::SetIgnoresCarriedBodies(bool ignore) {
  if (ignoresCarried_ == ignore) return;
  ignoresCarried_ = ignore;
  // On a solid collider the flag is only stored; turning it into a trigger later rebuilds it
  // anyway.
  if (record_ && isTrigger_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->ColliderRebuild(this);
}

Rigidbody* Collider::AttachedRigidbody() const {
  // While in a world, the record's body is the answer, and a record without one means static.
  // Outside a world there is no record, so the body is looked up afresh.
  if (record_) return record_->body ? record_->body->rigidbody : nullptr;
  return physics_internal::FindBodyFor(this);
}

void Collider::GeometryChanged() {
  if (record_)
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->ColliderGeometryChanged(this);
}

// --- BoxCollider

void BoxCollider::SetCenter(const Vector3& c) {
  if (c == center_) return;
  center_ = c;
  GeometryChanged();
}

void BoxCollider::SetSize(const Vector3& s) {
  if (s == size_) return;
  size_ = s;
  GeometryChanged();
}

Bounds BoxCollider::WorldBounds() const {
  const Transform* t = GetTransform();
  if (!t) return {};
  return OrientedBoxBounds(t->TransformPoint(center_), t->Rotation(), glm::abs(size_) * 0.5f * AbsScale(t));
}

Vector3 BoxCollider::ClosestPoint(const Vector3& p) const {
  const Transform* t = GetTransform();
  if (!t) return p;
  Vector3 c = t->TransformPoint(center_);
  Quaternion r = t->Rotation();
  Vector3 half = glm::abs(size_) * 0.5f * AbsScale(t);
  Vector3 local = glm::inverse(r) * (p - c);
  Vector3 clamped = glm::clamp(local, -half, half);
  // A point inside comes back exactly as given, without the rounding of a trip through the
  // rotation and back.
  if (clamped == local) return p;
  return c + r * clamped;
}

// --- SphereCollider

void SphereCollider::SetCenter(const Vector3& c) {
  if (c == center_) return;
  center_ = c;
  GeometryChanged();
}

void SphereCollider::SetRadius(float r) {
  if (r == radius_) return;
  radius_ = r;
  GeometryChanged();
}

// Changing both values here sends one geometry report where two separate setters would send two.
void SphereCollider::SetCenterAndRadius(const Vector3& c, float r) {
  if (c == center_ && r == radius_) return;
  center_ = c;
  radius_ = r;
  GeometryChanged();
}

Vector3 SphereCollider::WorldCenter() const {
  const Transform* t = GetTransform();
  return t ? t->TransformPoint(center_) : center_;
}

float SphereCollider::WorldRadius() const {
  const Transform* t = GetTransform();
  Vector3 s = t ? AbsScale(t) : Vector3(1.0f);
  // The largest axis keeps the shape a sphere under uneven scale: radius 0.5 with scale (1, -3, 2)
  // gives 1.5.
  return std::abs(radius_) * std::max({s.x, s.y, s.z});
}

Bounds SphereCollider::WorldBounds() const { return Bounds{WorldCenter(), Vector3(WorldRadius() * 2.0f)}; }

Vector3 SphereCollider::ClosestPoint(const Vector3& p) const {
  Vector3 c = WorldCenter();
  float r = WorldRadius();
  Vector3 d = p - c;
  float len = glm::length(d);
  // This also keeps the division below from meeting zero: the radius is never negative, so a
  // length beyond it is above zero.
  if (len <= r) return p;
  return c + d * (r / len);
}

// --- MeshCollider

void MeshCollider::SetMesh(MeshPtr m) {
  if (m == mesh_) return;
  mesh_ = std::move(m);
  if (InWorld())
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->ColliderRebuild(this);
}

void MeshCollider::OnEnable() {
  // The mesh must be in place before the base class reports the collider to the world. Once taken
  // it is kept, so enabling again doesn't pick up a different renderer mesh.
  if (!mesh_)
    if (auto* r = GetComponent<MeshRenderer>()) mesh_ = r->GetMesh();
  Collider::OnEnable();
}

void MeshCollider::SetConvex(bool convex) {
  if (convex == convex_) return;
  convex_ = convex;
  if (InWorld())
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->ColliderRebuild(this);
}

Bounds MeshCollider::WorldBounds() const {
  const Transform* t = GetTransform();
  if (!t) return {};
  if (!mesh_) return Bounds{t->Position(), Vector3(0.0f)};
  const Bounds& b = mesh_->GetBounds();
  const Matrix4& m = t->LocalToWorldMatrix();
  Vector3 e(0.0f);
  // Transforms the mesh's local box rather than its vertices, so the result encloses the mesh but
  // may be looser than a box fitted to the rotated vertices.
  for (int i = 0; i < 3; ++i) e += glm::abs(Vector3(m[i])) * b.Extents()[i];
  return Bounds{Vector3(m * Vector4(b.center, 1.0f)), e * 2.0f};
}

Vector3 MeshCollider::ClosestPoint(const Vector3& p) const {
  const Transform* t = GetTransform();
  if (!t || !mesh_ || mesh_->indices.size() < 3) return t ? t->Position() : p;
  const Matrix4& m = t->LocalToWorldMatrix();
  auto world = [&](uint32_t i) { return Vector3(m * Vector4(mesh_->vertices[i], 1.0f)); };
  Vector3 best = p;
  float bestD = std::numeric_limits<float>::max();
  const auto& idx = mesh_->indices;
  const size_t nv = mesh_->vertices.size();
  // Tests every triangle in world space, so the cost grows with the mesh. An incomplete last
  // triple is left out, triangles with an index out of range are skipped, and if none remains p
  // itself is returned.
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    if (idx[i] >= nv || idx[i + 1] >= nv || idx[i + 2] >= nv) continue;
    Vector3 q = ClosestOnTriangle(p, world(idx[i]), world(idx[i + 1]), world(idx[i + 2]));
    float d = glm::dot(q - p, q - p);
    if (d < bestD) {
      bestD = d;
      best = q;
    }
  }
  return best;
}
