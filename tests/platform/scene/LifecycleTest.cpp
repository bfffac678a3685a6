/*
 * Checks when the engine calls component hooks, in what order and how often, through creation,
 * switching on and off, pausing, exceptions and destruction. HookRecorder components append lines
 * such as A.Update to a shared log, and a test compares those lines after running frames with
 * Frames or Seconds. A function placed in a recorder's on table runs inside the named hook, which
 * lets a test destroy, create or throw in the middle of a frame. Many tests run a first frame and
 * clear the log, so that Awake, OnEnable and Start do not mix with what they measure.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/EngineFixture.h"
#include "common/HookRecorder.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/MainThread.h"
#include "platform/time/Tween.h"

namespace {

using Lines = std::vector<std::string>;

class LifecycleTest : public EngineTest {
 protected:
  // Recorders keep a pointer to this log and still write to it while they are being destroyed, so
  // it has to outlive them.
  HookLog log;
};

TEST_F(LifecycleTest, FirstFrameOrderOfOneComponent) {
  MakeRecorded(log, "A");
  EXPECT_EQ(log.lines, (Lines{"A.Awake", "A.OnEnable"}));  // at once, before any frame
  Frames(1);
  // Physics steps come first in a frame, but never before Start.
  const int start = log.IndexOf("A.Start");
  // A line that was never logged has a negative index and would pass the less-than checks, so its
  // presence is asserted first.
  ASSERT_GE(start, 0);
  EXPECT_LT(start, log.IndexOf("A.Update"));
  // A frame may contain no physics step, so the order is checked only if one ran.
  if (log.IndexOf("A.FixedUpdate") >= 0) { EXPECT_LT(start, log.IndexOf("A.FixedUpdate")); }
  EXPECT_LT(log.IndexOf("A.Update"), log.IndexOf("A.LateUpdate"));
  Frames(3);
  EXPECT_EQ(log.Count("A.Awake"), 1);
  EXPECT_EQ(log.Count("A.OnEnable"), 1);
  EXPECT_EQ(log.Count("A.Start"), 1);
  // One frame above and three here make four updates, while the hooks before them stay at one.
  EXPECT_EQ(log.Count("A.Update"), 4);
  EXPECT_EQ(log.Count("A.LateUpdate"), 4);
}

// C sits under a parent object while A and B are roots, which shows that the order follows
// creation and not depth in the scene.
TEST_F(LifecycleTest, UpdatesInCreationOrderAndLateUpdatesAfterAllUpdates) {
  HookRecorder* a = MakeRecorded(log, "A");
  MakeRecorded(log, "B");
  GameObject* parent = GameObject::Create("P");
  MakeRecorded(log, "C", parent->GetTransform());
  Frames(1);
  log.Clear();

  // Switching the first one off and on again does not move it behind the others.
  a->GetGameObject()->SetActive(false);
  a->GetGameObject()->SetActive(true);
  Frames(1);
  const Lines frame = log.lines;
  // The dot in the filter keeps A.LateUpdate from matching as well.
  EXPECT_EQ(log.Only(".Update"), (Lines{"A.Update", "B.Update", "C.Update"}));
  EXPECT_EQ(log.Only(".LateUpdate"), (Lines{"A.LateUpdate", "B.LateUpdate", "C.LateUpdate"}));
  // The last Update comes before the first LateUpdate, so the two kinds never interleave.
  EXPECT_LT(log.IndexOf("C.Update"), log.IndexOf("A.LateUpdate"));
  // A's Start ran once, in the first frame only.
  EXPECT_EQ(log.Count("A.Start"), 0);
}

TEST_F(LifecycleTest, StartRunsBeforeTheFirstUpdateInTheFrameTheComponentBecomesActive) {
  GameObject* off = GameObject::Create("Off");
  off->SetActive(false);
  // The recorder hangs below an inactive parent, so it counts as inactive even though nothing
  // switched it off itself.
  HookRecorder* late = MakeRecorded(log, "Late", off->GetTransform());
  EXPECT_TRUE(log.lines.empty());  // no Awake while inactive
  Frames(3);
  EXPECT_TRUE(log.lines.empty());

  off->SetActive(true);
  // Both hooks run inside SetActive, before any frame; only Start waits for the next frame.
  EXPECT_EQ(log.lines, (Lines{"Late.Awake", "Late.OnEnable"}));
  Frames(1);
  EXPECT_LT(log.IndexOf("Late.Start"), log.IndexOf("Late.Update"));
  EXPECT_EQ(log.Count("Late.Update"), 1);
  (void)late;
}

TEST_F(LifecycleTest, AComponentMadeDuringUpdateStartsAndUpdatesFromTheNextFrame) {
  HookRecorder* maker = MakeRecorded(log, "Maker");
  maker->on["Update"] = [this](HookRecorder& self) {
    // The recorder logs a hook before it calls the function set for it, so the count is already 1
    // during the first update. Without this test every later frame would create one more
    // component.
    if (log.Count("Maker.Update") == 1) MakeRecorded(log, "Made");
  };
  Frames(1);
  // Awake runs at once even in the middle of a frame; the other hooks wait.
  EXPECT_EQ(log.Count("Made.Awake"), 1);
  EXPECT_EQ(log.Count("Made.Start"), 0);
  EXPECT_EQ(log.Count("Made.Update"), 0);
  EXPECT_EQ(log.Count("Made.LateUpdate"), 0);  // not started yet
  Frames(1);
  EXPECT_LT(log.IndexOf("Made.Start"), log.IndexOf("Made.Update"));
  EXPECT_EQ(log.Count("Made.Update"), 1);
}

TEST_F(LifecycleTest, SetActiveAndParentSetActiveCallOnDisableAndOnEnable) {
  GameObject* parent = GameObject::Create("P");
  HookRecorder* child = MakeRecorded(log, "Child", parent->GetTransform());
  Frames(1);
  log.Clear();

  parent->SetActive(false);
  EXPECT_EQ(log.lines, (Lines{"Child.OnDisable"}));
  Frames(2);
  EXPECT_EQ(log.Count("Child.Update"), 0);

  // Switching the child itself while the parent is off changes nothing visible.
  child->GetGameObject()->SetActive(false);
  child->GetGameObject()->SetActive(true);
  // The log still holds only the first line: hooks follow the combined state of object and
  // parents, and that stayed off throughout.
  EXPECT_EQ(log.lines, (Lines{"Child.OnDisable"}));

  parent->SetActive(true);
  EXPECT_EQ(log.lines, (Lines{"Child.OnDisable", "Child.OnEnable"}));
  Frames(1);
  EXPECT_EQ(log.Count("Child.Update"), 1);
  // Start and Awake ran before the log was cleared and are not repeated on reactivation.
  EXPECT_EQ(log.Count("Child.Start"), 0);
  EXPECT_EQ(log.Count("Child.Awake"), 0);

  child->GetGameObject()->SetActive(false);
  EXPECT_EQ(log.lines.back(), "Child.OnDisable");
}

TEST_F(LifecycleTest, DisablingAComponentStopsItsHooks) {
  HookRecorder* a = MakeRecorded(log, "A");
  Frames(1);
  log.Clear();
  a->SetEnabled(false);
  EXPECT_EQ(log.lines, (Lines{"A.OnDisable"}));
  Frames(2);
  EXPECT_EQ(log.Count("A.Update"), 0);
  // The component leaves the engine's update list altogether instead of being skipped on each
  // frame.
  EXPECT_EQ(engine->ActiveCount(kHookUpdate), 0);
  a->SetEnabled(true);
  Frames(1);
  EXPECT_EQ(log.Count("A.OnEnable"), 1);
  EXPECT_EQ(log.Count("A.Update"), 1);
}

// Of five recorders only two may hear the pause: one is disabled, one sits on an inactive object
// and one has not started. The one that throws must not keep the others from being told.
TEST_F(LifecycleTest, PauseAndResumeReachEachActiveStartedComponentOncePerChange) {
  MakeRecorded(log, "A");
  HookRecorder* off = MakeRecorded(log, "Off");
  GameObject* hidden = GameObject::Create("Hidden");
  hidden->AddComponent<HookRecorder>(&log, "Hidden");
  HookRecorder* thrower = MakeRecorded(log, "Thrower");
  thrower->on["Pause"] = [](HookRecorder&) { throw std::runtime_error("pause failed"); };
  Frames(1);
  off->SetEnabled(false);
  hidden->SetActive(false);
  MakeRecorded(log, "Late");  // not started before the pause
  log.Clear();
  LogCapture capture;
  engine->SetApplicationPaused(true);
  // The second call repeats the same state, so it must add no lines.
  engine->SetApplicationPaused(true);
  EXPECT_EQ(log.lines, (Lines{"A.Pause", "Thrower.Pause"}));
  EXPECT_TRUE(capture.Contains("pause failed", Log::Level::Error));
  EXPECT_TRUE(engine->ApplicationPaused());
  // Frames still run while paused, and this one starts Late.
  Frames(1);
  log.Clear();
  engine->SetApplicationPaused(false);
  // Late hears the resume although it never heard the pause, because by now it is active and
  // started. The disabled and hidden ones are still left out.
  EXPECT_EQ(log.lines, (Lines{"A.Resume", "Thrower.Resume", "Late.Resume"}));
}

TEST_F(LifecycleTest, AComponentAddedDisabledIsAwokenButNotEnabled) {
  GameObject* obj = GameObject::Create("Obj");
  // The object is off while the component is added, which holds back Awake and OnEnable. On an
  // active object both would have run before SetEnabled(false) could be called.
  obj->SetActive(false);
  auto* r = obj->AddComponent<HookRecorder>(&log, "R");
  r->SetEnabled(false);
  obj->SetActive(true);
  EXPECT_EQ(log.lines, (Lines{"R.Awake"}));
  Frames(2);
  EXPECT_EQ(log.lines, (Lines{"R.Awake"}));
  r->SetEnabled(true);
  Frames(1);
  // The number of physics steps in a frame can vary, so those lines are removed before the exact
  // comparison.
  std::erase(log.lines, "R.FixedUpdate");
  EXPECT_EQ(log.lines, (Lines{"R.Awake", "R.OnEnable", "R.Start", "R.Update", "R.LateUpdate"}));
}

// PlainComponent raises none of the counts, while one recorder raises each of the three by one.
TEST_F(LifecycleTest, OnlyComponentsWithPerFrameHooksAreListed) {
  GameObject* obj = GameObject::Create("Obj");
  obj->AddComponent<PlainComponent>();
  EXPECT_EQ(engine->ActiveCount(kHookUpdate), 0);
  obj->AddComponent<HookRecorder>(&log, "R");
  EXPECT_EQ(engine->ActiveCount(kHookUpdate), 1);
  EXPECT_EQ(engine->ActiveCount(kHookFixedUpdate), 1);
  EXPECT_EQ(engine->ActiveCount(kHookLateUpdate), 1);
}

// The victim is destroyed during the second frame's updates but has to stay usable until that
// frame ends. The handles are checked right after Destroy, again in LateUpdate, and once more
// after the frame.
TEST_F(LifecycleTest, DestroyWaitsForTheEndOfTheFrame) {
  HookRecorder* victim = MakeRecorded(log, "Victim");
  HookRecorder* killer = MakeRecorded(log, "Killer");
  Ref<GameObject> victimRef = victim->GetGameObject();
  Ref<Component> victimComp = victim;
  bool seenDuringFrame = false;
  killer->on["Update"] = [&](HookRecorder&) {
    // Acts in the second frame only, when both objects have been through a full frame.
    if (log.Count("Killer.Update") != 2) return;
    Destroy(victimRef.Get());
    seenDuringFrame = static_cast<bool>(victimRef);
  };
  killer->on["LateUpdate"] = [&](HookRecorder&) {
    // Combines with the earlier result, so the flag stays true only if the object was alive at
    // both moments.
    if (log.Count("Killer.LateUpdate") == 2) seenDuringFrame = seenDuringFrame && victimRef;
  };
  Frames(1);
  Frames(1);
  EXPECT_TRUE(seenDuringFrame);
  EXPECT_FALSE(victimRef);
  EXPECT_FALSE(victimComp);
  EXPECT_EQ(log.Count("Victim.OnDisable"), 1);
  EXPECT_EQ(log.Count("Victim.OnDestroy"), 1);
  EXPECT_LT(log.IndexOf("Victim.OnDisable"), log.IndexOf("Victim.OnDestroy"));
  // Destruction is the last thing in the frame.
  EXPECT_GT(log.IndexOf("Victim.OnDestroy"), static_cast<int>(log.lines.size()) - 3);
  Frames(1);
  // The victim was made first and updates before its killer, so it still has its turn in the
  // second frame; the third adds nothing.
  EXPECT_EQ(log.Count("Victim.Update"), 2);
  // Only the killer's object is left at the root of the scene.
  EXPECT_EQ(engine->Scenes().ActiveScene()->RootCount(), 1);
}

TEST_F(LifecycleTest, DestroyImmediateRemovesAtOnce) {
  HookRecorder* a = MakeRecorded(log, "A");
  HookRecorder* b = MakeRecorded(log, "B");
  Ref<GameObject> bRef = b->GetGameObject();
  // A updates before B, so B is removed while the engine is still working through the list that
  // contains it. In later frames the handle gives null and the call has no effect.
  a->on["Update"] = [&](HookRecorder&) { DestroyImmediate(bRef.Get()); };
  Frames(1);
  EXPECT_FALSE(bRef);
  EXPECT_EQ(log.Count("B.Update"), 0);  // gone before its turn
  EXPECT_EQ(log.Count("B.OnDestroy"), 1);
  // The handle of a destroyed object gives null, so both calls receive a null pointer.
  Destroy(bRef.Get());  // destroying a destroyed object does nothing
  DestroyImmediate(bRef.Get());
  Frames(1);
  EXPECT_EQ(log.Count("B.OnDestroy"), 1);
}

TEST_F(LifecycleTest, OnDestroyRunsChildrenFirst) {
  HookRecorder* root = MakeRecorded(log, "Root");
  HookRecorder* child = MakeRecorded(log, "Child", root->GetTransform());
  MakeRecorded(log, "Grandchild", child->GetTransform());
  MakeRecorded(log, "Sibling", root->GetTransform());
  // The handle is taken before the destruction to show later that the whole subtree went, not just
  // the root.
  Ref<GameObject> grandchild = child->GetTransform()->GetChild(0)->GetGameObject();
  log.Clear();

  Destroy(root->GetGameObject());
  // Destroy only marks the object; no hook runs until the frame ends.
  EXPECT_TRUE(log.lines.empty());
  Frames(1);
  const int r = log.IndexOf("Root.OnDestroy");
  const int c = log.IndexOf("Child.OnDestroy");
  const int g = log.IndexOf("Grandchild.OnDestroy");
  const int s = log.IndexOf("Sibling.OnDestroy");
  // A missing line would give a negative index and could pass the comparisons, so all four are
  // required first.
  ASSERT_TRUE(r >= 0 && c >= 0 && g >= 0 && s >= 0);
  EXPECT_LT(g, c);
  EXPECT_LT(c, r);
  // Only children against parents are checked; the order of Child and Sibling is left open.
  EXPECT_LT(s, r);
  EXPECT_FALSE(grandchild);
  EXPECT_EQ(engine->Scenes().ActiveScene()->RootCount(), 0);
}

// The component was never awoken, so it gets no OnDisable or OnDestroy either.
TEST_F(LifecycleTest, AnObjectNeverActiveIsDestroyedWithoutHooks) {
  GameObject* off = GameObject::Create("Off");
  off->SetActive(false);
  MakeRecorded(log, "Sleeper", off->GetTransform());
  DestroyImmediate(off);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(LifecycleTest, DestroyingAComponentLeavesItsObject) {
  HookRecorder* a = MakeRecorded(log, "A");
  GameObject* obj = a->GetGameObject();
  auto* plain = obj->AddComponent<PlainComponent>();
  Ref<Component> aRef = a;
  Destroy(a);
  // Until the frame ends the component can still be found on its object.
  EXPECT_EQ(obj->GetComponent<HookRecorder>(), a);
  Frames(1);
  EXPECT_FALSE(aRef);
  EXPECT_EQ(obj->GetComponent<HookRecorder>(), nullptr);
  EXPECT_EQ(obj->GetComponent<PlainComponent>(), plain);
  EXPECT_FALSE(obj->IsDestroyed());
  EXPECT_EQ(log.Count("A.OnDestroy"), 1);
}

// Removes the running component's object from inside its own Update. B must still get its turn in
// the same frame, which shows that the removal does not upset the walk over the components.
TEST_F(LifecycleTest, AnObjectMayDestroyItselfImmediatelyInsideItsOwnHook) {
  HookRecorder* a = MakeRecorded(log, "A");
  MakeRecorded(log, "B");
  a->on["Update"] = [](HookRecorder& self) {
    DestroyImmediate(self.GetGameObject());
    // The object is gone for everyone, but the running hook may still read itself.
    EXPECT_TRUE(self.IsDestroyed());
    EXPECT_EQ(self.Tag(), "A");
  };
  Frames(2);
  EXPECT_EQ(log.Count("A.Update"), 1);
  EXPECT_EQ(log.Count("A.OnDestroy"), 1);
  EXPECT_EQ(log.Count("B.Update"), 2);
}

TEST_F(LifecycleTest, AThrowingHookIsLoggedWithItsObjectAndTheFrameGoesOn) {
  LogCapture capture;
  HookRecorder* bad = MakeRecorded(log, "Bad");
  MakeRecorded(log, "Good");
  bad->on["Update"] = [](HookRecorder&) { throw std::runtime_error("boom"); };
  Frames(2);
  EXPECT_EQ(log.Count("Good.Update"), 2);
  // A throw in Update neither disables the component nor skips its later hooks in the same frame.
  EXPECT_EQ(log.Count("Bad.LateUpdate"), 2);
  EXPECT_TRUE(capture.Contains("Update of Bad threw: boom", Log::Level::Error));

  // Not only standard exceptions.
  bad->on["LateUpdate"] = [](HookRecorder&) { throw 42; };
  EXPECT_NO_THROW(Frames(1));
  EXPECT_TRUE(capture.Contains("LateUpdate of Bad threw an unknown exception", Log::Level::Error));
}

// OnDisable runs first during destruction. Its exception is logged, and OnDestroy still runs and
// the handles still go empty.
TEST_F(LifecycleTest, AThrowingOnDisableStillDestroysTheComponent) {
  LogCapture capture;
  HookRecorder* bad = MakeRecorded(log, "Bad");
  bad->on["OnDisable"] = [](HookRecorder&) { throw std::runtime_error("no"); };
  Ref<Component> badRef = bad;
  Ref<GameObject> obj = bad->GetGameObject();
  DestroyImmediate(obj.Get());
  EXPECT_FALSE(obj);
  EXPECT_FALSE(badRef);
  EXPECT_EQ(log.Count("Bad.OnDestroy"), 1);
  EXPECT_TRUE(capture.Contains("no", Log::Level::Error));
}

TEST_F(LifecycleTest, AThrowingOnEnableDoesNotEscapeSetEnabled) {
  LogCapture capture;
  HookRecorder* r = MakeRecorded(log, "R");
  // Set after creation, so the first OnEnable passed quietly and only the one from
  // SetEnabled(true) throws.
  r->on["OnEnable"] = [](HookRecorder&) { throw std::runtime_error("enable failed"); };
  r->SetEnabled(false);
  EXPECT_NO_THROW(r->SetEnabled(true));
  EXPECT_TRUE(capture.Contains("enable failed", Log::Level::Error));
  Frames(1);
  // The component counts as enabled despite the exception and is updated as usual.
  EXPECT_EQ(log.Count("R.Update"), 1);
}

TEST_F(LifecycleTest, RefsTellDestroyedObjects) {
  GameObject* obj = GameObject::Create("Obj");
  auto* plain = obj->AddComponent<PlainComponent>();
  Ref<GameObject> r = obj;
  Ref<PlainComponent> c = plain;
  Ref<Component> base = c;  // converts to a base handle
  Ref<GameObject> none;
  EXPECT_TRUE(IsNull(none));
  EXPECT_EQ(r.Get(), obj);
  EXPECT_EQ(base.Get(), plain);
  EXPECT_TRUE(r == obj);

  DestroyImmediate(obj);
  EXPECT_TRUE(IsNull(r));
  EXPECT_TRUE(IsNull(c));
  EXPECT_TRUE(IsNull(base));
  // Raw keeps the old address while Get gives null. The address is only compared here, never
  // followed.
  EXPECT_EQ(r.Raw(), obj);  // identity survives for table keys
  Frames(1);
  EXPECT_EQ(r.Get(), nullptr);
}

TEST_F(LifecycleTest, RoutinesOfAComponentStopWhenItIsSwitchedOff) {
  HookRecorder* r = MakeRecorded(log, "R");
  int after = 0;
  // Captures nothing and takes everything as parameters: a coroutine copies its parameters into
  // its own frame, while captures stay in the lambda object and last only as long as it does.
  auto routine = [](CancellationToken token, int* after) -> Task {
    co_await WaitMs(100, token);
    ++*after;
  };
  routine(r->LifetimeToken(), &after);
  // A second token source, made by the component but held separately, must be cancelled along with
  // the lifetime token.
  auto slot = r->NewRoutineSource();
  routine(slot->Token(), &after);
  r->GetGameObject()->SetActive(false);
  // Half a second is far beyond the 100 ms wait, so a routine that had not been stopped would have
  // counted by now.
  Seconds(0.5);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(slot->IsCancellationRequested());

  // A new token after switching on again works.
  r->GetGameObject()->SetActive(true);
  // The token has to be fetched again, because the one taken before the switch-off is cancelled
  // for good.
  routine(r->LifetimeToken(), &after);
  Seconds(0.5);
  EXPECT_EQ(after, 1);
}

// Writes the engine-side phases of a frame into the same log as the hooks.
class PhaseSystem : public EngineSystem {
 public:
  // The log is borrowed and must outlive the system.
  explicit PhaseSystem(HookLog* log) : log_(log) {}
  void FixedStep(float) override { log_->Add("system.FixedStep"); }
  void FrameUpdate() override { log_->Add("system.FrameUpdate"); }
  void EndFrame() override { log_->Add("system.EndFrame"); }

 private:
  HookLog* log_;
};

// Never finishes by itself and takes no token. It waits before it writes, so calling it adds no
// line at once.
Task NoteEveryFrame(HookLog* log) {
  for (;;) {
    co_await NextFrame();
    log->Add("routine");
  }
}

// An empty type of its own, so that the factory registered for it below clashes with no real asset
// type.
struct Marker {};

// Gives each phase of the main loop something that writes a line, then compares the order of the
// lines over one frame. The first frame gets the one-time hooks out of the way; the second is
// measured.
TEST_F(LifecycleTest, AFrameRunsItsPhasesInTheOrderOfTheMainLoop) {
  PhaseSystem system(&log);
  // The system is a local variable that the engine knows by address, so it is removed again at the
  // end of the test.
  engine->AddSystem(&system);
  engine->AddFrameStartHook([this] { log.Add("frame start"); });
  HookRecorder* r = MakeRecorded(log, "R");
  HookRecorder* doomed = MakeRecorded(log, "Doomed");
  NoteEveryFrame(&log);
  float value = 0.0f;
  // Has to be still running in the second frame, since only an active tween writes its line.
  Tweens::To([&] { return value; }, [&](float v) { value = v; }, 1.0f, 10.0f).OnUpdate([this] { log.Add("tween"); });
  Assets::RegisterFactory<Marker>("Phase Marker", [](std::string&) { return std::make_shared<Marker>(); });
  Frames(1);

  log.Clear();
  // The join makes sure this post is queued before the one from the main thread below.
  std::thread([] { MainThread::Post([] {}); }).join();  // from another thread, like an HTTP answer
  bool posted = false;
  MainThread::Post([&] {
    log.Add("posted");
    posted = true;
  });
  Assets::LoadAsync<Marker>("Phase Marker", [this](std::shared_ptr<Marker>) { log.Add("asset"); });
  // Set after the first frame, so the destruction is requested in the measured frame.
  r->on["Update"] = [&](HookRecorder&) { Destroy(doomed->GetGameObject()); };
  Frames(1);
  ASSERT_TRUE(posted);

  // Keep one line per phase, in the order first seen.
  std::vector<std::string> phases;
  // A frame may hold several physics steps, so repeats of a line are dropped: FixedUpdate,
  // FixedStep, FixedUpdate, FixedStep becomes two entries. Lines that begin with Doomed. are left
  // out, as their place is checked separately below.
  for (auto& l : log.lines)
    if (std::find(phases.begin(), phases.end(), l) == phases.end() && l.rfind("Doomed.", 0) != 0) phases.push_back(l);
  EXPECT_EQ(phases, (Lines{"posted", "frame start", "asset", "R.FixedUpdate", "system.FixedStep", "R.Update",
                           "system.FrameUpdate", "routine", "tween", "R.LateUpdate", "system.EndFrame"}));
  EXPECT_GT(log.IndexOf("Doomed.OnDestroy"), log.IndexOf("R.LateUpdate"));
  // Destroyed objects go after the last LateUpdate but before the systems' EndFrame, so a system
  // sees the scene without them there.
  EXPECT_LT(log.IndexOf("Doomed.OnDestroy"), log.IndexOf("system.EndFrame"));
  engine->RemoveSystem(&system);
}

TEST_F(LifecycleTest, EngineTearDownDestroysEverything) {
  MakeRecorded(log, "A");
  GameObject* kept = GameObject::Create("Kept");
  kept->AddComponent<HookRecorder>(&log, "Kept");
  // Keeping an object across scene loads must not keep it past the engine itself.
  DontDestroyOnLoad(kept);
  Frames(1);
  // Ends the engine while the log is still alive, so the hooks called during its destruction can
  // be counted.
  engine.reset();
  EXPECT_EQ(log.Count("A.OnDestroy"), 1);
  EXPECT_EQ(log.Count("Kept.OnDestroy"), 1);
}

}  // namespace
