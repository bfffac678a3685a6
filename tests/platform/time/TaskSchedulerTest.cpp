/*
 * Checks coroutine routines that wait on game time, real time, the next frame or another routine.
 * A routine runs at once up to its first wait, and the scheduler resumes it from the engine's
 * frames, even when the returned Task is dropped. Routines write into a Probe owned by the test,
 * so a test can tell a finished routine from one that was cancelled, faulted or torn down.
 * Routines due in the same pass resume in the order they began to wait, not in the order of their
 * due times.
 */
#include <gtest/gtest.h>

#include "common/EngineFixture.h"
#include "common/HookRecorder.h"
#include "platform/time/Task.h"
#include "platform/time/Time.h"

namespace {

// Counts its own destruction, to see that a cancelled routine's locals are released.
struct Sentinel {
  int* destroyed;
  explicit Sentinel(int* d) : destroyed(d) {}
  ~Sentinel() { ++*destroyed; }
};

// What routines leave behind for the test. reachedEnd grows only when a body runs past its last
// wait, while localsDestroyed grows on every way out, so a cancelled routine shows up as 0 and 1.
struct Probe {
  int reachedEnd = 0;
  int localsDestroyed = 0;
  int resumes = 0;
  std::vector<int> order;
};

Task WaitThenMark(Probe* p, double ms, CancellationToken token = {}) {
  Sentinel s(&p->localsDestroyed);
  co_await WaitMs(ms, token);
  ++p->reachedEnd;
}

Task RealtimeWait(Probe* p, double ms) {
  co_await WaitRealtimeMs(ms);
  ++p->reachedEnd;
}

Task ThrowingRoutineAfterAWait(Probe* p) {
  co_await NextFrame();
  ++p->resumes;
  throw std::runtime_error("routine failure");
}

Task ThrowingRoutineAtOnce() {
  throw std::runtime_error("early failure");
  // Never reached, but its presence makes this function a coroutine. Without it the exception
  // would go straight to the caller instead of into the Task.
  co_return;
}

// The child is taken by value, so its handle lives in this routine's frame for as long as the wait
// lasts.
Task AwaitChild(Probe* p, Task child) {
  Sentinel s(&p->localsDestroyed);
  co_await child;
  ++p->reachedEnd;
}

Task SpinOnZeroWaits(Probe* p, int n) {
  for (int i = 0; i < n; ++i) {
    // Counted before the wait, so the call itself already gives 1 and each resume adds one more.
    ++p->resumes;
    co_await WaitMs(0);
  }
  ++p->reachedEnd;
}

Task SpinOnNextFrames(Probe* p, int n) {
  for (int i = 0; i < n; ++i) {
    ++p->resumes;
    co_await NextFrame();
  }
  ++p->reachedEnd;
}

Task NoteFrameAfterNextFrame(std::vector<int>* frames) {
  frames->push_back(Time::FrameCount());
  co_await NextFrame();
  frames->push_back(Time::FrameCount());
}

Task Ordered(Probe* p, int id, double ms) {
  co_await WaitMs(ms);
  p->order.push_back(id);
}

Task OrderedRealtime(Probe* p, int id, double ms) {
  co_await WaitRealtimeMs(ms);
  p->order.push_back(id);
}

Task OrderedNextFrame(Probe* p, int id) {
  co_await NextFrame();
  p->order.push_back(id);
}

Task CancelAfter(Probe* p, double ms, CancellationTokenSource* source) {
  co_await WaitMs(ms);
  source->Cancel();
  // Marked after the cancel, so a test that sees the mark knows the token was already cancelled.
  ++p->resumes;
}

class TaskSchedulerTest : public EngineTest {
 protected:
  Probe probe;
  HookLog hooks;
};

TEST_F(TaskSchedulerTest, WaitMsRunsOnScaledGameTime) {
  Task t = WaitThenMark(&probe, 250);
  EXPECT_FALSE(t.IsDone());
  engine->RunGameSeconds(0.2);
  EXPECT_EQ(probe.reachedEnd, 0);
  // 0.2 + 0.05 is exactly the 250 ms asked for, so the wait must end on the frame that reaches its
  // due time and not one later.
  engine->RunGameSeconds(0.05);
  EXPECT_EQ(probe.reachedEnd, 1);
  EXPECT_TRUE(t.IsDone());
  EXPECT_FALSE(t.IsCancelled());
  EXPECT_EQ(probe.localsDestroyed, 1);
}

TEST_F(TaskSchedulerTest, TimeScaleZeroHoldsGameWaitsButNotRealtimeWaits) {
  Time::SetTimeScale(0.0f);
  WaitThenMark(&probe, 250);
  Probe real;
  RealtimeWait(&real, 250);
  Frames(600);
  EXPECT_EQ(probe.reachedEnd, 0);
  EXPECT_EQ(real.reachedEnd, 1);

  // At half speed the wait needs twice the frames.
  Time::SetTimeScale(0.5f);
  // At half speed 29 frames are about 242 ms of game time and 31 are about 258 ms, one on each
  // side of 250. The frame that lands on 250 itself is left out because rounding could decide it.
  Frames(29);
  EXPECT_EQ(probe.reachedEnd, 0);
  Frames(2);
  EXPECT_EQ(probe.reachedEnd, 1);
}

TEST_F(TaskSchedulerTest, CancellingEndsTheRoutineSilently) {
  LogCapture log;
  CancellationTokenSource source;
  Task t = WaitThenMark(&probe, 100, source.Token());
  Frames(2);
  source.Cancel();
  // Cancelling only marks the wait; the scheduler's next pass ends the routine and releases its
  // locals.
  Frames(1);
  EXPECT_EQ(probe.reachedEnd, 0);
  EXPECT_EQ(probe.localsDestroyed, 1);
  EXPECT_TRUE(t.IsDone());
  EXPECT_TRUE(t.IsCancelled());
  // Cancellation is kept apart from failure: the Task counts as done and cancelled, not faulted,
  // and nothing is logged.
  EXPECT_FALSE(t.IsFaulted());
  engine->RunGameSeconds(1.0);
  EXPECT_EQ(probe.reachedEnd, 0);
  EXPECT_EQ(engine->Scheduler().PendingCount(), 0);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(TaskSchedulerTest, AWaitCancelledWhenItIsDueStillEnds) {
  CancellationTokenSource source;
  WaitThenMark(&probe, 0, source.Token());
  // The wait of 0 ms would be due in the very next frame, so both reasons to end it meet there and
  // the cancel must win.
  source.Cancel();
  Frames(1);
  EXPECT_EQ(probe.reachedEnd, 0);
  EXPECT_EQ(probe.localsDestroyed, 1);
}

TEST_F(TaskSchedulerTest, AnExceptionIsLoggedWithTheRoutineName) {
  LogCapture log;
  Task late = ThrowingRoutineAfterAWait(&probe);
  Task early = ThrowingRoutineAtOnce();
  // This routine throws before its first wait, so its Task is faulted as soon as the call returns,
  // with no frame in between.
  EXPECT_TRUE(early.IsFaulted());
  Frames(2);
  EXPECT_EQ(probe.resumes, 1);
  EXPECT_TRUE(late.IsFaulted());
  EXPECT_TRUE(late.IsDone());
  EXPECT_TRUE(log.Contains("ThrowingRoutineAfterAWait", Log::Level::Error));
  EXPECT_TRUE(log.Contains("routine failure", Log::Level::Error));
  EXPECT_TRUE(log.Contains("ThrowingRoutineAtOnce", Log::Level::Error));
  EXPECT_TRUE(log.Contains("early failure", Log::Level::Error));
}

TEST_F(TaskSchedulerTest, AwaitingARoutineResumesWhenItFinishes) {
  Probe child;
  Task parent = AwaitChild(&probe, WaitThenMark(&child, 100));
  engine->RunGameSeconds(0.05);
  EXPECT_EQ(probe.reachedEnd, 0);
  // 0.11 seconds in all, past the child's 100 ms. The parent resumes without needing another frame
  // after the child ends.
  engine->RunGameSeconds(0.06);
  EXPECT_EQ(child.reachedEnd, 1);
  EXPECT_EQ(probe.reachedEnd, 1);
  EXPECT_TRUE(parent.IsDone());

  // A finished routine is awaited without waiting.
  Probe other;
  Task done = WaitThenMark(&other, 0);
  Frames(1);
  ASSERT_TRUE(done.IsDone());
  AwaitChild(&probe, done);
  // No frame has run since the call, so the routine went straight through its await.
  EXPECT_EQ(probe.reachedEnd, 2);
}

TEST_F(TaskSchedulerTest, ARoutineAwaitingACancelledRoutineEndsToo) {
  Probe child;
  CancellationTokenSource source;
  Task parent = AwaitChild(&probe, WaitThenMark(&child, 100, source.Token()));
  Task grandparent = AwaitChild(&probe, parent);
  Frames(1);
  source.Cancel();
  // One frame is enough for the cancel to travel from the child through the parent to the
  // grandparent.
  Frames(1);
  EXPECT_EQ(child.reachedEnd, 0);
  EXPECT_EQ(probe.reachedEnd, 0);
  // Both awaiting routines share this probe, hence 2; the child's own locals are counted in its
  // own probe.
  EXPECT_EQ(probe.localsDestroyed, 2);
  EXPECT_TRUE(parent.IsCancelled());
  EXPECT_TRUE(grandparent.IsCancelled());
}

TEST_F(TaskSchedulerTest, AwaitingAnAlreadyCancelledRoutineEnds) {
  Probe child;
  CancellationTokenSource source;
  Task cancelled = WaitThenMark(&child, 100, source.Token());
  source.Cancel();
  Frames(1);
  ASSERT_TRUE(cancelled.IsCancelled());
  Task parent = AwaitChild(&probe, cancelled);
  Frames(2);
  EXPECT_EQ(probe.reachedEnd, 0);
  EXPECT_EQ(probe.localsDestroyed, 1);
  EXPECT_TRUE(parent.IsCancelled());
}

TEST_F(TaskSchedulerTest, ARoutineAwaitingAFaultedRoutineEnds) {
  LogCapture log;
  Probe child;
  Task parent = AwaitChild(&probe, ThrowingRoutineAfterAWait(&child));
  Frames(2);
  // The child did resume and throw, so the parent was ended by the fault and not left waiting.
  EXPECT_EQ(child.resumes, 1);
  EXPECT_EQ(probe.reachedEnd, 0);
  EXPECT_EQ(probe.localsDestroyed, 1);
  EXPECT_TRUE(parent.IsDone());

  // Also when the child failed before it was awaited.
  Probe second;
  // Here the Task is already faulted when it is awaited, so no later event of the child could wake
  // the parent.
  AwaitChild(&second, ThrowingRoutineAtOnce());
  Frames(2);
  EXPECT_EQ(second.reachedEnd, 0);
  EXPECT_EQ(second.localsDestroyed, 1);
}

TEST_F(TaskSchedulerTest, RoutinesWaitingAgainInTheSameTickDoNotSpin) {
  SpinOnZeroWaits(&probe, 1000);
  Probe frames;
  SpinOnNextFrames(&frames, 1000);
  // The first pass of each loop runs in the call. After that one frame gives one resume; a
  // scheduler that served new waits in the same pass would run through all 1000 at once.
  EXPECT_EQ(probe.resumes, 1);
  EXPECT_EQ(frames.resumes, 1);
  Frames(1);
  EXPECT_EQ(probe.resumes, 2);
  EXPECT_EQ(frames.resumes, 2);
  Frames(5);
  EXPECT_EQ(probe.resumes, 7);
  EXPECT_EQ(frames.resumes, 7);
}

TEST_F(TaskSchedulerTest, NextFrameMeansTheNextFrameAlsoFromInsideAnUpdate) {
  std::vector<int> outside;
  NoteFrameAfterNextFrame(&outside);
  HookRecorder* r = MakeRecorded(hooks, "R");
  std::vector<int> inside;
  r->on["Update"] = [&](HookRecorder&) {
    // Only the first Update starts a routine. Its wait begins in the middle of a frame and must
    // still skip the rest of that frame.
    if (hooks.Count("R.Update") == 1) NoteFrameAfterNextFrame(&inside);
  };
  Frames(3);
  ASSERT_EQ(outside.size(), 2u);
  EXPECT_EQ(outside[1], outside[0] + 1);
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(inside[1], inside[0] + 1);
}

TEST_F(TaskSchedulerTest, DueRoutinesResumeInTheOrderTheyBeganToWait) {
  Ordered(&probe, 1, 50);
  Ordered(&probe, 2, 10);
  Ordered(&probe, 3, 50);
  Ordered(&probe, 4, 0);
  Frames(1);  // 2 and 4 are both due in the first frame
  // One frame is about 16.7 ms, which covers both 10 and 0. Routine 2 began first and so resumes
  // first, although 4 was due earlier.
  EXPECT_EQ(probe.order, (std::vector<int>{2, 4}));
  engine->RunGameSeconds(0.1);
  EXPECT_EQ(probe.order, (std::vector<int>{2, 4, 1, 3}));
}

TEST_F(TaskSchedulerTest, ALongListOfWaitsKeepsItsOrderAsMostOfItEnds) {
  // Two in three end in the first frame, some of the rest are cancelled, and the survivors
  // still resume in the order they began to wait, after waits that began earlier.
  CancellationTokenSource cancel;
  std::vector<int> expected;
  for (int id = 0; id < 300; ++id) {
    // Of 300 ids, 200 wait 10 ms and end in the first frame. Among the other 100, those divisible
    // by 5, such as 5 and 20, are the 20 to be cancelled, which leaves 80 survivors such as 2 and
    // 8.
    if (id % 3 != 2) {
      Ordered(&probe, id, 10);
    } else if (id % 5 == 0) {
      WaitThenMark(&probe, 50, cancel.Token());
    } else {
      Ordered(&probe, id, 50);
      expected.push_back(id);
    }
  }
  Frames(1);
  ASSERT_EQ(probe.order.size(), 200u);
  cancel.Cancel();
  Frames(1);
  // After two frames the 10 ms waits and the cancelled ones must be gone from the count, while the
  // 50 ms ones are not due yet.
  EXPECT_EQ(engine->Scheduler().PendingCount(), static_cast<int>(expected.size()));
  // Begun later and due in the same frame as the survivors: they follow them.
  for (int id = 1000; id < 1005; ++id) {
    Ordered(&probe, id, 0);
    expected.push_back(id);
  }
  // Drops the 200 early ids so that only the survivors and the five late waits are compared.
  probe.order.clear();
  engine->RunGameSeconds(0.1);
  EXPECT_EQ(probe.order, expected);
  EXPECT_EQ(probe.reachedEnd, 0);
  EXPECT_EQ(engine->Scheduler().PendingCount(), 0);
}

TEST_F(TaskSchedulerTest, WaitsOfEveryClockResumeInTheOrderTheyBeganToWait) {
  // Game waits that are not due are passed quickly; the others must keep their places among them.
  Ordered(&probe, 1, 0);
  OrderedNextFrame(&probe, 2);
  Ordered(&probe, 3, 500);
  OrderedRealtime(&probe, 4, 0);
  Ordered(&probe, 5, 0);
  OrderedNextFrame(&probe, 6);
  Frames(1);
  // 3 is missing because its 500 ms are not over; the rest keep their order although they wait on
  // three different clocks.
  EXPECT_EQ(probe.order, (std::vector<int>{1, 2, 4, 5, 6}));
}

TEST_F(TaskSchedulerTest, ARoutineCancellingALaterWaitEndsItInTheSameFrame) {
  // The cancelled wait is not due for long; it still ends in the pass in which it was cancelled.
  CancellationTokenSource source;
  Probe canceller;
  CancelAfter(&canceller, 100, &source);
  Task later = WaitThenMark(&probe, 5000, source.Token());
  while (canceller.resumes == 0 && Time::GameTime() < 1.0) Frames(1);
  // The loop above stops at the frame in which the canceller resumed and gives up after one second
  // of game time. No further frame runs before the checks, so the other wait must have ended in
  // that same pass.
  ASSERT_EQ(canceller.resumes, 1);
  EXPECT_EQ(probe.localsDestroyed, 1);
  EXPECT_TRUE(later.IsCancelled());
  EXPECT_EQ(probe.reachedEnd, 0);
}

TEST_F(TaskSchedulerTest, WaitsKeepTheirDueTimesWhenTheListIsPacked) {
  // A hundred waits end at once and the list is packed: a long wait and short ones begun after
  // them still resume at their own times.
  for (int id = 0; id < 100; ++id) Ordered(&probe, id, 10);
  Ordered(&probe, 100, 1000);
  for (int id = 101; id < 106; ++id) Ordered(&probe, id, 100);
  // The checks fall at 0.05, 0.15, 0.95 and 1.05 seconds: after the 10 ms waits, after the 100 ms
  // ones, just before the long wait is due and just after it.
  engine->RunGameSeconds(0.05);
  ASSERT_EQ(probe.order.size(), 100u);
  engine->RunGameSeconds(0.1);
  EXPECT_EQ(probe.order.size(), 105u);
  EXPECT_EQ(probe.order.back(), 105);
  engine->RunGameSeconds(0.8);
  EXPECT_EQ(probe.order.size(), 105u);
  engine->RunGameSeconds(0.1);
  ASSERT_EQ(probe.order.size(), 106u);
  EXPECT_EQ(probe.order.back(), 100);
}

TEST_F(TaskSchedulerTest, AShortWaitAmongLongOnesResumesOnTime) {
  // Waits are passed a block at a time while none of a block is due. Short waits begun among and
  // after many long ones, also once some long ones ended, still resume when due.
  std::vector<int> expected;
  // Ids 7, 57 and 107 wait 30 ms, spread among waits of 5 seconds that stay pending for the whole
  // test.
  for (int id = 0; id < 150; ++id) Ordered(&probe, id, id % 50 == 7 ? 30 : 5000);
  Frames(5);
  EXPECT_EQ(probe.order, (std::vector<int>{7, 57, 107}));
  probe.order.clear();
  Ordered(&probe, 1000, 30);  // in the last block, among long waits only
  for (int id = 1001; id < 1100; ++id) Ordered(&probe, id, id == 1070 ? 30 : 5000);
  // One frame is less than 30 ms, so neither new short wait may resume yet; the next four frames
  // take the time to about 83 ms.
  Frames(1);
  EXPECT_TRUE(probe.order.empty());
  Frames(4);
  EXPECT_EQ(probe.order, (std::vector<int>{1000, 1070}));
}

TEST_F(TaskSchedulerTest, DelayedCallRunsOnceUnlessCancelled) {
  int calls = 0;
  CancellationTokenSource source;
  DelayedCall(100, [&] { ++calls; });
  DelayedCall(
      100, [&] { calls += 10; }, source.Token());
  source.Cancel();
  engine->RunGameSeconds(1.0);
  // The cancelled call would have added 10, so the sum shows which of the two ran.
  EXPECT_EQ(calls, 1);
}

TEST_F(TaskSchedulerTest, TearDownDestroysWaitingRoutines) {
  WaitThenMark(&probe, 10000);
  AwaitChild(&probe, WaitThenMark(&probe, 10000));
  // Only the two timed waits are counted; the routine waiting for its child is not.
  EXPECT_EQ(engine->Scheduler().PendingCount(), 2);
  engine.reset();
  EXPECT_EQ(probe.reachedEnd, 0);
  // Destroying the engine releases the locals of both waiting routines and of the parent, without
  // running any of them to the end.
  EXPECT_EQ(probe.localsDestroyed, 3);
}

TEST(TaskSchedulerWithoutEngine, AWaitBeforeAnyEngineDoesNotStealLaterRoutines) {
  // Routines started while no engine runs wait in a spare scheduler that nobody ticks.
  Probe before;
  WaitThenMark(&before, 10);
  {
    Engine engine;
    Probe probe;
    WaitThenMark(&probe, 10);
    // The count is 1 and not 2: the routine begun before the engine existed has not moved into its
    // scheduler.
    EXPECT_EQ(engine.Scheduler().PendingCount(), 1);
    engine.RunGameSeconds(0.1);
    EXPECT_EQ(probe.reachedEnd, 1);
  }
  EXPECT_EQ(before.reachedEnd, 0);
  // With the engine gone, Current is the spare scheduler again. Clearing it destroys the early
  // routine, which would otherwise still point at this test's local probe.
  TaskScheduler::Current()->Clear();
  EXPECT_EQ(before.localsDestroyed, 1);
  // The engine moved the shared game time on, and this test has no fixture to set it back for the
  // tests that follow.
  Time::Reset();
}

}  // namespace
