/*
 * Keeps an object's placement and its links in the hierarchy. Local position, rotation and scale
 * are the stored values; the matrices and the world rotation are caches filled when read. Local
 * setters store and then call MarkDirty, which makes the caches of the whole subtree stale, while
 * world setters first convert their input through the parent. Links go both ways: children_ owns
 * the child objects and parent_ is a plain pointer back, so attaching and detaching must change
 * both.
 */
#include "platform/scene/Transform.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace {
// One counter serves all transforms, so each move gets a fresh value and an unchanged stamp means
// no move since it was read.
uint64_t g_stamp = 1;
Transform::MovedHook g_movedHook = nullptr;
}  // namespace

void Transform::SetMovedHook(MovedHook hook) { g_movedHook = hook; }

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[index]->GetTransform();
}

int Transform::GetSiblingIndex() const {
  if (parent_) {
    auto& sib = parent_->children_;
    for (size_t i = 0; i < sib.size(); ++i)
      if (sib[i].get() == owner_) return static_cast<int>(i);
    return -1;
  }
  Scene* s = owner_->GetScene();
  return s ? s->IndexOf(owner_) : -1;
}

void Transform::SetSiblingIndex(int index) {
  if (parent_) {
    Transform* p = parent_;
    // The index counts after removal: moving A to 1 in [A, B, C] first leaves [B, C], then gives
    // [B, A, C]. The returned pointer keeps the object alive between the two lists.
    auto self = p->DetachChild(owner_);
    p->AttachChild(self, index);
    return;
  }
  Scene* s = owner_->GetScene();
  if (!s) return;
  auto self = s->DetachRoot(owner_);
  s->AddRoot(self, index);
}

// The index lies far beyond any real list, and both lists append in that case.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

Transform* Transform::Find(const std::string& childName) const {
  for (auto& c : children_)
    if (c->Name() == childName) return c->GetTransform();
  return nullptr;
}

Transform* Transform::Root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// A transform counts as its own child here, which also lets SetParent refuse an object as its own
// parent.
bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

std::shared_ptr<GameObject> Transform::DetachChild(GameObject* child) {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == child) {
      // Taken before the erase, which might otherwise release the last reference.
      auto sp = children_[i];
      children_.erase(children_.begin() + static_cast<long>(i));
      sp->GetTransform()->parent_ = nullptr;
      return sp;
    }
  }
  return nullptr;
}

// Changes the links only; caches, scene and active state are left to the caller, as SetParent
// shows.
void Transform::AttachChild(std::shared_ptr<GameObject> child, int index) {
  child->GetTransform()->parent_ = this;
  if (index < 0 || index >= ChildCount())
    children_.push_back(std::move(child));
  else
    children_.insert(children_.begin() + index, std::move(child));
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && parent->IsChildOf(this)) return;  // would make a cycle
  Vector3 wp;
  Quaternion wr;
  Vector3 ws;
  if (worldPositionStays) {
    // World values must be read before the link changes, since later reads would go through the
    // new parent.
    wp = Position();
    wr = Rotation();
    ws = LossyScale();
  }
  std::shared_ptr<GameObject> self;
  if (parent_) {
    self = parent_->DetachChild(owner_);
  } else if (Scene* s = owner_->GetScene()) {
    self = s->DetachRoot(owner_);
  }
  // Neither list held the object, so there is no owning pointer to hand over.
  if (!self) return;
  bool wasActive = owner_->ActiveInHierarchy();
  if (parent) {
    parent->AttachChild(self);
    if (parent->owner_->GetScene() != owner_->GetScene()) owner_->SetSceneRecursive(parent->owner_->GetScene());
  } else {
    Scene* s = owner_->GetScene();
    if (s) s->AddRoot(self);
  }
  if (worldPositionStays) {
    Quaternion pr = ParentRotation();
    // From here parent_ is the new parent, and the local rotation is chosen so that parent times
    // local gives the old world rotation.
    localRotation_ = glm::normalize(glm::inverse(pr) * wr);
    localPosition_ = parent_ ? parent_->InverseTransformPoint(wp) : wp;
    Vector3 ps = parent_ ? parent_->LossyScale() : Vector3(1.0f);
    // A world scale of 2 under a parent of 4 becomes 0.5; a parent axis of 0 gives 0 instead of
    // dividing by it.
    localScale_ = Vector3(ps.x != 0 ? ws.x / ps.x : 0, ps.y != 0 ? ws.y / ps.y : 0, ps.z != 0 ? ws.z / ps.z : 0);
  }
  // Needed even when the local values are kept, as the same values mean another world placement
  // under the new parent.
  MarkDirty();
  // Refreshes only on a real difference, so a move between two active parents runs no OnDisable or
  // OnEnable.
  if (wasActive != (owner_->ActiveSelf() && (!parent_ || parent_->owner_->ActiveInHierarchy())))
    owner_->RefreshActiveInHierarchy();
}

void Transform::MarkDirty() {
  // Only this transform's local matrix is stale; descendants keep theirs and need just their world
  // values again.
  localDirty_ = true;
  MarkMoved();
  // Copied after MarkMoved, so localStamp_ stays put when only an ancestor moved, while stamp_
  // changes.
  localStamp_ = stamp_;
}

