/*
 * Checks how a sequence lays tweens, gaps and callbacks on one timeline and plays them. Tests
 * build a sequence, step the engine by frames or seconds, then compare the driven floats and the
 * list of noted events, whose order is the order in which the callbacks ran. A child reads its
 * start value when the playhead reaches it, not when it is added. Building therefore comes first
 * and playing second, and a sequence that has begun refuses further steps.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/time/Tween.h"

namespace {
// Length of one engine frame, used as the tolerance for events that can only be seen at a frame's
// end.
constexpr double kFrame = 1.0 / 60.0;

class SequenceTest : public EngineTest {
 protected:
  std::deque<float> values;  // stable addresses for the tweens' getters and setters
  std::vector<std::string> events;

  float& NewValue() { return values.emplace_back(0.0f); }
  // Linear easing keeps expected values simple: start + (end - start) * t. The lambdas hold a
  // reference to v, so v must outlive the tween.
  static Tween Ramp(float& v, float end, float duration) {
    return Tweens::To([&v] { return v; }, [&v](float x) { v = x; }, end, duration).SetEase(Ease::Linear);
  }
  std::function<void()> Note(const std::string& what) {
    return [this, what] { events.push_back(what); };
  }
  // x over [0, 1], a callback at 1, y over [1, 2], a callback at 1.5.
  Sequence TwoSteps(float& x, float& y) {
    Sequence seq = Tweens::NewSequence();
    seq.Append(Ramp(x, 10.0f, 1.0f).OnComplete(Note("x done")))
        .AppendCallback(Note("cb at 1"))
        .Append(Ramp(y, 10.0f, 1.0f).OnComplete(Note("y done")).OnKill(Note("y killed")))
        .InsertCallback(1.5f, Note("cb at 1.5"));
    // Only y and the sequence note their kill, which is enough to show that children are killed
    // before the sequence reports its own.
    seq.OnComplete(Note("sequence done")).OnKill(Note("sequence killed"));
    return seq;
  }
};
}  // namespace

// Where each step lands: the time a child reads its start value and the time it completes,
// both seen from the sequence (to within the frame that reaches them).
TEST_F(SequenceTest, StepsLandWhereTheTimelineRulesPutThem) {
  enum class Op { Append, Join, Insert, Prepend, AppendInterval, PrependInterval };
  // One builder call and where its child should end up. Start and end are final times, after later
  // prepends have shifted the step, and start already includes the step's own delay. Intervals
  // have no child, so they leave both at -1.
  struct Step {
    Op op;
    float seconds;
    float at = 0.0f;
    float delay = 0.0f;
    int loops = 1;
    double start = -1.0;  // expected, in sequence time
    double end = -1.0;
  };
  struct Layout {
    const char* name;
    std::vector<Step> steps;
    double duration;
  };
  // In "intervals wait", the steps first lie at 0 to 1 and 1.5 to 2; the interval of 0.25
  // prepended last moves them to 0.25 to 1.25 and 1.75 to 2.25. In the last layout two loops of
  // 0.5 fill 0 to 1, then a delay of 0.25 makes the second child start at 1.25.
  const std::vector<Layout> layouts = {
      {"appended steps follow each other",
       {{Op::Append, 1.0f, 0, 0, 1, 0.0, 1.0}, {Op::Append, 0.5f, 0, 0, 1, 1.0, 1.5}},
       1.5},
      {"a join starts with the last appended step and the next append follows that step",
       {{Op::Append, 1.0f, 0, 0, 1, 0.0, 1.0},
        {Op::Join, 2.0f, 0, 0, 1, 0.0, 2.0},
        {Op::Append, 1.0f, 0, 0, 1, 1.0, 2.0}},
       2.0},
      {"joins after joins still start with the last appended step",
       {{Op::Append, 1.0f, 0, 0, 1, 0.0, 1.0},
        {Op::Append, 1.0f, 0, 0, 1, 1.0, 2.0},
        {Op::Join, 0.5f, 0, 0, 1, 1.0, 1.5},
        {Op::Join, 0.25f, 0, 0, 1, 1.0, 1.25}},
       2.0},
      {"a join ignores an inserted step",
       {{Op::Append, 1.0f, 0, 0, 1, 0.0, 1.0},
        {Op::Insert, 1.0f, 0.5f, 0, 1, 0.5, 1.5},
        {Op::Join, 0.5f, 0, 0, 1, 0.0, 0.5}},
       1.5},
      {"a prepended step pushes the others back",
       {{Op::Append, 1.0f, 0, 0, 1, 0.5, 1.5},
        {Op::Prepend, 0.5f, 0, 0, 1, 0.0, 0.5},
        {Op::Append, 0.25f, 0, 0, 1, 1.5, 1.75}},
       1.75},
      {"intervals wait",
       {{Op::Append, 1.0f, 0, 0, 1, 0.25, 1.25},
        {Op::AppendInterval, 0.5f},
        {Op::Append, 0.5f, 0, 0, 1, 1.75, 2.25},
        {Op::PrependInterval, 0.25f}},
       2.25},
      {"a child's own loops and delay are part of its length",
       {{Op::Append, 0.5f, 0, 0, 2, 0.0, 1.0}, {Op::Append, 0.5f, 0, 0.25f, 1, 1.25, 1.75}},
       1.75},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    Sequence seq = Tweens::NewSequence();
    // Sized before any child exists, because the lambdas below write through index i while the
    // sequence plays. -1 means not reached yet.
    std::vector<double> started(layout.steps.size(), -1.0), ended(layout.steps.size(), -1.0);
    for (size_t i = 0; i < layout.steps.size(); ++i) {
      const Step& s = layout.steps[i];
      if (s.op == Op::AppendInterval) {
        seq.AppendInterval(s.seconds);
        continue;
      }
      if (s.op == Op::PrependInterval) {
        seq.PrependInterval(s.seconds);
        continue;
      }
      float& v = NewValue();
      Tween child = Tweens::To(
                        [&v, &seq, &started, i] {
                          // Only the first read counts as the start, so a later read by the same
                          // child cannot move the recorded time.
                          if (started[i] < 0.0) started[i] = seq.Elapsed();
                          return v;
                        },
                        [&v](float x) { v = x; }, 1.0f, s.seconds)
                        .SetDelay(s.delay)
                        .SetLoops(s.loops)
                        .OnComplete([&seq, &ended, i] { ended[i] = seq.Elapsed(); });
      if (s.op == Op::Append) seq.Append(child);
      if (s.op == Op::Join) seq.Join(child);
      if (s.op == Op::Insert) seq.Insert(s.at, child);
      if (s.op == Op::Prepend) seq.Prepend(child);
    }
    EXPECT_NEAR(seq.Duration(), layout.duration, 1e-6);
    // The extra 0.1 seconds is about six frames, enough for the last end to be reached despite
    // rounding.
    Seconds(layout.duration + 0.1);
    EXPECT_FALSE(seq.IsActive());
    for (size_t i = 0; i < layout.steps.size(); ++i) {
      const Step& s = layout.steps[i];
      if (s.start < 0.0) continue;
      SCOPED_TRACE(i);
      // A step may be seen up to one frame late but not early: a start expected at 1.25 passes
      // between 1.2499 and about 1.2668.
      EXPECT_GE(started[i], s.start - 1e-4);
      EXPECT_LE(started[i], s.start + kFrame + 1e-4);
      EXPECT_GE(ended[i], s.end - 1e-4);
      EXPECT_LE(ended[i], s.end + kFrame + 1e-4);
    }
  }
}

TEST_F(SequenceTest, ChildReadsItsStartWhenThePlayheadReachesIt) {
  float& x = NewValue();
  Sequence seq = Tweens::NewSequence();
  // Both steps drive x. Halfway through the second, 10 + (20 - 10) * 0.5 = 15; a start read while
  // building would be 0 and give 10.
  seq.Append(Ramp(x, 10.0f, 1.0f)).Append(Ramp(x, 20.0f, 1.0f));
  Seconds(1.5);
  EXPECT_NEAR(x, 15.0f, 1e-3f);  // the second step starts from 10, where the first one left it
}

TEST_F(SequenceTest, CallbacksFireInTimelineOrderWhenOneFrameJumpsOverThem) {
  float& x = NewValue();
  Sequence seq = Tweens::NewSequence();
  seq.InsertCallback(0.3f, Note("c at 0.3"));
  seq.InsertCallback(0.1f, Note("a at 0.1"));
  // Callbacks inserted earlier do not move the append position, so this tween runs from 0 to 0.2
  // although a callback already sits at 0.3. The callback added next shares the time 0.2 and runs
  // after the tween's end, in the order they were added.
  seq.Append(Ramp(x, 1.0f, 0.2f).OnComplete(Note("tween ends at 0.2")));
  seq.InsertCallback(0.2f, Note("b at 0.2"));
  seq.OnComplete(Note("sequence complete"));
  // A single frame of one second covers the whole timeline, so the order has to come from the
  // timeline and not from separate frames.
  engine->Step(1.0f);
  EXPECT_EQ(events,
            (std::vector<std::string>{"a at 0.1", "tween ends at 0.2", "b at 0.2", "c at 0.3", "sequence complete"}));
  EXPECT_EQ(x, 1.0f);
}

TEST_F(SequenceTest, StepAfterACallbackStartsFromWhatTheCallbackSet) {
  float& x = NewValue();
  Sequence seq = Tweens::NewSequence();
  // The last ramp starts at 0.5 from the 5 set by the callback. Half a second later it is at 5 + 5
  // * 0.5 = 7.5; starting from the ramp's own end value of 2 would give 6.
  seq.Append(Ramp(x, 2.0f, 0.5f)).AppendCallback([&x] { x = 5.0f; }).Append(Ramp(x, 10.0f, 1.0f));
  Seconds(1.0);
  EXPECT_NEAR(x, 7.5f, 1e-3f);
  Seconds(1.0);
  EXPECT_EQ(x, 10.0f);
}

TEST_F(SequenceTest, KilledWithoutCompletingFiresNoCallbacks) {
  float& x = NewValue();
  float& y = NewValue();
  Sequence seq = TwoSteps(x, y);
  Seconds(0.5);
  // Stopped at 0.5, before the first step ends. Kill leaves x where it is, and y is told of its
  // kill although its turn never came.
  seq.Kill();
  const float held = x;
  Seconds(3.0);
  EXPECT_EQ(events, (std::vector<std::string>{"y killed", "sequence killed"}));
  EXPECT_EQ(x, held);
  EXPECT_EQ(y, 0.0f);
  EXPECT_FALSE(seq.IsActive());
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(SequenceTest, CompleteRunsWhatIsLeftInTimelineOrder) {
  float& x = NewValue();
  float& y = NewValue();
  Sequence seq = TwoSteps(x, y);
  Seconds(1.25);
  EXPECT_EQ(events, (std::vector<std::string>{"x done", "cb at 1"}));
  // At 1.25 the callback at 1.5 and the end of y at 2 are still ahead. Complete runs them in that
  // order, then the sequence's own completion, and only then the kill callbacks.
  seq.Complete();
  EXPECT_EQ(events, (std::vector<std::string>{"x done", "cb at 1", "cb at 1.5", "y done", "sequence done", "y killed",
                                              "sequence killed"}));
  EXPECT_EQ(x, 10.0f);
  EXPECT_EQ(y, 10.0f);
  Seconds(1.0);
  // Nothing plays twice once the sequence has been completed by hand.
  EXPECT_EQ(events.size(), 7u);
}

TEST_F(SequenceTest, RestartLoopsRewindEveryChild) {
  float& x = NewValue();
  float& y = NewValue();
  Sequence seq = Tweens::NewSequence();
  seq.Append(Ramp(x, 10.0f, 1.0f))
      .Append(Ramp(y, 10.0f, 1.0f))
      .AppendCallback(Note("end"))
      .InsertCallback(0.5f, Note("mid"));
  seq.SetLoops(2, LoopType::Restart).OnStepComplete(Note("step")).OnComplete(Note("complete"));
  // Duration counts the loops: two passes of 2 seconds each.
  EXPECT_FLOAT_EQ(seq.Duration(), 4.0f);
  // 2.5 is 0.5 into the second pass, so x is at 5 again and "mid" has fired a second time.
  Seconds(2.5);
  EXPECT_NEAR(x, 5.0f, 1e-3f);
  EXPECT_EQ(y, 0.0f);  // back at its start although its turn in this loop has not come yet
  EXPECT_EQ(events, (std::vector<std::string>{"mid", "end", "step", "mid"}));
  Seconds(1.6);
  EXPECT_EQ(x, 10.0f);
  EXPECT_EQ(y, 10.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"mid", "end", "step", "mid", "end", "step", "complete"}));
}

TEST_F(SequenceTest, RestartOfStepsOnTheSameValueGoesBackToTheFirstStart) {
  float& x = NewValue();
  Sequence seq = Tweens::NewSequence();
  seq.Append(Ramp(x, 10.0f, 1.0f)).Append(Ramp(x, 20.0f, 1.0f));
  seq.SetLoops(2, LoopType::Restart);
  Seconds(1.5);
  EXPECT_NEAR(x, 15.0f, 1e-3f);
  // From the first frame of the second loop on, the later step must not put back its own
  // start (10) over the first step's value.
  Frames(31);
  // 1.5 seconds plus 31 frames is one frame into the second loop, so x should be 10 * 1/60, about
  // 0.17. A rewind that let the later step write last would leave it at 10.
  EXPECT_NEAR(x, 10.0f / 60.0f, 0.02f);
  Seconds(0.5);
  EXPECT_NEAR(x, 5.0f, 0.2f);
  Seconds(1.6);
  EXPECT_EQ(x, 20.0f);
}

TEST_F(SequenceTest, YoyoLoopsPlayTheTimelineBackwards) {
  float& x = NewValue();
  float& y = NewValue();
  Sequence seq = Tweens::NewSequence();
  seq.Append(Ramp(x, 10.0f, 1.0f))
      .Append(Ramp(y, 10.0f, 1.0f))
      .AppendCallback(Note("end"))
      .InsertCallback(0.5f, Note("mid"));
  seq.SetLoops(2, LoopType::Yoyo).OnStepComplete(Note("step")).OnComplete(Note("complete"));
  // The way back starts at 2, so 2.5 seconds puts the playhead at 1.5: y is halfway and x still
  // holds its end value. At 3.6 seconds it stands at 0.4, which gives x = 4 and y = 0.
  Seconds(2.5);
  EXPECT_EQ(x, 10.0f);
  EXPECT_NEAR(y, 5.0f, 1e-3f);
  EXPECT_EQ(events, (std::vector<std::string>{"mid", "end", "step"}));
  Seconds(1.1);
  EXPECT_NEAR(x, 4.0f, 1e-3f);
  EXPECT_EQ(y, 0.0f);
  Seconds(0.5);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  // The turning point fires once; the middle callback is passed on the way back too.
  EXPECT_EQ(events, (std::vector<std::string>{"mid", "end", "step", "mid", "step", "complete"}));
}

TEST_F(SequenceTest, ZeroLengthSequenceCompletesOnItsFirstUpdate) {
  Sequence withCallback = Tweens::NewSequence();
  withCallback.AppendCallback(Note("callback"));
  withCallback.OnComplete(Note("first complete"));
  Sequence empty = Tweens::NewSequence();
  empty.OnComplete(Note("empty complete"));
  // With time stopped the playhead cannot move, so a sequence of length zero must complete by
  // being updated at all, not by time passing.
  Time::SetTimeScale(0.0f);
  Frames(1);
  EXPECT_EQ(events, (std::vector<std::string>{"callback", "first complete", "empty complete"}));
  EXPECT_FALSE(withCallback.IsActive());
  EXPECT_FALSE(empty.IsActive());
}

TEST_F(SequenceTest, ChildrenAreDrivenOnlyByTheirSequence) {
  LogCapture log;
  float& a = NewValue();
  float& b = NewValue();
  Tween ta = Ramp(a, 60.0f, 1.0f);
  Tween tb = Ramp(b, 60.0f, 1.0f);
  EXPECT_EQ(Tweens::ActiveCount(), 2);
  Sequence seq = Tweens::NewSequence();
  seq.Append(ta).Append(tb);
  // Adding a tween hands it over to the sequence. It stays active but no longer counts as a tween
  // of its own, so two ramps become one sequence.
  EXPECT_EQ(Tweens::ActiveCount(), 1);
  EXPECT_TRUE(ta.IsActive());
  Frames(1);
  // At 60 units per second one frame is worth 1; being driven both alone and by the sequence would
  // give 2.
  EXPECT_NEAR(a, 1.0f, 1e-3f);  // advanced once, by the sequence
  EXPECT_EQ(b, 0.0f);

  // A started sequence takes no more steps, and no sequence takes a tween that ran or has a parent.
  float& c = NewValue();
  Tween late = Ramp(c, 1.0f, 1.0f);
  // The sequence has already played a frame, so this append is refused with a warning. The tween
  // keeps running alone and the duration stays 2.
  seq.Append(late);
  Sequence other = Tweens::NewSequence();
  // ta has a parent and has already run, so the new sequence stays without it.
  other.Append(ta);
  EXPECT_TRUE(log.Contains("started", Log::Level::Warning));
  EXPECT_TRUE(log.Contains("cannot be added", Log::Level::Warning));
  Frames(1);
  EXPECT_NEAR(c, 1.0f / 60.0f, 1e-4f);  // still driven on its own
  EXPECT_NEAR(seq.Duration(), 2.0f, 1e-6f);
  late.Kill();
  other.Kill();
}

TEST_F(SequenceTest, KillingOneChildLeavesTheRestOfTheTimeline) {
  float& a = NewValue();
  float& b = NewValue();
  Tween ta = Ramp(a, 10.0f, 1.0f).OnComplete(Note("a done"));
  Sequence seq = Tweens::NewSequence();
  seq.Append(ta).Append(Ramp(b, 10.0f, 1.0f)).OnComplete(Note("sequence done"));
  Seconds(0.5);
  // Killed halfway, the child keeps its value and does not report completion. The second step
  // still runs and the sequence still completes.
  ta.Kill();
  const float held = a;
  Seconds(2.0);
  EXPECT_EQ(a, held);
  EXPECT_EQ(b, 10.0f);
  EXPECT_EQ(events, std::vector<std::string>{"sequence done"});
}

TEST_F(SequenceTest, NestedSequencePlaysInsideItsParent) {
  float& x = NewValue();
  Sequence inner = Tweens::NewSequence();
  inner.Append(Ramp(x, 1.0f, 0.5f)).AppendCallback(Note("inner"));
  Sequence outer = Tweens::NewSequence();
  // The inner sequence fills 0.5 to 1 of the outer one, so at 0.75 it is 0.25 into its own ramp of
  // 0.5. Both callbacks fall on 1.0, and the inner one runs first.
  outer.AppendInterval(0.5f).Append(inner).AppendCallback(Note("outer"));
  EXPECT_FLOAT_EQ(outer.Duration(), 1.0f);
  Seconds(0.75);
  EXPECT_NEAR(x, 0.5f, 1e-3f);
  EXPECT_TRUE(events.empty());
  Seconds(0.3);
  EXPECT_EQ(events, (std::vector<std::string>{"inner", "outer"}));
  EXPECT_EQ(x, 1.0f);
}

TEST_F(SequenceTest, DestroyedTargetOfTheSequenceKillsItQuietly) {
  GameObject* obj = GameObject::Create("panel");
  Sequence seq = Tweens::NewSequence();
  seq.Append(Tweens::LocalMoveY(obj->GetTransform(), 3.0f, 1.0f)).AppendCallback(Note("callback"));
  // The target belongs to the sequence here, so its destruction ends the whole timeline, and
  // neither the callback at 1 nor the completion runs.
  seq.SetTarget(Ref<GameObject>(obj));
  seq.OnComplete(Note("complete"));
  Seconds(0.5);
  Destroy(obj);
  Seconds(1.0);
  EXPECT_FALSE(seq.IsActive());
  EXPECT_TRUE(events.empty());
}

TEST_F(SequenceTest, DestroyedTargetOfAChildKillsOnlyThatChild) {
  GameObject* obj = GameObject::Create("flyer");
  float& x = NewValue();
  Sequence seq = Tweens::NewSequence();
  Tween move = Tweens::Move(obj->GetTransform(), Vector3(4.0f), 1.0f).OnComplete(Note("move done"));
  seq.Append(move).AppendCallback(Note("callback")).Append(Ramp(x, 1.0f, 0.5f));
  seq.OnComplete(Note("complete"));
  // The rest of the timeline keeps its times after the child dies: the callback stays at 1 and the
  // ramp on x ends at 1.5, within the 2 seconds played in all.
  Seconds(0.5);
  DestroyImmediate(obj);  // freed now; the child must not write into it again
  Seconds(1.5);
  EXPECT_FALSE(move.IsActive());
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"callback", "complete"}));
}

TEST_F(SequenceTest, CallbackMayKillOrCompleteItsOwnSequence) {
  float& x = NewValue();
  Sequence killed = Tweens::NewSequence();
  // The lambda refers to the local handle, so that handle must live until the callback has run.
  killed.InsertCallback(0.5f, [&] {
    events.push_back("kill now");
    killed.Kill();
  });
  killed.InsertCallback(0.6f, Note("after kill"));
  killed.Append(Ramp(x, 10.0f, 1.0f));
  killed.OnComplete(Note("killed complete"));
  engine->Step(1.0f);
  EXPECT_EQ(events, std::vector<std::string>{"kill now"});
  // Although the frame lasts a full second, x stops at 5: children are brought up to the
  // callback's time of 0.5 before it runs, and nothing moves after the kill.
  EXPECT_NEAR(x, 5.0f, 1e-3f);

  events.clear();
  float& y = NewValue();
  Sequence completed = Tweens::NewSequence();
  completed.InsertCallback(0.5f, [&] {
    events.push_back("complete now");
    completed.Complete();
  });
  completed.InsertCallback(0.6f, Note("after complete"));
  completed.Append(Ramp(y, 10.0f, 1.0f));
  completed.OnComplete(Note("completed complete"));
  // 0.55 lies before the callback at 0.6, so "after complete" can only come from the Complete call
  // inside the first callback.
  Seconds(0.55);
  EXPECT_EQ(events, (std::vector<std::string>{"complete now", "after complete", "completed complete"}));
  EXPECT_EQ(y, 10.0f);
  Seconds(1.0);
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(SequenceTest, KillByTargetReachesIntoSequences) {
  GameObject* obj = GameObject::Create("badge");
  float& x = NewValue();
  Sequence seq = Tweens::NewSequence();
  seq.Append(Tweens::Scale(obj->GetTransform(), 2.0f, 1.0f)).Join(Ramp(x, 1.0f, 2.0f)).OnComplete(Note("complete"));
  Seconds(0.25);
  // The search by object finds the child inside the sequence and counts it as one. The true
  // argument takes it to its end scale of 2 first, while the sequence goes on with the joined
  // ramp.
  EXPECT_EQ(Tweens::Kill(obj, true), 1);
  EXPECT_EQ(obj->GetTransform()->LocalScale(), Vector3(2.0f));
  EXPECT_TRUE(seq.IsActive());
  Seconds(2.0);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(events, std::vector<std::string>{"complete"});
}
