/*
 * Runs the main loop and keeps the lists of components it calls. A component arrives through
 * RegisterActive and QueueStart, gets its Start from RunStarts, and is then called by RunHook.
 * Hooks may add, disable or destroy components while a list is being walked, so removal only
 * empties a slot, queued destruction waits for FlushDestroys, and removed objects stay in memory
 * until ReleaseRemoved. An exception from a component's hook is logged and the frame goes on.
 */
#include "platform/scene/Engine.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/device/Input.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/MainThread.h"
#include "platform/time/Stopwatch.h"
#include "platform/time/Time.h"
#include "platform/time/Tween.h"

namespace {
Engine* g_engine = nullptr;

template <class F>
void Guarded(Component* c, const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Log::Error(std::string(what) + " of " + c->Name() + " threw: " + e.what());
  } catch (...) {
    Log::Error(std::string(what) + " of " + c->Name() + " threw an unknown exception");
  }
}
}  // namespace

Engine* Engine::Current() { return g_engine; }

// The newest engine becomes the current one, even when another still exists.
Engine::Engine(EngineConfig config) : config_(config) {
  if (g_engine) Log::Warning("A second engine replaces the current one");
  g_engine = this;
  Time::Reset();
  MainThread::BindToCurrentThread();
  tweens_ = std::make_unique<TweenService>();
}

Engine::~Engine() {
  // Tweens are killed again near the end, and removed objects are released twice, because the
  // hooks and destructors run by the steps between may add more.
  tweens_->KillAll(false);
  scenes_.UnloadAll();
  FlushDestroys();
  ReleaseRemoved();
  scheduler_.Clear();
  ReleaseRemoved();
  tweens_->KillAll(false);
  Assets::ResetPending();
  Input::Reset();
  // Cleared last, so hooks that run during the teardown still find an engine through Current(). An
  // engine that has been replaced leaves its successor in place.
  if (g_engine == this) g_engine = nullptr;
}

void Engine::SetTargetFrameRate(int fps) { Time::SetTargetFrameRate(fps); }
int Engine::TargetFrameRate() const { return Time::TargetFrameRate(); }

void Engine::AddSystem(EngineSystem* system) {
  if (std::find(systems_.begin(), systems_.end(), system) == systems_.end()) systems_.push_back(system);
}
void Engine::RemoveSystem(EngineSystem* system) { std::erase(systems_, system); }
void Engine::AddFrameStartHook(std::function<void()> hook) { frameStartHooks_.push_back(std::move(hook)); }

void Engine::HookList::Insert(Component* c) {
  items.push_back(c);
  dirty = true;
}
void Engine::HookList::Remove(Component* c) {
  // The slot is emptied and not erased, so a pass that is walking the list keeps its indices.
  // Compact drops it later.
  auto it = std::find(items.begin(), items.end(), c);
  if (it != items.end()) {
    *it = nullptr;
    dirty = true;
  }
}
void Engine::HookList::Compact() {
  if (!dirty) return;
  std::erase(items, nullptr);
  // Hooks run in creation order, also for components enabled again later.
  std::stable_sort(items.begin(), items.end(),
                   [](const Component* a, const Component* b) { return a->seq_ < b->seq_; });
  dirty = false;
}

void Engine::RegisterActive(Component* c) {
  if (c->hooks_ & kHookUpdate) update_.Insert(c);
  if (c->hooks_ & kHookFixedUpdate) fixedUpdate_.Insert(c);
  if (c->hooks_ & kHookLateUpdate) lateUpdate_.Insert(c);
  if (c->hooks_ & kHookApplicationPause) pause_.Insert(c);
}
void Engine::UnregisterActive(Component* c) {
  if (c->hooks_ & kHookUpdate) update_.Remove(c);
  if (c->hooks_ & kHookFixedUpdate) fixedUpdate_.Remove(c);
  if (c->hooks_ & kHookLateUpdate) lateUpdate_.Remove(c);
  if (c->hooks_ & kHookApplicationPause) pause_.Remove(c);
}
int Engine::ActiveCount(uint32_t hook) const {
  const HookList& l = hook == kHookUpdate ? update_ : (hook == kHookFixedUpdate ? fixedUpdate_ : lateUpdate_);
  // Slots emptied since the last Compact are still in the list and must not be counted.
  return static_cast<int>(std::count_if(l.items.begin(), l.items.end(), [](Component* c) { return c != nullptr; }));
}
void Engine::KeepUntilEndOfFrame(std::shared_ptr<const void> removed) { removed_.push_back(std::move(removed)); }
void Engine::ReleaseRemoved() {
  // Releasing runs destructors, which may remove more.
  while (!removed_.empty()) {
    std::vector<std::shared_ptr<const void>> now;
    // The list is moved out first, so a destructor that calls KeepUntilEndOfFrame adds to removed_
    // and not to the vector being destroyed. The loop then picks up what was added.
    now.swap(removed_);
  }
}
void Engine::QueueStart(Component* c) { startQueue_.push_back(Ref<Component>(c)); }
void Engine::QueueDestroy(GameObject* obj) {
  // The flag keeps an object destroyed twice in one frame from being queued twice.
  if (obj->destroyPending_) return;
  obj->destroyPending_ = true;
  destroyObjects_.push_back(Ref<GameObject>(obj));
}
void Engine::QueueDestroy(Component* c) {
  if (c->destroyPending_) return;
  c->destroyPending_ = true;
  destroyComponents_.push_back(Ref<Component>(c));
}

