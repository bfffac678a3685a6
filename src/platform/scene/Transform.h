#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Math.h"

class GameObject;

// Placement of a GameObject: parent, children in sibling order, local TRS, cached world matrix.
// The GameObject owns its Transform; children are owned through their parent's transform.
class Transform {
 public:
  explicit Transform(GameObject* owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject* GetGameObject() const { return owner_; }
  Transform* Parent() const { return parent_; }
  // Re-parents; with worldPositionStays the world placement is kept, else the local one.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int ChildCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  Transform* Find(const std::string& childName) const;  // direct child by name
  Transform* Root();
  bool IsChildOf(const Transform* ancestor) const;

  const Vector3& LocalPosition() const { return localPosition_; }
  void SetLocalPosition(const Vector3& p);
  const Quaternion& LocalRotation() const { return localRotation_; }
  void SetLocalRotation(const Quaternion& q);
  Vector3 LocalEulerAngles() const;
  void SetLocalEulerAngles(const Vector3& deg);
  const Vector3& LocalScale() const { return localScale_; }
  void SetLocalScale(const Vector3& s);
  void SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q);

  Vector3 Position() const;
  void SetPosition(const Vector3& p);
  Quaternion Rotation() const;
  void SetRotation(const Quaternion& q);
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);
  Vector3 EulerAngles() const;
  void SetEulerAngles(const Vector3& deg);
  Vector3 LossyScale() const;

  Vector3 Forward() const { return Rotation() * Vector3(0, 0, 1); }
  Vector3 Right() const { return Rotation() * Vector3(1, 0, 0); }
  Vector3 Up() const { return Rotation() * Vector3(0, 1, 0); }

  const Matrix4& LocalToWorldMatrix() const;
  const Matrix4& WorldToLocalMatrix() const;
  Vector3 TransformPoint(const Vector3& p) const;
  Vector3 InverseTransformPoint(const Vector3& p) const;
  Vector3 TransformDirection(const Vector3& d) const { return Rotation() * d; }
  Vector3 InverseTransformDirection(const Vector3& d) const { return glm::inverse(Rotation()) * d; }
  Vector3 TransformVector(const Vector3& v) const;

  void Translate(const Vector3& worldDelta) { SetPosition(Position() + worldDelta); }
  void RotateAround(const Vector3& point, const Vector3& axis, float degrees);

  // Bumped whenever the world placement of this transform may have changed.
  uint64_t ChangeStamp() const { return stamp_; }
  // Bumped when this transform's own placement in its parent, or its parent, changed (not when
  // only an ancestor moved).
  uint64_t LocalChangeStamp() const { return localStamp_; }
  // Engine side: the physics world tags the transforms of its bodies and hears, through the hook,
  // when one of them may have moved, so that it need not look at the others.
  using MovedHook = void (*)(void* tag);
  static void SetMovedHook(MovedHook hook);
  void SetPhysicsTag(void* tag) { physicsTag_ = tag; }

  // Engine side: ownership of children.
  const std::vector<std::shared_ptr<GameObject>>& ChildObjects() const { return children_; }
  std::shared_ptr<GameObject> DetachChild(GameObject* child);
  void AttachChild(std::shared_ptr<GameObject> child, int index = -1);

 private:
  void MarkDirty();
  void MarkMoved();
  Quaternion ParentRotation() const;

  GameObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<std::shared_ptr<GameObject>> children_;
  Vector3 localPosition_{0.0f};
  Quaternion localRotation_{1, 0, 0, 0};
  Vector3 localScale_{1.0f};
  // Caches of the world placement, rebuilt on first use after a change. The local matrix is kept
  // apart: a child whose parent moved needs only the one product with the parent's.
  mutable Matrix4 local_{1.0f};
  mutable Matrix4 world_{1.0f};
  mutable Matrix4 inverse_{1.0f};
  mutable Quaternion rotation_{1, 0, 0, 0};
  mutable bool localDirty_ = true;
  mutable bool dirty_ = true;
  mutable bool inverseDirty_ = true;
  mutable bool rotationDirty_ = true;
  uint64_t stamp_ = 1;
  uint64_t localStamp_ = 1;
  void* physicsTag_ = nullptr;
};
