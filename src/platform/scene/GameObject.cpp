/*
 * Creates, activates and destroys scene objects and runs the lifecycle hooks of their components.
 * A change of active state comes in through SetActive, AttachComponent or a new parent and ends in
 * ApplyActiveChange, which walks the subtree and compares each component's flags with the wanted
 * state. Ownership is shared: a parent's child list or a scene's root list holds the object, so
 * creation links it there. Destruction first runs the hooks over the subtree, then unlinks it and
 * passes a reference to the engine.
 */
#include "platform/scene/GameObject.h"

#include "platform/base/Log.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Scene.h"

namespace {
// An exception from a hook ends here as a log entry, so the caller's loop goes on to the remaining
// components.
void RunHookSafely(Component* c, void (Component::*hook)(), const char* what) {
  try {
    (c->*hook)();
  } catch (const std::exception& e) {
    Log::Error(std::string(what) + " of " + c->Name() + " threw: " + e.what());
  } catch (...) {
    Log::Error(std::string(what) + " of " + c->Name() + " threw an unknown exception");
  }
}
}  // namespace

GameObject::GameObject(std::string name) : name_(std::move(name)), transform_(this) {}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(const std::string& name, Transform* parent) {
  auto obj = std::make_shared<GameObject>(name);
  GameObject* raw = obj.get();
  if (parent) {
    parent->AttachChild(obj);
    raw->scene_ = parent->GetGameObject()->GetScene();
    // The new object has no components or children yet, so copying the flag is enough;
    // AttachComponent reads it later.
    raw->activeInHierarchy_ = parent->GetGameObject()->ActiveInHierarchy();
  } else if (Engine* e = Engine::Current()) {
    Scene* s = e->Scenes().ActiveScene();
    raw->scene_ = s;
    s->AddRoot(obj);
  } else {
    Log::Error("GameObject::Create without an engine: " + name);
  }
  return raw;
}

std::function<void(GameObject*)>& GameObject::LayerChangedHook() {
  static std::function<void(GameObject*)> hook;
  return hook;
}

void GameObject::SetLayer(int layer) {
  // Clamping would silently move the object into another layer's collisions.
  if (layer < 0 || layer > 31) {
    Log::Error("Layer " + std::to_string(layer) + " of " + name_ + " is outside 0..31");
    return;
  }
  // Setting the current layer again returns before the hook, so listeners do no needless work.
  if (layer == layer_) return;
  layer_ = layer;
  if (auto& hook = LayerChangedHook()) hook(this);
}

void GameObject::AttachComponent(std::shared_ptr<Component> c, uint32_t hooks) {
  c->gameObject_ = this;
  c->SetHooks(hooks);
  if (Engine* e = Engine::Current()) c->seq_ = e->NextSequence();
  // Most objects carry a few components: one allocation instead of one per doubling.
  if (components_.capacity() == 0) components_.reserve(4);
  components_.push_back(std::move(c));
  hooks_ |= hooks;
  // Components already in line with their flags are passed over, so in practice this wakes the new
  // one before AddComponent returns.
  if (activeInHierarchy_) ApplyActiveChange(true);
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  RefreshActiveInHierarchy();
}

void GameObject::RefreshActiveInHierarchy() {
  Transform* p = transform_.Parent();
  // The own flag survives under an inactive parent: with activeSelf_ true and the parent off the
  // result is false, and it turns true again once the parent does.
  bool now = activeSelf_ && (!p || p->GetGameObject()->ActiveInHierarchy());
  activeInHierarchy_ = now;
  ApplyActiveChange(now);
}

// Brings every component of this subtree in line with its active state: Awake once when
// first active, OnEnable/OnDisable on every change. Works on copies, since hooks may
// add or remove objects.
void GameObject::ApplyActiveChange(bool nowActive) {
  if (destroyed_) return;
  Engine* engine = Engine::Current();
  auto comps = components_;
  for (auto& c : comps) {
    if (c->destroyed_ || destroyed_) continue;
    // Read from the member for each component, because an earlier hook may have switched the
    // object off meanwhile.
    bool should = activeInHierarchy_ && c->enabled_;
    if (activeInHierarchy_ && !c->awoken_) {
      // Set before the call, so that an Awake which toggles the object and re-enters this method
      // does not run twice.
      c->awoken_ = true;
      RunHookSafely(c.get(), &Component::Awake, "Awake");
      if (c->destroyed_ || destroyed_) continue;
      // Awake may have disabled the component or the object, so the earlier answer is stale.
      should = activeInHierarchy_ && c->enabled_;
    }
    if (should && !c->onEnableCalled_) {
      c->onEnableCalled_ = true;
      if (engine) engine->RegisterActive(c.get());
      RunHookSafely(c.get(), &Component::OnEnable, "OnEnable");
      // A component that has already started is not queued again when it is re-enabled.
      if (!c->started_ && engine) engine->QueueStart(c.get());
    } else if (!should && c->onEnableCalled_) {
      c->onEnableCalled_ = false;
      if (engine) engine->UnregisterActive(c.get());
      c->CancelRoutines();
      RunHookSafely(c.get(), &Component::OnDisable, "OnDisable");
    }
  }
  auto children = transform_.ChildObjects();
  for (auto& ch : children) {
    // A hook may have destroyed this child or moved it elsewhere; its new parent then decides its
    // state.
    if (ch->destroyed_ || ch->GetTransform()->Parent() != &transform_) continue;
    bool childNow = ch->activeSelf_ && activeInHierarchy_;
    ch->activeInHierarchy_ = childNow;
    ch->ApplyActiveChange(childNow);
  }
}

