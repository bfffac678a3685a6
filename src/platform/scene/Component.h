#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/scene/Object.h"
#include "platform/time/Cancellation.h"

class GameObject;
class Transform;
class Collider;
struct Collision;

// Base of every component. Lifecycle hooks, in the order the engine calls them:
//   Awake (created, once the object is first active), OnEnable, Start (before the first
//   Update), Update, FixedUpdate (per physics step), LateUpdate (after all Updates),
//   OnDisable, OnDestroy.
// The engine calls Update/FixedUpdate/LateUpdate only on component types that override them.
class Component : public std::enable_shared_from_this<Component> {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  GameObject* GetGameObject() const { return gameObject_; }
  Transform* GetTransform() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const;
  bool IsDestroyed() const { return destroyed_; }
  const std::string& Name() const;

  template <class T>
  T* GetComponent() const;

  // Lifecycle hooks.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // Physics notifications, delivered inside the physics step.
  virtual void OnTriggerEnter(Collider* other) {}
  virtual void OnTriggerExit(Collider* other) {}
  virtual void OnTriggerStay(Collider* other) {}
  virtual void OnCollisionEnter(const Collision& c) {}
  virtual void OnCollisionExit(const Collision& c) {}

  // The app went to the background (true) or came back (false); see Engine::SetApplicationPaused.
  virtual void OnApplicationPause(bool paused) {}

  // This component as a collider, else nullptr: the physics world asks this of every component
  // it meets, far more cheaply than a dynamic_cast.
  virtual Collider* AsCollider() { return nullptr; }

  // A token cancelled when this component is disabled or destroyed: routines that wait on it
  // stop with their component, as per-object routines should.
  CancellationToken LifetimeToken();
  // A routine slot owned by this component: the returned source is also cancelled when the
  // component is disabled or destroyed. Stop it with StopRoutine.
  CancellationSourcePtr NewRoutineSource();
  static void StopRoutine(CancellationSourcePtr& routine);
  // The ComponentHook bits of the hooks this component's type overrides.
  uint32_t Hooks() const { return hooks_; }
  // How many components overriding OnTriggerStay are attached; with none, stays cost nothing.
  static int TriggerStayListeners();

  // Engine side: OnDisable (when enabled), OnDestroy, then marks the component destroyed.
  void RunDestroyHooks();

 private:
  friend class GameObject;
  friend class Engine;
  void CancelRoutines();
  void SetHooks(uint32_t hooks);

  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool onEnableCalled_ = false;
  bool destroyed_ = false;
  bool destroying_ = false;
  bool destroyPending_ = false;
  uint32_t hooks_ = 0;
  uint64_t seq_ = 0;
  CancellationSourcePtr lifetime_;
  std::vector<std::weak_ptr<CancellationTokenSource>> routines_;
};

// The hooks a component type overrides; the engine and the physics world skip the others.
enum ComponentHook : uint32_t {
  kHookUpdate = 1,
  kHookFixedUpdate = 2,
  kHookLateUpdate = 4,
  kHookTriggerEnter = 8,
  kHookTriggerStay = 16,
  kHookTriggerExit = 32,
  kHookCollisionEnter = 64,
  kHookCollisionExit = 128,
  kHookApplicationPause = 256,
};

// dynamic_cast<T*>(c), cheaper for a final type (only an exact type match can succeed, and
// comparing the type is far cheaper than the cast's walk over the class tree) and for Collider.
template <class T>
T* ComponentCast(Component* c) {
  if constexpr (std::is_same_v<T, Collider>)
    return c ? c->AsCollider() : nullptr;
  else if constexpr (std::is_final_v<T> && std::is_base_of_v<Component, T>)
    return c && typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
  else
    return dynamic_cast<T*>(c);
}

template <class T>
constexpr uint32_t HooksOf() {
  uint32_t h = 0;
  if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) h |= kHookUpdate;
  if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) h |= kHookFixedUpdate;
  if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) h |= kHookLateUpdate;
  using OnCollider = void (Component::*)(Collider*);
  using OnCollision = void (Component::*)(const Collision&);
  if constexpr (!std::is_same_v<decltype(&T::OnTriggerEnter), OnCollider>) h |= kHookTriggerEnter;
  if constexpr (!std::is_same_v<decltype(&T::OnTriggerStay), OnCollider>) h |= kHookTriggerStay;
  if constexpr (!std::is_same_v<decltype(&T::OnTriggerExit), OnCollider>) h |= kHookTriggerExit;
  if constexpr (!std::is_same_v<decltype(&T::OnCollisionEnter), OnCollision>) h |= kHookCollisionEnter;
  if constexpr (!std::is_same_v<decltype(&T::OnCollisionExit), OnCollision>) h |= kHookCollisionExit;
  if constexpr (!std::is_same_v<decltype(&T::OnApplicationPause), void (Component::*)(bool)>)
    h |= kHookApplicationPause;
  return h;
}
