/*
 * Drives a component through enabling, disabling and destruction, and cancels its routines on the
 * way out. The flags keep the hooks paired: OnDisable runs just when an OnEnable is still open,
 * and OnDestroy is left out for a component that never woke.
 */
#include "platform/Component.h"

#include "platform/Engine.h"
#include "platform/GameObject.h"

Component::~Component() = default;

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
    // The flag is set before the call, so enabling again from inside Awake cannot run Awake twice.
    if (!awoken_) {
      awoken_ = true;
      Awake();
    }
    onEnableCalled_ = true;
    if (engine) engine->RegisterActive(this);
    OnEnable();
    if (!started_ && engine) engine->QueueStart(this);
  } else if (!should && onEnableCalled_) {
    onEnableCalled_ = false;
    if (engine) engine->UnregisterActive(this);
    CancelRoutines();
    OnDisable();
  }
}

CancellationToken Component::LifetimeToken() {
  // A cancelled source stays cancelled, so a component enabled again needs a new one; tokens given
  // out earlier remain cancelled.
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
  if (destroyed_) return;
  Engine* engine = Engine::Current();
  if (onEnableCalled_) {
    onEnableCalled_ = false;
    if (engine) engine->UnregisterActive(this);
    CancelRoutines();
    OnDisable();
  }
  // Repeated outside the branch for routines begun inside OnDisable, and for components that were
  // not enabled at this point.
  CancelRoutines();
  if (awoken_) OnDestroy();
  destroyed_ = true;
}
