#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Transform.h"

class Scene;

// A scene object: name, own active flag, layer, transform and components.
class GameObject : public std::enable_shared_from_this<GameObject> {
 public:
  // Made in the active scene, or under `parent` (keeping the local placement at zero).
  static GameObject* Create(const std::string& name = "GameObject", Transform* parent = nullptr);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& n) { name_ = n; }
  Transform* GetTransform() { return &transform_; }
  const Transform* GetTransform() const { return &transform_; }

  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  int Layer() const { return layer_; }
  void SetLayer(int layer);
  // Told of every layer change (the physics world refilters the object's bodies).
  static std::function<void(GameObject*)>& LayerChangedHook();
  Scene* GetScene() const { return scene_; }
  bool IsDestroyed() const { return destroyed_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    AttachComponent(c, HooksOf<T>());
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (!c->IsDestroyed())
        if (auto* t = ComponentCast<T>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (!c->IsDestroyed())
        if (auto* t = ComponentCast<T>(c.get())) out.push_back(t);
    return out;
  }
  // Depth first, self included; inactive objects only when asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& ch : transform_.ChildObjects())
      if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInParent() {
    for (Transform* t = &transform_; t; t = t->Parent())
      if (auto* c = t->GetGameObject()->GetComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::shared_ptr<Component>>& Components() const { return components_; }
  // The ComponentHook bits that some component of this object overrides.
  uint32_t Hooks() const { return hooks_; }

  // Engine side.
  void AttachComponent(std::shared_ptr<Component> c, uint32_t hooks);
  void RemoveComponentNow(Component* c);
  void SetSceneRecursive(Scene* s);
  void RefreshActiveInHierarchy();
  void MarkDestroyedRecursive();
  bool IsBeingDestroyed() const { return destroying_ && !destroyed_; }
  explicit GameObject(std::string name);

 private:
  friend class Transform;
  friend class Engine;
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) {
    if (!includeInactive && !activeInHierarchy_) return;
    for (auto& c : components_)
      if (!c->IsDestroyed())
        if (auto* t = ComponentCast<T>(c.get())) out.push_back(t);
    for (auto& ch : transform_.ChildObjects()) ch->CollectInChildren<T>(out, includeInactive);
  }
  void ApplyActiveChange(bool nowActive);

  std::string name_;
  Transform transform_;
  std::vector<std::shared_ptr<Component>> components_;
  Scene* scene_ = nullptr;
  int layer_ = 0;
  uint32_t hooks_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyed_ = false;
  bool destroying_ = false;
  bool destroyPending_ = false;
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

// Removes the object (or component) at the end of the frame, running its destroyed hooks.
void Destroy(GameObject* obj);
void Destroy(Component* c);
// Removes it now.
void DestroyImmediate(GameObject* obj);
void DestroyImmediate(Component* c);
// Moves a root object into the scene that survives scene loads.
void DontDestroyOnLoad(GameObject* obj);
