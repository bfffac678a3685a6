/*
 * Makes a copy of a template by creating the root, switching it off, placing it, running the
 * builder and then switching it on if the template asks for that. The two overloads differ in
 * taking a local or a world placement.
 */
#include "platform/scene/Prefab.h"

#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"

namespace {
// Build switched off, so no hook sees a half-made copy; then wake the whole tree at once.
void Build(GameObject* root, const Prefab& prefab, const Prefab::Builder& build) {
  try {
    if (build) build(*root);
  } catch (const std::exception& e) {
    Log::Error("Template " + prefab.Name() + " failed to build: " + e.what());
  }
  // The builder may have destroyed the root; after a logged exception the partly built copy is
  // still switched on.
  if (!root->IsDestroyed() && prefab.startActive) root->SetActive(true);
}
}  // namespace

GameObject* Prefab::Instantiate(Transform* parent) const {
  GameObject* root = GameObject::Create(name_, parent);
  root->SetActive(false);
  Transform* t = root->GetTransform();
  t->SetLocalPositionAndRotation(localPosition, localRotation);
  t->SetLocalScale(localScale);
  Build(root, *this, build_);
  return root;
}

GameObject* Prefab::Instantiate(const Vector3& position, const Quaternion& rotation, Transform* parent) const {
  GameObject* root = GameObject::Create(name_, parent);
  root->SetActive(false);
  Transform* t = root->GetTransform();
  t->SetLocalScale(localScale);
  t->SetPositionAndRotation(position, rotation);
  Build(root, *this, build_);
  return root;
}
