/*
 * Takes a component through its lifecycle as it is enabled, disabled and destroyed. SetEnabled and
 * RunDestroyHooks call the hooks themselves and tell the current engine what to run per frame,
 * while flags record which hooks have been called, so that OnEnable is matched by one OnDisable.
 * Going inactive also cancels the routines tied to the component. With no current engine the hooks
 * still run, but nothing is registered or queued for Start.
 */
#include "platform/scene/Component.h"

#include "platform/base/Log.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"

namespace {
// A throwing hook is reported and the engine carries on, as in every other hook call.
void Safely(Component* c, void (Component::*hook)(), const char* what) {
  try {
    (c->*hook)();
  } catch (const std::exception& e) {
    Log::Error(std::string(what) + " of " + c->Name() + " threw: " + e.what());
  } catch (...) {
    Log::Error(std::string(what) + " of " + c->Name() + " threw an unknown exception");
  }
}
int g_triggerStayListeners = 0;
}  // namespace

Component::~Component() {
  if (hooks_ & kHookTriggerStay) --g_triggerStayListeners;
}

int Component::TriggerStayListeners() { return g_triggerStayListeners; }

void Component::SetHooks(uint32_t hooks) {
  // Adds the difference between new and old bits (1, 0 or -1), so setting the same hooks again
  // does not count the component twice.
  g_triggerStayListeners += ((hooks & kHookTriggerStay) ? 1 : 0) - ((hooks_ & kHookTriggerStay) ? 1 : 0);
  hooks_ = hooks;
}

Transform* Component::GetTransform() const { return gameObject_ ? gameObject_->GetTransform() : nullptr; }

const std::string& Component::Name() const {
  static const std::string none;
  return gameObject_ ? gameObject_->Name() : none;
}

bool Component::IsActiveAndEnabled() const {
  return !destroyed_ && enabled_ && gameObject_ && gameObject_->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!gameObject_ || destroyed_) return;
  Engine* engine = Engine::Current();
  bool should = enabled_ && gameObject_->ActiveInHierarchy();
  if (should && !onEnableCalled_) {
    if (!awoken_) {
      // Set before the call, so an Awake that toggles the component does not run itself again.
      awoken_ = true;
      Safely(this, &Component::Awake, "Awake");
      // Awake may have disabled or destroyed the component, and then OnEnable must not follow.
      if (destroyed_ || !enabled_) return;
    }
    onEnableCalled_ = true;
    if (engine) engine->RegisterActive(this);
    Safely(this, &Component::OnEnable, "OnEnable");
    if (!started_ && engine) engine->QueueStart(this);
  } else if (!should && onEnableCalled_) {
    onEnableCalled_ = false;
    if (engine) engine->UnregisterActive(this);
    CancelRoutines();
    Safely(this, &Component::OnDisable, "OnDisable");
  }
}

CancellationToken Component::LifetimeToken() {
  // A cancelled source stays cancelled, so a component enabled again needs a new one.
  if (!lifetime_ || lifetime_->IsCancellationRequested()) lifetime_ = NewCancellationSource();
  return lifetime_->Token();
}

CancellationSourcePtr Component::NewRoutineSource() {
  auto src = NewCancellationSource();
  // Drop slots of routines that are already over, so the list stays short.
  std::erase_if(routines_, [](const std::weak_ptr<CancellationTokenSource>& w) {
    auto s = w.lock();
    return !s || s->IsCancellationRequested();
  });
  routines_.push_back(src);
  return src;
}

void Component::StopRoutine(CancellationSourcePtr& routine) {
  if (routine) routine->Cancel();
  routine.reset();
}

void Component::CancelRoutines() {
  if (lifetime_) lifetime_->Cancel();
  for (auto& w : routines_)
    if (auto s = w.lock()) s->Cancel();
  routines_.clear();
}

void Component::RunDestroyHooks() {
  if (destroyed_ || destroying_) return;
  destroying_ = true;  // a hook that destroys this component again finds it under way
  Engine* engine = Engine::Current();
  if (onEnableCalled_) {
    onEnableCalled_ = false;
    if (engine) engine->UnregisterActive(this);
    CancelRoutines();
    Safely(this, &Component::OnDisable, "OnDisable");
  }
  // Also catches routines begun in OnDisable, and those of a component that was not enabled.
  CancelRoutines();
  // A component that never woke gets no OnDestroy.
  if (awoken_) Safely(this, &Component::OnDestroy, "OnDestroy");
  destroyed_ = true;
}
