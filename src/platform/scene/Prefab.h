#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Math.h"

class GameObject;
class Transform;

// An object template: code that builds a whole hierarchy with its components, plus the
// root's own local placement. Instantiate builds a fresh copy; hooks (Awake, OnEnable) run
// once the whole copy exists, as for a loaded object.
class Prefab {
 public:
  using Builder = std::function<void(GameObject& root)>;
  Prefab(std::string name, Builder build) : name_(std::move(name)), build_(std::move(build)) {}

  const std::string& Name() const { return name_; }
  Vector3 localPosition{0.0f};
  Quaternion localRotation{1, 0, 0, 0};
  Vector3 localScale{1.0f};
  // Copies start switched on unless the template is stored switched off.
  bool startActive = true;

  // Under `parent` (nullptr: a root of the active scene) at the template's local placement.
  GameObject* Instantiate(Transform* parent = nullptr) const;
  // At a world position and rotation.
  GameObject* Instantiate(const Vector3& position, const Quaternion& rotation, Transform* parent = nullptr) const;

 private:
  std::string name_;
  Builder build_;
};
using PrefabPtr = std::shared_ptr<Prefab>;