void GameObject::SetSceneRecursive(Scene* s) {
  scene_ = s;
  for (auto& ch : transform_.ChildObjects()) ch->SetSceneRecursive(s);
}

void GameObject::RemoveComponentNow(Component* c) {
  for (size_t i = 0; i < components_.size(); ++i) {
    if (components_[i].get() == c) {
      components_.erase(components_.begin() + static_cast<long>(i));
      // Bits cannot simply be subtracted, as another component may share them: removing 0b011
      // beside 0b010 must leave 0b010.
      hooks_ = 0;
      for (auto& left : components_) hooks_ |= left->hooks_;
      return;
    }
  }
}

// Children first, then this object's components (OnDisable, then OnDestroy).
void GameObject::MarkDestroyedRecursive() {
  // The destroying_ test stops a second pass when a hook destroys this object again.
  if (destroyed_ || destroying_) return;
  destroying_ = true;
  auto children = transform_.ChildObjects();
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->MarkDestroyedRecursive();
  auto comps = components_;
  for (auto& c : comps) c->RunDestroyHooks();
  // Set only after the hooks, so while they run a Ref to this object still resolves.
  destroyed_ = true;
  activeInHierarchy_ = false;
}

void Destroy(GameObject* obj) {
  if (!obj || obj->IsDestroyed()) return;
  if (Engine* e = Engine::Current())
    e->QueueDestroy(obj);
  else
    DestroyImmediate(obj);
}

void DestroyImmediate(GameObject* obj) {
  if (!obj || obj->IsDestroyed() || obj->IsBeingDestroyed()) return;
  // Detaching drops the owning list's reference; this one keeps the object valid for the calls
  // that follow.
  auto keep = obj->shared_from_this();
  // Runs before the unlinking, so the hooks can still reach the parent and the scene.
  obj->MarkDestroyedRecursive();
  Transform* t = obj->GetTransform();
  if (t->Parent()) {
    t->Parent()->DetachChild(obj);
  } else if (Scene* s = obj->GetScene()) {
    s->DetachRoot(obj);
  }
  obj->SetSceneRecursive(nullptr);
  // A hook of this object may still be running (it destroyed itself, or its scene was
  // replaced under it): the memory stays until the end of the frame.
  if (Engine* e = Engine::Current()) e->KeepUntilEndOfFrame(std::move(keep));
}

void Destroy(Component* c) {
  if (!c || c->IsDestroyed()) return;
  if (Engine* e = Engine::Current())
    e->QueueDestroy(c);
  else
    DestroyImmediate(c);
}

void DestroyImmediate(Component* c) {
  if (!c || c->IsDestroyed()) return;
  // RemoveComponentNow releases the object's own reference, so the component needs this one until
  // the end.
  auto keep = c->shared_from_this();
  c->RunDestroyHooks();
  if (GameObject* go = c->GetGameObject()) go->RemoveComponentNow(c);
  if (Engine* e = Engine::Current()) e->KeepUntilEndOfFrame(std::move(keep));
}

void DontDestroyOnLoad(GameObject* obj) {
  if (!obj) return;
  Engine* e = Engine::Current();
  if (!e) return;
  // A child cannot change scene apart from its parent, so its topmost ancestor moves with the
  // whole tree.
  Transform* root = obj->GetTransform()->Root();
  GameObject* rootObj = root->GetGameObject();
  Scene* from = rootObj->GetScene();
  Scene* to = e->Scenes().PersistentScene();
  if (from == to || !from) return;
  auto sp = from->DetachRoot(rootObj);
  if (!sp) return;
  to->AddRoot(sp);
  rootObj->SetSceneRecursive(to);
}