void Engine::RunStarts() {
  // Starts may create objects whose Start must also run before their first update.
  for (int round = 0; round < 16 && !startQueue_.empty(); ++round) {
    std::vector<Ref<Component>> queue;
    queue.swap(startQueue_);
    for (auto& r : queue) {
      Component* c = r.Get();
      // A component that is inactive now is dropped from the queue; SetEnabled queues it again
      // when it is next enabled. One enabled twice before this point is queued twice, and started_
      // lets only the first entry through.
      if (!c || c->started_ || !c->IsActiveAndEnabled()) continue;
      c->started_ = true;
      Guarded(c, "Start", [&] { c->Start(); });
    }
  }
}

void Engine::RunHook(HookList& list, uint32_t hook) {
  list.Compact();
  // Components added during the pass wait for the next frame.
  const size_t n = list.items.size();
  for (size_t i = 0; i < n; ++i) {
    // Read by index each time, since a hook that enables a component may make the vector grow and
    // move. With 5 items at the start, a sixth added by a hook is not reached in this pass.
    Component* c = list.items[i];
    // Empty slots belong to components disabled earlier in the pass. Those not yet started wait
    // for RunStarts.
    if (!c || !c->started_) continue;
    const double t0 = profiling_ ? SteadySeconds() : 0.0;
    // Taken before the call, as the hook may destroy the component; the type_info itself lives as
    // long as the program.
    const std::type_info* type = profiling_ ? &typeid(*c) : nullptr;
    switch (hook) {
      case kHookUpdate:
        Guarded(c, "Update", [&] { c->Update(); });
        break;
      case kHookFixedUpdate:
        Guarded(c, "FixedUpdate", [&] { c->FixedUpdate(); });
        break;
      case kHookLateUpdate:
        Guarded(c, "LateUpdate", [&] { c->LateUpdate(); });
        break;
    }
    if (type) AddTypeTime(*type, SteadySeconds() - t0);
  }
  list.Compact();
}

void Engine::SetApplicationPaused(bool paused, PauseReason reason) {
  const bool was = ApplicationPaused();
  const auto bit = static_cast<uint32_t>(reason);
  // Each reason is one bit. With Background (1) and FullScreenAdvert (2) both set the value is 3;
  // lifting Background leaves 2, so the app stays paused and no component is told.
  pauseReasons_ = paused ? pauseReasons_ | bit : pauseReasons_ & ~bit;
  if (ApplicationPaused() == was) return;
  pause_.Compact();
  const size_t n = pause_.items.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = pause_.items[i];
    if (!c || !c->started_) continue;
    Guarded(c, "OnApplicationPause", [&] { c->OnApplicationPause(paused); });
  }
  pause_.Compact();
}

void Engine::RunFixedSteps() {
  // The cap limits what a slow frame adds: with the default of 1/3 s, a frame of 1 s adds 1/3 s.
  // What is left after the steps carries over, so a frame of 0.05 s with steps of 0.02 s runs two
  // and keeps 0.01 s.
  fixedAccumulator_ += std::min<double>(Time::DeltaTime(), config_.maximumDeltaTime);
  // The step length may change between steps (code may set it at run time).
  while (fixedAccumulator_ + 1e-9 >= Time::FixedDeltaTime()) {
    const float step = Time::FixedDeltaTime();
    fixedAccumulator_ -= step;
    Time::AdvanceFixedTime(step);
    Time::SetInFixedStep(true);
    double mark = profiling_ ? SteadySeconds() : 0.0;
    // Components created in the previous step get their Start before their first FixedUpdate.
    RunStarts();
    RunHook(fixedUpdate_, kHookFixedUpdate);
    Lap(profiling_, mark, times_.fixedHooks);
    // Walks a copy, so a system may add or remove systems during its step; the change counts from
    // the next pass.
    for (auto* s : std::vector<EngineSystem*>(systems_)) {
      const std::type_info* type = profiling_ ? &typeid(*s) : nullptr;
      s->FixedStep(step);
      if (type) {
        const double before = mark;
        Lap(true, mark, times_.fixedSystems);
        AddTypeTime(*type, mark - before);
      }
    }
    Time::SetInFixedStep(false);
  }
}

void Engine::FlushDestroys() {
  // Destroy hooks may queue more destruction, which the next round handles. After 8 rounds the
  // rest waits for the next flush, so hooks that keep queueing cannot hang the frame.
  for (int round = 0; round < 8 && (!destroyObjects_.empty() || !destroyComponents_.empty()); ++round) {
    std::vector<Ref<Component>> comps;
    comps.swap(destroyComponents_);
    for (auto& r : comps)
      if (Component* c = r.Get()) DestroyImmediate(c);
    std::vector<Ref<GameObject>> objs;
    objs.swap(destroyObjects_);
    for (auto& r : objs)
      if (GameObject* o = r.Get()) DestroyImmediate(o);
  }
}