void Transform::MarkMoved() {
  // Every descendant's stamp must move, also when it is already marked (nothing read it yet):
  // a reader that compares stamps would otherwise miss the second of two changes.
  stamp_ = ++g_stamp;
  dirty_ = inverseDirty_ = rotationDirty_ = true;
  if (physicsTag_ && g_movedHook) g_movedHook(physicsTag_);
  for (auto& c : children_) c->GetTransform()->MarkMoved();
}

const Matrix4& Transform::LocalToWorldMatrix() const {
  if (dirty_) {
    if (localDirty_) {
      // Scale applies first, then rotation, then translation: with scale 2, no rotation and x
      // position 5, local x = 1 lands at 7.
      local_ = glm::translate(Matrix4(1.0f), localPosition_) * glm::toMat4(localRotation_) *
               glm::scale(Matrix4(1.0f), localScale_);
      localDirty_ = false;
    }
    // The recursion brings stale ancestors up to date first. A clean flag here can be relied on
    // because MarkMoved reaches every descendant.
    world_ = parent_ ? parent_->LocalToWorldMatrix() * local_ : local_;
    dirty_ = false;
  }
  return world_;
}

const Matrix4& Transform::WorldToLocalMatrix() const {
  if (inverseDirty_) {
    inverse_ = glm::inverse(LocalToWorldMatrix());
    inverseDirty_ = false;
  }
  return inverse_;
}

void Transform::SetLocalPosition(const Vector3& p) {
  localPosition_ = p;
  MarkDirty();
}
void Transform::SetLocalRotation(const Quaternion& q) {
  // A quaternion whose length is not 1 would distort the matrix built from it.
  localRotation_ = glm::normalize(q);
  MarkDirty();
}
void Transform::SetLocalScale(const Vector3& s) {
  localScale_ = s;
  MarkDirty();
}
void Transform::SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q) {
  localPosition_ = p;
  localRotation_ = glm::normalize(q);
  MarkDirty();
}
namespace {
// Angles in the order math::Euler composes them (z, then x, then y): x in [-90, 90], y and z
// in (-180, 180]. glm::eulerAngles assumes another order, so it does not round-trip.
Vector3 EulerOf(const Quaternion& q) {
  const glm::mat3 m = glm::mat3_cast(glm::normalize(q));  // m[column][row]
  // Rounding can push the value slightly past 1, where asin would return NaN.
  const float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
  const float x = std::asin(sx);
  float y, z;
  // The limit is reached about a quarter of a degree from straight up or down.
  if (std::abs(sx) < 0.99999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Looking straight up or down: only y + z (or y - z) is defined; put it all in y.
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  }
  return glm::degrees(Vector3(x, y, z));
}
}  // namespace

Vector3 Transform::LocalEulerAngles() const { return EulerOf(localRotation_); }
void Transform::SetLocalEulerAngles(const Vector3& d) { SetLocalRotation(math::Euler(d.x, d.y, d.z)); }

Vector3 Transform::Position() const { return Vector3(LocalToWorldMatrix()[3]); }
void Transform::SetPosition(const Vector3& p) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  MarkDirty();
}
Quaternion Transform::ParentRotation() const { return parent_ ? parent_->Rotation() : Quaternion(1, 0, 0, 0); }
Quaternion Transform::Rotation() const {
  if (rotationDirty_) {
    // Composed from quaternions rather than taken from the matrix, so scale does not disturb it.
    rotation_ = glm::normalize(ParentRotation() * localRotation_);
    rotationDirty_ = false;
  }
  return rotation_;
}
void Transform::SetRotation(const Quaternion& q) {
  // With the parent turned 30 degrees about an axis, a wanted 90 about the same axis is stored as
  // 60.
  localRotation_ = glm::normalize(glm::inverse(ParentRotation()) * q);
  MarkDirty();
}
void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  localRotation_ = glm::normalize(glm::inverse(ParentRotation()) * q);
  MarkDirty();
}
Vector3 Transform::EulerAngles() const { return EulerOf(Rotation()); }
void Transform::SetEulerAngles(const Vector3& d) { SetRotation(math::Euler(d.x, d.y, d.z)); }
Vector3 Transform::LossyScale() const {
  Vector3 s = localScale_;
  // Multiplies axis by axis and ignores rotation: a parent scale of (2, 1, 1) counts along x even
  // for a child turned by 90 degrees.
  for (Transform* t = parent_; t; t = t->parent_) s *= t->localScale_;
  return s;
}

Vector3 Transform::TransformPoint(const Vector3& p) const { return Vector3(LocalToWorldMatrix() * Vector4(p, 1.0f)); }
Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
  return Vector3(WorldToLocalMatrix() * Vector4(p, 1.0f));
}
// The w of 0 leaves out translation but keeps rotation and scale; points use 1.
Vector3 Transform::TransformVector(const Vector3& v) const { return Vector3(LocalToWorldMatrix() * Vector4(v, 0.0f)); }

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float degrees) {
  // An axis of almost no length has no direction to normalize.
  if (glm::length(axis) < 1e-6f) return;
  Quaternion q = glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
  Vector3 p = Position();
  // The offset from the point and the orientation turn by the same q: (1, 0, 0) turned 90 degrees
  // about z around the origin goes to (0, 1, 0).
  SetPositionAndRotation(point + q * (p - point), q * Rotation());
}
