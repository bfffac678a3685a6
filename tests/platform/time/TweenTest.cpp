/*
 * Tests the easing curves as plain functions and then the life of a tween from creation to its
 * last callback. The curve tests need no engine; the others start tweens on a float of the
 * fixture, run simulated frames, and check both the value and a log of callback names in the order
 * they fired. They settle when a tween reads its start, how delay, loops and time scale shape its
 * playhead, and how it ends: by completing, being killed, losing its target, throwing, or engine
 * shutdown. Many depend on creation order, since tweens are updated in that order within a frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/time/Tween.h"

namespace {
// Walks the enumeration by number from Linear to InOutBounce, so it counts on the curves having
// consecutive values. A curve added outside that range would not be tested by the loops that use
// this list.
std::vector<Ease> AllEases() {
  std::vector<Ease> out;
  for (int i = static_cast<int>(Ease::Linear); i <= static_cast<int>(Ease::InOutBounce); ++i)
    out.push_back(static_cast<Ease>(i));
  return out;
}

// A component whose field a value tween writes through a raw pointer: the tween must stop
// before the component's memory goes away.
class Gauge : public Component {
 public:
  float level = 0.0f;
};
}  // namespace

// ---------------------------------------------------------------------------------------------
TEST(TweenEase, EveryCurveStartsAtZeroAndEndsAtOne) {
  for (Ease e : AllEases()) {
    SCOPED_TRACE(static_cast<int>(e));
    EXPECT_EQ(EvaluateEase(e, 0.0f), 0.0f);
    EXPECT_EQ(EvaluateEase(e, 1.0f), 1.0f);
    // Times outside 0 to 1 are held at the nearer end, also for curves that overshoot in between,
    // so a playhead slightly past the end still gives exactly 1.
    EXPECT_EQ(EvaluateEase(e, -0.5f), 0.0f);
    EXPECT_EQ(EvaluateEase(e, 1.5f), 1.0f);
  }
}

// Fixes the shape of the curves at points that can be worked out by hand. InOutQuad at 0.25 is 2 *
// 0.25 * 0.25 = 0.125, InExpo at 0.5 is 2 to the power of -5 = 0.03125, and InBack at 0.5 is
// already below zero, as it first pulls back.
TEST(TweenEase, KnownValues) {
  struct Case {
    Ease ease;
    float t;
    float expected;
  };
  // OutBounce at 1 / 2.75 is the moment of the first impact, where the curve touches 1 well before
  // its end. InOutBounce at 0.25 is half of InBounce at 0.5: 0.234375 / 2 = 0.1171875.
  const Case cases[] = {
      {Ease::Linear, 0.3f, 0.3f},
      {Ease::InQuad, 0.5f, 0.25f},
      {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InOutQuad, 0.25f, 0.125f},
      {Ease::InOutQuad, 0.75f, 0.875f},
      {Ease::InCubic, 0.5f, 0.125f},
      {Ease::OutCubic, 0.5f, 0.875f},
      {Ease::InOutCubic, 0.25f, 0.0625f},
      {Ease::InQuart, 0.5f, 0.0625f},
      {Ease::OutQuart, 0.5f, 0.9375f},
      {Ease::InSine, 0.5f, 0.2928932f},
      {Ease::OutSine, 0.5f, 0.7071068f},
      {Ease::InOutSine, 0.5f, 0.5f},
      {Ease::InExpo, 0.5f, 0.03125f},
      {Ease::OutExpo, 0.5f, 0.96875f},
      {Ease::InOutExpo, 0.25f, 0.015625f},
      {Ease::InCirc, 0.5f, 0.1339746f},
      {Ease::OutCirc, 0.5f, 0.8660254f},
      {Ease::InBack, 0.5f, -0.0876975f},
      {Ease::OutBack, 0.5f, 1.0876975f},
      {Ease::InOutBack, 0.25f, -0.0996818f},
      {Ease::InElastic, 0.5f, -0.015625f},
      {Ease::OutElastic, 0.5f, 1.015625f},
      {Ease::OutBounce, 0.5f, 0.765625f},
      {Ease::InBounce, 0.5f, 0.234375f},
      {Ease::OutBounce, 1.0f / 2.75f, 1.0f},
      {Ease::InOutBounce, 0.25f, 0.1171875f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ease));
    EXPECT_NEAR(EvaluateEase(c.ease, c.t), c.expected, 1e-5f);
  }
}

// The second half of such a curve is the first half turned about the middle point, so values at t
// and 1 - t add up to 1. InOutQuad gives 0.125 at 0.25 and 0.875 at 0.75. A slip in one of the two
// branches breaks the sum.
TEST(TweenEase, InOutCurvesArePointSymmetric) {
  const Ease inOut[] = {Ease::InOutSine, Ease::InOutQuad, Ease::InOutCubic,   Ease::InOutQuart, Ease::InOutExpo,
                        Ease::InOutCirc, Ease::InOutBack, Ease::InOutElastic, Ease::InOutBounce};
  for (Ease e : inOut) {
    for (int i = 1; i < 100; ++i) {
      const float t = i / 100.0f;
      ASSERT_NEAR(EvaluateEase(e, t) + EvaluateEase(e, 1.0f - t), 1.0f, 2e-5f) << static_cast<int>(e) << " t=" << t;
    }
  }
}

// An In curve is its Out partner run backwards and upside down. For the quadratic pair at 0.3:
// InQuad gives 0.09, OutQuad at 0.7 gives 0.91, and 1 - 0.91 is 0.09.
TEST(TweenEase, InCurvesMirrorOutCurves) {
  const std::pair<Ease, Ease> pairs[] = {
      {Ease::InSine, Ease::OutSine},   {Ease::InQuad, Ease::OutQuad},       {Ease::InCubic, Ease::OutCubic},
      {Ease::InQuart, Ease::OutQuart}, {Ease::InExpo, Ease::OutExpo},       {Ease::InCirc, Ease::OutCirc},
      {Ease::InBack, Ease::OutBack},   {Ease::InElastic, Ease::OutElastic}, {Ease::InBounce, Ease::OutBounce}};
  for (auto [in, out] : pairs) {
    for (int i = 1; i < 100; ++i) {
      const float t = i / 100.0f;
      ASSERT_NEAR(EvaluateEase(in, t), 1.0f - EvaluateEase(out, 1.0f - t), 2e-5f) << static_cast<int>(in) << " " << t;
    }
  }
}

TEST(TweenEase, OnlyBackAndElasticLeaveTheUnitRange) {
  for (Ease e : AllEases()) {
    // The range starts as exactly 0 to 1, so it grows only if a sample falls outside it.
    float lo = 0.0f, hi = 1.0f, prev = 0.0f;
    bool monotonic = true;
    for (int i = 0; i <= 2000; ++i) {
      const float v = EvaluateEase(e, i / 2000.0f);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      // The small slack forgives float rounding between neighbouring samples, which are only
      // 1/2000 apart.
      monotonic = monotonic && v >= prev - 1e-6f;
      prev = v;
    }
    const bool overshoots = e == Ease::InBack || e == Ease::OutBack || e == Ease::InOutBack || e == Ease::InElastic ||
                            e == Ease::OutElastic || e == Ease::InOutElastic;
    const bool bounces = e == Ease::InBounce || e == Ease::OutBounce || e == Ease::InOutBounce;
    SCOPED_TRACE(static_cast<int>(e));
    // Compared as an equality, so it works both ways: Back and Elastic have to leave the range,
    // and the other curves must not.
    EXPECT_EQ(lo < -1e-4f || hi > 1.0f + 1e-4f, overshoots);
    // Bounces stay in range but go up and down, so they are excused from rising steadily.
    if (!overshoots && !bounces) {
      EXPECT_TRUE(monotonic);
    }
  }
  // An overshoot of 1.70158 is the one that swings ten per cent past the end.
  float peak = 0.0f;
  // For an overshoot s the peak lies 4s³ / (27(s + 1)²) above 1. With s = 1.70158 that is 19.707 /
  // 197.06, or 0.1.
  for (int i = 0; i <= 10000; ++i) peak = std::max(peak, EvaluateEase(Ease::OutBack, i / 10000.0f));
  EXPECT_NEAR(peak, 1.1f, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
class TweenTest : public EngineTest {
 protected:
  // The number that ValueTween drives unless told otherwise. It belongs to the fixture, so
  // callbacks may read it while frames run.
  float value = 0.0f;
  // Callback names in firing order. Tests compare the whole list where the order, or the absence
  // of a callback, matters.
  std::vector<std::string> events;

  // Starts a tween on a float, by default the fixture's own. The lambdas hold the bare pointer and
  // no target is set, so the float has to outlive the tween. The tests that pass a local variable
  // let the tween end, or kill it, before they return.
  Tween ValueTween(float end, float duration, float* target = nullptr) {
    float* v = target ? target : &value;
    return Tweens::To([v] { return *v; }, [v](float x) { *v = x; }, end, duration);
  }
  // Makes a callback that adds the given name to events. The name is copied into it, but the
  // fixture is held by pointer.
  std::function<void()> Note(const std::string& what) {
    return [this, what] { events.push_back(what); };
  }
  int Count(const std::string& what) const { return static_cast<int>(std::count(events.begin(), events.end(), what)); }
};

// OutQuad at 0.5 is 1 - 0.5 * 0.5 = 0.75, which tells it apart from a linear tween at 0.5.
TEST_F(TweenTest, DefaultEaseIsOutQuad) {
  Tween t = ValueTween(1.0f, 1.0f);
  Seconds(0.5);
  EXPECT_NEAR(value, 0.75f, 1e-3f);
  Seconds(0.5);
  EXPECT_EQ(value, 1.0f);
  EXPECT_FALSE(t.IsActive());
}

// The getter is called when the tween first runs and not when it is made. Starting from the later
// 4, half way to 10 is 7; from the original 0 it would have been 5.
TEST_F(TweenTest, StartsOnTheNextUpdateAndReadsTheStartValueThen) {
  Tween t = ValueTween(10.0f, 1.0f).SetEase(Ease::Linear);
  value = 4.0f;  // after creation, before the first update: this is the start
  EXPECT_EQ(value, 4.0f);
  Seconds(0.5);
  EXPECT_NEAR(value, 7.0f, 1e-3f);
  Seconds(0.5);
  EXPECT_EQ(value, 10.0f);
}

// A tween made in the middle of an update has to wait for the next one. Otherwise its first step
// would depend on who created it, and it would get time that passed before it existed.
TEST_F(TweenTest, TweenMadeInsideAnUpdateStartsOnTheFollowingOne) {
  float other = 0.0f;
  Tween late;
  Tween first = ValueTween(1.0f, 10.0f).OnUpdate([&] {
    // The handle is empty until this has run, so the lock fails once and exactly one tween is
    // made, although the callback fires on each update.
    if (!late.Core().lock()) late = ValueTween(60.0f, 1.0f, &other).SetEase(Ease::Linear);
  });
  Frames(1);
  EXPECT_TRUE(late.IsActive());
  EXPECT_EQ(other, 0.0f);
  Frames(1);
  EXPECT_NEAR(other, 1.0f, 1e-3f);  // one frame's worth of a 60-per-second ramp
  // Both tweens refer to locals of this test, so they are stopped before those go away.
  first.Kill();
  late.Kill();
}

// The delay is kept apart from the playhead: the tween counts as playing but its elapsed time
// stays 0, and the start is read when the delay is over. The 2 written during the wait is thus the
// start, and after 1 s, half way through, the value is 2 + 8 * 0.5 = 6.
TEST_F(TweenTest, DelayWaitsAndTheStartIsReadWhenItEnds) {
  Tween t = ValueTween(10.0f, 1.0f).SetDelay(0.5f).SetEase(Ease::Linear).OnComplete(Note("complete"));
  Seconds(0.25);
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(t.IsPlaying());
  EXPECT_EQ(t.Elapsed(), 0.0f);
  value = 2.0f;
  Seconds(0.75);  // half way through the tween proper
  EXPECT_NEAR(value, 6.0f, 1e-3f);
  Seconds(0.5);
  EXPECT_EQ(value, 10.0f);
  EXPECT_EQ(Count("complete"), 1);
}

// After 1.25 s one loop is done and the second is a quarter through. Restart is at 2.5 again, Yoyo
// has come back from 10 to 7.5, and Incremental has gone on from 10 to 12.5. Over all loops, Yoyo
// ends at 10 after three and at 0 after two, and Incremental climbs to 30.
TEST_F(TweenTest, LoopsRestartYoyoAndIncrement) {
  struct Case {
    LoopType type;
    int loops;
    float atOneAndAQuarter;
    float end;
  };
  const Case cases[] = {
      {LoopType::Restart, 3, 2.5f, 10.0f},
      {LoopType::Yoyo, 3, 7.5f, 10.0f},
      {LoopType::Yoyo, 2, 7.5f, 0.0f},
      {LoopType::Incremental, 3, 12.5f, 30.0f},
  };
  for (const auto& c : cases) {
    // Puts loop type and count into one number, so a failure names its case.
    SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.loops);
    value = 0.0f;
    events.clear();
    Tween t = ValueTween(10.0f, 1.0f)
                  .SetEase(Ease::Linear)
                  .SetLoops(c.loops, c.type)
                  .OnStepComplete(Note("step"))
                  .OnComplete(Note("complete"))
                  .OnKill(Note("kill"));
    EXPECT_EQ(t.Duration(), static_cast<float>(c.loops));
    Seconds(1.25);
    EXPECT_NEAR(value, c.atOneAndAQuarter, 1e-3f);
    EXPECT_EQ(Count("step"), 1);
    EXPECT_EQ(Count("complete"), 0);
    Seconds(c.loops - 1.25 + 0.1);
    EXPECT_FLOAT_EQ(value, c.end);
    // The closing order is part of the contract: the last loop reports its step, then the tween
    // completes, then it is killed. A tween that ends normally therefore fires OnKill too.
    const std::vector<std::string> tail(events.end() - 3, events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"step", "complete", "kill"}));
    EXPECT_EQ(Count("step"), c.loops);
    EXPECT_EQ(Count("complete"), 1);
    EXPECT_FALSE(t.IsActive());
  }
}

// A frame of 0.35 s holds three whole loops of 0.1 s, and each one must be reported. The next
// frame is longer than the rest of the tween, and the count stops at 5.
TEST_F(TweenTest, OneLongFrameCountsEveryLoopItCrosses) {
  int steps = 0;
  Tween t = ValueTween(1.0f, 0.1f).SetLoops(5).OnStepComplete([&] { ++steps; });
  engine->Step(0.35f);
  EXPECT_EQ(steps, 3);
  engine->Step(1.0f);
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(value, 1.0f);
}

// A tween goes on while its object is inactive and ends when the object is destroyed. After 2.25 s
// there are four finished loops of 0.5 s; the fifth runs outwards and is half done, which puts x
// at 0.5.
TEST_F(TweenTest, EndlessYoyoKeepsGoingWhileItsObjectIsSwitchedOff) {
  GameObject* obj = GameObject::Create("bobber");
  int steps = 0;
  bool completed = false;
  Tween t = Tweens::LocalMoveX(obj->GetTransform(), 1.0f, 0.5f)
                .SetEase(Ease::Linear)
                .SetLoops(-1, LoopType::Yoyo)
                .OnStepComplete([&] { ++steps; })
                .OnComplete([&] { completed = true; });
  obj->SetActive(false);
  Seconds(2.25);
  EXPECT_TRUE(t.IsActive());
  EXPECT_EQ(steps, 4);
  EXPECT_NEAR(obj->GetTransform()->LocalPosition().x, 0.5f, 1e-3f);
  EXPECT_TRUE(std::isinf(t.Duration()));
  obj->SetActive(true);
  Seconds(0.5);
  EXPECT_TRUE(t.IsActive());
  Destroy(obj);
  Frames(2);
  EXPECT_FALSE(t.IsActive());
  // An endless tween has no natural end, and losing its object must not be reported as one.
  EXPECT_FALSE(completed);
}

// The extra second after the kill would have carried a live tween to 10, so the unchanged 5 shows
// that nothing writes any more.
TEST_F(TweenTest, KillWithoutCompletingLeavesTheValueAndFiresOnlyOnKill) {
  Tween t = ValueTween(10.0f, 1.0f).SetEase(Ease::Linear).OnComplete(Note("complete")).OnKill(Note("kill"));
  Seconds(0.5);
  t.Kill();
  const float held = value;
  Seconds(1.0);
  EXPECT_EQ(value, held);
  EXPECT_NEAR(held, 5.0f, 1e-3f);
  EXPECT_EQ(events, std::vector<std::string>{"kill"});
  EXPECT_FALSE(t.IsActive());
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// Killing with completion jumps to where the tween would have finished with all its loops, not to
// the end of the current one. An endless tween has no such point, and with Restart it takes the
// end value of a loop, 10.
TEST_F(TweenTest, KillWithCompleteSetsTheEndValuesAndFiresOnComplete) {
  struct Case {
    int loops;
    LoopType type;
    float end;
  };
  const Case cases[] = {{1, LoopType::Restart, 10.0f},
                        {2, LoopType::Yoyo, 0.0f},  // two yoyo loops end back at the start
                        {3, LoopType::Incremental, 30.0f},
                        {-1, LoopType::Restart, 10.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loops);
    value = 0.0f;
    events.clear();
    Tween t = ValueTween(10.0f, 1.0f).SetLoops(c.loops, c.type).OnComplete(Note("complete")).OnKill(Note("kill"));
    Seconds(0.3);
    t.Kill(true);
    EXPECT_FLOAT_EQ(value, c.end);
    EXPECT_EQ(events, (std::vector<std::string>{"complete", "kill"}));
    EXPECT_FALSE(t.IsActive());
    t.Complete();  // a second time does nothing
    Seconds(0.2);
    EXPECT_EQ(events.size(), 2u);
  }
}

// Completing does not wait for the delay or for a frame. The setter is called a single time, with
// the end value, so no start value is written on the way.
TEST_F(TweenTest, CompletingBeforeTheFirstUpdateReadsTheStartAndJumpsToTheEnd) {
  std::vector<float> written;
  Tween t = Tweens::To([&] { return value; },
                       [&](float v) {
                         value = v;
                         written.push_back(v);
                       },
                       8.0f, 1.0f)
                .SetDelay(2.0f)
                .OnComplete(Note("complete"));
  t.Complete();
  EXPECT_EQ(value, 8.0f);
  EXPECT_EQ(written, std::vector<float>{8.0f});
  EXPECT_EQ(events, std::vector<std::string>{"complete"});
}

// Follows two equal tweens, one on game time and one on unscaled time. At a scale of 0, 30 frames
// move the unscaled one from 2.5 to 7.5 and leave the other at 2.5. At a scale of 2, 15 frames
// last a quarter of a second but pass half a second of game time, enough to go from 5 to 10.
TEST_F(TweenTest, TimeScaleZeroFreezesGameTimeButNotUnscaledTweens) {
  float unscaled = 0.0f;
  Tween game = ValueTween(10.0f, 1.0f).SetEase(Ease::Linear);
  Tween real = ValueTween(10.0f, 1.0f, &unscaled).SetEase(Ease::Linear).SetUpdate(true);
  Seconds(0.25);
  EXPECT_NEAR(value, 2.5f, 1e-3f);
  Time::SetTimeScale(0.0f);
  Frames(30);
  EXPECT_NEAR(value, 2.5f, 1e-3f);
  EXPECT_TRUE(game.IsPlaying());
  EXPECT_NEAR(unscaled, 7.5f, 1e-3f);
  Time::SetTimeScale(1.0f);
  Seconds(0.25);
  EXPECT_NEAR(value, 5.0f, 1e-3f);
  Time::SetTimeScale(2.0f);
  Frames(15);  // half a game second
  EXPECT_EQ(value, 10.0f);
  EXPECT_FALSE(game.IsActive());
  EXPECT_EQ(unscaled, 10.0f);
}

// Paused time is not caught up: after a whole second on hold the tween goes on from 2.5 and needs
// another quarter second to reach 5. A paused tween is still active, just not playing.
TEST_F(TweenTest, PauseHoldsTheValueAndPlayResumes) {
  Tween t = ValueTween(10.0f, 1.0f).SetEase(Ease::Linear);
  Seconds(0.25);
  t.Pause();
  EXPECT_TRUE(t.IsActive());
  EXPECT_FALSE(t.IsPlaying());
  Seconds(1.0);
  EXPECT_NEAR(value, 2.5f, 1e-3f);
  t.Play();
  EXPECT_TRUE(t.IsPlaying());
  Seconds(0.25);
  EXPECT_NEAR(value, 5.0f, 1e-3f);
}

// Passing false asks about a single loop. After 0.8 s, of which 0.2 s was delay, 0.6 s have
// elapsed in all: one loop of 0.5 s and 0.1 s of the next.
TEST_F(TweenTest, DurationAndElapsed) {
  Tween t = ValueTween(1.0f, 0.5f).SetLoops(3).SetDelay(0.2f);
  EXPECT_FLOAT_EQ(t.Duration(), 1.5f);
  EXPECT_FLOAT_EQ(t.Duration(false), 0.5f);
  Seconds(0.8);
  EXPECT_NEAR(t.Elapsed(), 0.6f, 1e-3f);
  EXPECT_NEAR(t.Elapsed(false), 0.1f, 1e-3f);
  Tween endless = ValueTween(1.0f, 0.5f).SetLoops(-1);
  EXPECT_EQ(endless.Duration(), std::numeric_limits<float>::infinity());
  endless.Kill();
}

// With no duration there is nothing to divide by, so both loops and the completion have to happen
// within the one update, and still in their usual order.
TEST_F(TweenTest, ZeroDurationTweenFinishesOnItsFirstUpdate) {
  Tween t = ValueTween(3.0f, 0.0f).SetLoops(2).OnStepComplete(Note("step")).OnComplete(Note("complete"));
  Frames(1);
  EXPECT_EQ(value, 3.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"step", "step", "complete"}));
  EXPECT_FALSE(t.IsActive());
}

// Runs the same path through five overloads of To. The half way checks cover the linear ones; the
// two on the default ease are looked at only at the end, where the result must be exact.
TEST_F(TweenTest, ValueTweensOfEveryType) {
  int count = 0;
  Vector2 v2(0.0f);
  Vector3 v3(1.0f, 2.0f, 3.0f);
  ::Color col(1.0f, 1.0f, 1.0f, 1.0f);
  Quaternion q(1, 0, 0, 0);
  const Quaternion qEnd = math::AngleAxis(90.0f, Vector3(0, 1, 0));
  Tweens::To([&] { return count; }, [&](int v) { count = v; }, 10, 1.0f).SetEase(Ease::Linear);
  Tweens::To([&] { return v2; }, [&](Vector2 v) { v2 = v; }, Vector2(4.0f, -2.0f), 1.0f).SetEase(Ease::Linear);
  Tweens::To([&] { return v3; }, [&](Vector3 v) { v3 = v; }, Vector3(-1.0f), 1.0f);
  Tweens::To([&] { return col; }, [&](::Color c) { col = c; }, ::Color(0.0f, 0.5f, 1.0f, 0.0f), 1.0f);
  Tweens::To([&] { return q; }, [&](Quaternion v) { q = v; }, qEnd, 1.0f).SetEase(Ease::Linear);
  Seconds(0.3);
  EXPECT_EQ(count, 3);  // rounded to whole steps
  EXPECT_NEAR(v2.x, 1.2f, 1e-3f);
  // Half way a slerp has turned half the angle about the same axis.
  Seconds(0.2);
  EXPECT_NEAR(glm::degrees(glm::angle(q)), 45.0f, 0.1f);
  EXPECT_NEAR(glm::axis(q).y, 1.0f, 1e-4f);
  Seconds(0.6);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(v2, Vector2(4.0f, -2.0f));
  EXPECT_EQ(v3, Vector3(-1.0f));
  EXPECT_EQ(col, ::Color(0.0f, 0.5f, 1.0f, 0.0f));
  EXPECT_EQ(q, qEnd);
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// The second that follows is longer than what was left of the tween, so a survivor would have
// logged its completion. Only the kill is reported.
TEST_F(TweenTest, DestroyedTargetKillsTheTweenQuietly) {
  GameObject* obj = GameObject::Create("mover");
  Tween t = Tweens::Move(obj->GetTransform(), Vector3(10.0f), 1.0f).OnComplete(Note("complete")).OnKill(Note("kill"));
  Seconds(0.5);
  Destroy(obj);
  Seconds(1.0);
  EXPECT_FALSE(t.IsActive());
  EXPECT_EQ(events, std::vector<std::string>{"kill"});
}

// Tweens run in creation order, so the first one frees the object while the other two still wait
// for their turn in the same update. They have to notice this before they call their setters.
TEST_F(TweenTest, TargetDestroyedEarlierInTheSameUpdateIsNeverWritten) {
  GameObject* obj = GameObject::Create("holder");
  Gauge* gauge = obj->AddComponent<Gauge>();
  int frames = 0;
  // Runs before the others in the same update and frees the object right away.
  Tween killer = ValueTween(1.0f, 5.0f).OnUpdate([&] {
    if (++frames == 10) DestroyImmediate(obj);
  });
  Tween move = Tweens::Move(obj->GetTransform(), Vector3(5.0f), 1.0f).OnComplete(Note("move complete"));
  // The lambdas hold a raw pointer that tells the tween nothing about the object's life. Setting
  // the target ties the two together; without it, the setter would write to freed memory.
  Tween level = Tweens::To([gauge] { return gauge->level; }, [gauge](float v) { gauge->level = v; }, 1.0f, 1.0f)
                    .SetTarget(Ref<Component>(gauge))
                    .OnComplete(Note("level complete"));
  Seconds(2.0);
  EXPECT_FALSE(move.IsActive());
  EXPECT_FALSE(level.IsActive());
  EXPECT_TRUE(events.empty());
  killer.Kill();
}

// Kill returns how many tweens it ended, whatever they were animating: two on the first object,
// one on the second, and 0 when asked again. With true it also writes the end values at once,
// before another frame runs.
TEST_F(TweenTest, KillByTargetKillsEveryTweenOnIt) {
  GameObject* a = GameObject::Create("a");
  GameObject* b = GameObject::Create("b");
  Tween moveA = Tweens::Move(a->GetTransform(), Vector3(1.0f), 1.0f).OnComplete(Note("a complete"));
  Tween scaleA = Tweens::Scale(a->GetTransform(), 3.0f, 1.0f).OnComplete(Note("a complete"));
  Tween moveB = Tweens::Move(b->GetTransform(), Vector3(2.0f), 1.0f);
  Seconds(0.25);
  EXPECT_EQ(Tweens::Kill(a, true), 2);
  EXPECT_EQ(a->GetTransform()->Position(), Vector3(1.0f));
  EXPECT_EQ(a->GetTransform()->LocalScale(), Vector3(3.0f));
  EXPECT_EQ(Count("a complete"), 2);
  EXPECT_TRUE(moveB.IsActive());
  EXPECT_EQ(Tweens::Kill(b), 1);
  EXPECT_FALSE(moveB.IsActive());
  EXPECT_EQ(Tweens::Kill(b), 0);
}

// One completion callback kills a tween, completes another and starts a third while the service is
// in the middle of its own loop. The handles are captured by reference, so they may be filled in
// after the callback has been attached.
TEST_F(TweenTest, CallbacksMayCreateKillAndCompleteOtherTweens) {
  float b = 0.0f, c = 0.0f, d = 0.0f;
  Tween tb, tc, td;
  Tween ta = ValueTween(1.0f, 0.5f).OnComplete([&] {
    tb.Kill();
    tc.Complete();
    td = ValueTween(4.0f, 0.5f, &d).OnComplete(Note("d complete"));
  });
  tb = ValueTween(2.0f, 1.0f, &b).SetEase(Ease::Linear).OnComplete(Note("b complete"));
  tc = ValueTween(3.0f, 1.0f, &c).OnComplete(Note("c complete"));
  Seconds(0.5);
  EXPECT_FALSE(tb.IsActive());
  // The slack covers one frame of movement, 2 / 60, so it does not matter whether the killed tween
  // had its turn in that frame.
  EXPECT_NEAR(b, 1.0f, 0.05f);
  EXPECT_EQ(c, 3.0f);
  EXPECT_EQ(d, 0.0f);  // made during the update: starts on the next one
  EXPECT_TRUE(td.IsActive());
  Seconds(0.6);
  EXPECT_EQ(d, 4.0f);
  // The completion forced from the callback is logged first, the new tween follows about half a
  // second later, and the killed one is missing.
  EXPECT_EQ(events, (std::vector<std::string>{"c complete", "d complete"}));
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// A tween ends itself from inside its own update. On the default ease the value first passes 2 in
// the 7th frame, at about 2.2, so one tween jumps from there to 10 and the other stays there. The
// completed one must report its end once, although the call came from within.
TEST_F(TweenTest, TweenMayKillOrCompleteItselfFromItsOwnCallback) {
  float other = 0.0f;
  Tween self;
  self = ValueTween(10.0f, 1.0f).OnComplete(Note("complete")).OnKill(Note("kill")).OnUpdate([&] {
    if (value > 2.0f) self.Complete();
  });
  Tween quitter;
  quitter = ValueTween(10.0f, 1.0f, &other).OnComplete(Note("quitter complete")).OnUpdate([&] {
    if (other > 2.0f) quitter.Kill();
  });
  Seconds(0.5);
  EXPECT_EQ(value, 10.0f);
  EXPECT_LT(other, 10.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"complete", "kill"}));
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// The whole list is emptied from the callback of one of its members, which is itself completed by
// the call. The counts of 1 show that neither tween was finished a second time when the
// interrupted update went on.
TEST_F(TweenTest, KillAllFromACallbackAndFromOutside) {
  float a = 0.0f, b = 0.0f;
  Tween ta = ValueTween(1.0f, 1.0f, &a).OnComplete(Note("a"));
  Tween tb = ValueTween(1.0f, 1.0f, &b).OnComplete(Note("b")).OnUpdate([&] {
    if (b > 0.5f) engine->Tweens().KillAll(true);
  });
  Seconds(0.5);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 1.0f);
  EXPECT_EQ(Count("a"), 1);
  EXPECT_EQ(Count("b"), 1);
  Tween tc = ValueTween(5.0f, 1.0f).OnComplete(Note("c")).OnKill(Note("c kill"));
  Seconds(0.1);
  engine->Tweens().KillAll(false);
  EXPECT_EQ(Count("c"), 0);
  EXPECT_EQ(Count("c kill"), 1);
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// An exception from a callback is logged and goes no further. The update count passing 3 shows
// that the tween outlived the throw, and OnKill still fires after the completion callback has
// thrown.
TEST_F(TweenTest, ThrowingCallbacksAreLoggedAndTheTweenCarriesOn) {
  LogCapture log;
  int updates = 0;
  Tween t = ValueTween(10.0f, 0.5f)
                .OnUpdate([&] {
                  if (++updates == 3) throw std::runtime_error("update boom");
                })
                .OnComplete([] { throw std::runtime_error("complete boom"); })
                .OnKill(Note("kill"));
  Seconds(1.0);
  EXPECT_TRUE(log.Contains("update boom", Log::Level::Error));
  EXPECT_TRUE(log.Contains("complete boom", Log::Level::Error));
  EXPECT_EQ(value, 10.0f);
  EXPECT_GT(updates, 3);
  EXPECT_EQ(events, std::vector<std::string>{"kill"});
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// A setter that throws is treated more strictly than a callback: the tween cannot do its work, so
// it ends after the first call, with OnKill fired. Otherwise the same error would be logged in
// each frame.
TEST_F(TweenTest, ThrowingSetterStopsTheTween) {
  LogCapture log;
  int calls = 0;
  Tween t = Tweens::To([] { return 0.0f; },
                       [&](float) {
                         ++calls;
                         throw std::runtime_error("setter boom");
                       },
                       1.0f, 1.0f)
                .OnKill(Note("kill"));
  Seconds(0.5);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log.Contains("setter boom", Log::Level::Error));
  EXPECT_FALSE(t.IsActive());
  EXPECT_EQ(events, std::vector<std::string>{"kill"});
}

// A handle may outlive its tween or never have had one, and both kinds take the same calls without
// effect. The chained setters have to return a usable handle, and the callbacks given here must
// not fire, even on a kill with completion.
TEST_F(TweenTest, HandlesOnDeadOrEmptyTweensDoNothing) {
  Tween t = ValueTween(1.0f, 0.1f);
  Seconds(0.5);
  Tween empty;
  for (Tween* h : {&t, &empty}) {
    EXPECT_FALSE(h->IsActive());
    EXPECT_FALSE(h->IsPlaying());
    EXPECT_FALSE(static_cast<bool>(*h));
    h->SetEase(Ease::InBack).SetDelay(1.0f).SetLoops(3).SetUpdate(true).OnComplete(Note("x")).OnKill(Note("x"));
    h->Pause();
    h->Play();
    h->Kill(true);
    h->Kill();
    EXPECT_EQ(h->Duration(), 0.0f);
    EXPECT_EQ(h->Elapsed(), 0.0f);
  }
  Seconds(0.5);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(value, 1.0f);
}

// Two tweens per object, with durations spread from 0.2 to 1.1 s, make the list shrink bit by bit
// while it is being worked through.
TEST_F(TweenTest, HundredsOfTweensEachFinishOnTheirOwn) {
  constexpr int kCount = 400;
  std::vector<GameObject*> objs;
  int completed = 0;
  for (int i = 0; i < kCount; ++i) {
    GameObject* o = GameObject::Create("cube");
    o->GetTransform()->SetLocalScale(Vector3(1.0f + i * 0.01f));
    objs.push_back(o);
    const float d = 0.2f + (i % 10) * 0.1f;
    Tweens::Move(o->GetTransform(), Vector3(static_cast<float>(i), 1.0f, 0.0f), d).OnComplete([&] { ++completed; });
    Tweens::PunchScale(o->GetTransform(), Vector3(0.3f), d, 6, 0.5f);
  }
  EXPECT_EQ(Tweens::ActiveCount(), 2 * kCount);
  Seconds(0.25);
  // Only the 0.2 s group is over after 0.25 s. That is one object in ten, or 40 objects with two
  // tweens each: 800 - 80 = 720.
  EXPECT_EQ(Tweens::ActiveCount(), 2 * kCount - 2 * kCount / 10);
  Seconds(1.0);
  EXPECT_EQ(Tweens::ActiveCount(), 0);
  EXPECT_EQ(completed, kCount);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(objs[i]->GetTransform()->Position(), Vector3(static_cast<float>(i), 1.0f, 0.0f));
    // The punch must return each object to its own start scale, not to a common one.
    EXPECT_EQ(objs[i]->GetTransform()->LocalScale(), Vector3(1.0f + i * 0.01f));
  }
}

// Destroying the engine ends live tweens as a plain kill. The callbacks share ownership of their
// counters, so the counters stay valid for as long as a callback exists.
TEST_F(TweenTest, EngineShutdownKillsLiveTweensWithoutCompleting) {
  auto completed = std::make_shared<int>(0);
  auto killed = std::make_shared<int>(0);
  ValueTween(1.0f, 5.0f).OnComplete([completed] { ++*completed; }).OnKill([killed] { ++*killed; });
  Frames(2);
  engine.reset();
  EXPECT_EQ(*completed, 0);
  EXPECT_EQ(*killed, 1);
  engine = std::make_unique<Engine>();
  // The new engine begins with an empty list; nothing is carried over from the old one.
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// Without an engine there is no service to hold a tween, so creation logs an error and gives an
// empty handle.
TEST_F(TweenTest, NoEngineMeansEmptyHandles) {
  engine.reset();
  LogCapture log;
  Tween t = ValueTween(1.0f, 1.0f);
  EXPECT_FALSE(t.IsActive());
  EXPECT_EQ(Tweens::ActiveCount(), 0);
  EXPECT_TRUE(log.Contains("no engine", Log::Level::Error));
  engine = std::make_unique<Engine>();
}

// The service lets go of a tween (and of what its callbacks hold) once it is over, however it
// ended: killed between frames or from another tween's callback mid-update, completed, taken
// into a sequence that ended, or killed while another dead tween's captures were let go.
TEST_F(TweenTest, EndedTweensLetGoOfTheirCallbacksByTheNextUpdate) {
  struct Case {
    const char* name;
    // Takes the pointer by value, so that once run returns only what the tweens captured can keep
    // it alive.
    std::function<void(std::shared_ptr<int>)> run;
  };
  const Case cases[] = {
      {"killed between frames",
       [this](std::shared_ptr<int> held) {
         Tween tw = ValueTween(1.0f, 5.0f).OnComplete([held] {});
         Frames(3);
         tw.Kill();
       }},
      {"killed by another tween's callback mid-update",
       [this](std::shared_ptr<int> held) {
         auto victim = std::make_shared<Tween>();
         // Created before its victim so that it runs first in the update. The victim's handle is
         // shared and still empty at this point; it is filled in by the next line, before a frame
         // runs.
         ValueTween(1.0f, 0.1f).OnUpdate([victim] { victim->Kill(); });
         *victim = ValueTween(2.0f, 5.0f).OnComplete([held] {});
         Frames(1);
       }},
      {"completed", [this](std::shared_ptr<int> held) { ValueTween(1.0f, 0.1f).OnKill([held] {}); }},
      {"in a sequence that ended",
       [this](std::shared_ptr<int> held) {
         Sequence s = Tweens::NewSequence();
         // The tween now runs as part of the sequence, so its callback has to be let go when the
         // sequence ends. The local handle s owns nothing that matters here: the sequence plays on
         // after it is gone.
         s.Append(ValueTween(1.0f, 0.1f).OnComplete([held] {}));
       }},
      {"killed while a dead tween's captures went",
       [this](std::shared_ptr<int> held) {
         auto second = std::make_shared<Tween>();
         *second = ValueTween(2.0f, 5.0f).OnComplete([held] {});
         // Its capture kills the second tween when it is destroyed, after the list was packed.
         struct KillOnDrop {
           std::shared_ptr<Tween> tw;
           ~KillOnDrop() {
             if (tw) tw->Kill();
           }
         };
         auto dropper = std::make_shared<KillOnDrop>(KillOnDrop{second});
         Tween first = ValueTween(1.0f, 5.0f).OnComplete([dropper] {});
         dropper.reset();
         Frames(2);
         first.Kill();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = std::make_shared<int>(0);
    // Watches the object without keeping it alive. Together with the move below, which gives away
    // the test's own reference, it expires as soon as the last callback that captured it is
    // destroyed.
    std::weak_ptr<int> watch = held;
    c.run(std::move(held));
    // Long enough for the 0.1 s tweens to end; the two extra frames give the service the following
    // update, in which it drops what is over.
    Seconds(0.3);
    Frames(2);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Tweens::ActiveCount(), 0);
    // The checks above do not stop the test when they fail, so this clears any leftover tween
    // before the next case counts from zero.
    engine->Tweens().KillAll(false);
  }
}