// One frame, in this order:
//  1. time (real or simulated frame time, times the time scale; no game time while paused);
//  2. main-thread completions, input and platform events, scene and asset loads;
//  3. physics steps from the accumulator: FixedUpdate hooks, then the physics world's step
//     with its trigger and collision notifications;
//  4. Update hooks in creation order, per-frame systems (path answers), due routines, tweens;
//  5. LateUpdate hooks;
//  6. (render, absent headless);
//  7. end-of-frame destruction.
void Engine::Step(float unscaledDt) {
  // Only a negative value asks for the simulated time; 0 is kept as a frame of no length.
  if (unscaledDt < 0.0f) unscaledDt = config_.simulatedFrameTime;
  Time::BeginFrame(unscaledDt, ApplicationPaused());
  Time::AdvanceRealtime(unscaledDt);
  // Read once, so a hook that switches profiling in mid-frame does not leave the phases timed here
  // half measured.
  const bool on = profiling_;
  double mark = on ? SteadySeconds() : 0.0;

  MainThread::Drain();
  Input::DispatchPending();
  for (auto& hook : frameStartHooks_) hook();
  scenes_.Update();
  Assets::Update();
  Lap(on, mark, times_.events);

  RunFixedSteps();
  // RunFixedSteps keeps its own timings, so the mark moves past it; otherwise its time would count
  // again under updateHooks.
  if (on) mark = SteadySeconds();

  RunStarts();
  RunHook(update_, kHookUpdate);
  Lap(on, mark, times_.updateHooks);
  for (auto* s : std::vector<EngineSystem*>(systems_)) {
    const std::type_info* type = on ? &typeid(*s) : nullptr;
    s->FrameUpdate();
    if (type) {
      const double before = mark;
      Lap(true, mark, times_.frameSystems);
      AddTypeTime(*type, mark - before);
    }
  }
  scheduler_.Tick();
  Lap(on, mark, times_.routines);
  tweens_->Update(Time::DeltaTime(), Time::UnscaledDeltaTime());
  Lap(on, mark, times_.tweens);

  RunHook(lateUpdate_, kHookLateUpdate);
  Lap(on, mark, times_.lateHooks);

  FlushDestroys();
  // Systems get EndFrame while objects removed in this frame are still in memory, so
  // ReleaseRemoved has to come after it.
  for (auto* s : std::vector<EngineSystem*>(systems_)) s->EndFrame();
  ReleaseRemoved();
  Lap(on, mark, times_.endOfFrame);
  if (on) ++times_.frames;
}

void Engine::SetProfiling(bool on) {
  profiling_ = on;
  if (on) {
    times_ = FrameTimes{};
    typeTimes_.clear();
  }
}

void Engine::AddTypeTime(const std::type_info& type, double seconds) {
  for (auto& [t, s] : typeTimes_)
    if (*t == type) {
      s += seconds;
      return;
    }
  typeTimes_.emplace_back(&type, seconds);
}

std::vector<std::pair<std::string, double>> Engine::TimesByType() const {
  std::vector<std::pair<std::string, double>> out;
  for (auto& [t, s] : typeTimes_) {
    int status = 0;
    char* name = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
    out.emplace_back(status == 0 && name ? name : t->name(), s);
    // __cxa_demangle returns a malloc'd buffer that the caller frees. The name has been copied
    // into out by now, and on failure the pointer is null, which free accepts.
    std::free(name);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

void Engine::RunFrames(int frames) {
  for (int i = 0; i < frames && !quitRequested_; ++i) Step();
}

void Engine::RunGameSeconds(double gameSeconds, int maxFrames) {
  const double end = Time::GameTime() + gameSeconds;
  // With the time scale at 0 game time stands still and the frame budget would only burn; a
  // pause that something lifts within a minute of real time is run through.
  constexpr double kLongestPause = 60.0;
  double frozenSince = -1.0;
  // The small tolerance keeps rounding in the summed frame times from costing one more frame.
  for (int i = 0; i < maxFrames && Time::GameTime() + 1e-7 < end && !quitRequested_; ++i) {
    const double before = Time::GameTime();
    Step();
    if (Time::GameTime() > before) {
      frozenSince = -1.0;
    } else if (frozenSince < 0.0) {
      // The first still frame only notes the time, and any progress resets it to -1. Unscaled time
      // measures the wait because it runs on while game time stands still.
      frozenSince = Time::UnscaledTime();
    } else if (Time::UnscaledTime() - frozenSince >= kLongestPause) {
      Log::Warning("RunGameSeconds: game time has stood still for a minute; stopping");
      break;
    }
  }
}

bool Engine::RunUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    Step();
  }
  // The loop tests before each step, so this last test sees the result of the final one. With
  // maxFrames at 0 it is the only test.
  return pred();
}
