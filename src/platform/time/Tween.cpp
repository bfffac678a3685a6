/*
 * Animates values over time, singly or arranged in sequences. A factory wraps the target in an
 * access object, builds a record around it and registers that with the current TweenService, which
 * owns it; the Tween handle given back holds only a weak reference. Update moves each root record
 * along its timeline, and the record writes the eased value and fires its callbacks. A sequence
 * takes its children off the service's hands and drives them from its own playhead. Callbacks may
 * start or kill tweens at any point, so ended records are only flagged, and the lists are rebuilt
 * between walks.
 */
#include "platform/time/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "platform/base/Log.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "platform/ui/Ui.h"

namespace {
// Positions this close (seconds) to a loop end, a step or a callback count as on it: sums of
// float frame times land a hair short of round numbers.
constexpr double kEps = 1e-5;
// The service built last. Its destructor clears this only if it still points to that service, and
// an earlier service does not come back.
TweenService* g_service = nullptr;
// Counts the tweens that left a service's own list (killed, or taken into a sequence): a
// compaction with no new ones and nothing added has nothing to do.
uint64_t g_departures = 0;

// Four arcs of one parabola, joined where the value is 1. n is d squared, so at t = 1/2.75 the
// first arc gives 7.5625 / 7.5625 = 1; the second then dips to 0.75 at t = 1.5/2.75 and climbs
// back to 1 at 2/2.75.
float OutBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1.0f / d) return n * t * t;
  if (t < 2.0f / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

void LogThrow(const char* what, const char* detail) { Log::Error(std::string("Tween ") + what + " threw: " + detail); }

// Runs a callback from a local copy, so it may replace or clear its own slot while running;
// a throwing callback is logged and the tween carries on.
void InvokeSet(std::function<void()>& slot, const char* what) {
  // With the function moved out, the slot is empty during the call, so firing the same event again
  // from inside the callback does nothing.
  std::function<void()> fn = std::move(slot);
  slot = nullptr;
  try {
    fn();
  } catch (const std::exception& e) {
    LogThrow(what, e.what());
  } catch (...) {
    LogThrow(what, "an unknown exception");
  }
  // Put back so that the event can fire again on a later step or loop; a replacement set during
  // the call is kept instead.
  if (!slot) slot = std::move(fn);
}
// Most slots are empty: that test stays in the caller's loop.
inline void Invoke(std::function<void()>& slot, const char* what) {
  if (slot) InvokeSet(slot, what);
}

// A place on the loop timeline. The end of a loop is given as that loop with local equal to the
// duration, not as the next loop at 0, so the end value gets written before the next loop begins.
struct LoopPos {
  int loop = 0;
  double local = 0.0;  // time into that loop, 0..loop duration
};
}  // namespace

float EvaluateEase(Ease ease, float t) {
  // The ends are returned exactly, because some formulas miss them: InExpo at 0 would give 2^-10,
  // about 0.001, and the value would jump at the start. Between the ends the result may leave
  // 0..1, as with the Back and Elastic curves.
  if (t <= 0.0f) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  constexpr float pi = std::numbers::pi_v<float>;
  constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1.0f;
  constexpr float c4 = 2.0f * pi / 3.0f, c5 = 2.0f * pi / 4.5f;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1.0f - std::cos(t * pi / 2.0f);
    case Ease::OutSine:
      return std::sin(t * pi / 2.0f);
    case Ease::InOutSine:
      return -(std::cos(pi * t) - 1.0f) / 2.0f;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1.0f - (1.0f - t) * (1.0f - t);
    case Ease::InOutQuad:
      // The InOut curves play the In shape at half size up to the middle and its mirror image
      // after it: here 0.25 gives 0.125 and 0.75 gives 0.875.
      return t < 0.5f ? 2.0f * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 2.0f) / 2.0f;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return 1.0f - std::pow(1.0f - t, 3.0f);
    case Ease::InOutCubic:
      return t < 0.5f ? 4.0f * t * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 3.0f) / 2.0f;
    case Ease::InQuart:
      return t * t * t * t;
    case Ease::OutQuart:
      return 1.0f - std::pow(1.0f - t, 4.0f);
    case Ease::InOutQuart:
      return t < 0.5f ? 8.0f * t * t * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 4.0f) / 2.0f;
    case Ease::InExpo:
      return std::pow(2.0f, 10.0f * t - 10.0f);
    case Ease::OutExpo:
      return 1.0f - std::pow(2.0f, -10.0f * t);
    case Ease::InOutExpo:
      return t < 0.5f ? std::pow(2.0f, 20.0f * t - 10.0f) / 2.0f : (2.0f - std::pow(2.0f, -20.0f * t + 10.0f)) / 2.0f;
    case Ease::InCirc:
      return 1.0f - std::sqrt(1.0f - t * t);
    case Ease::OutCirc:
      return std::sqrt(1.0f - (t - 1.0f) * (t - 1.0f));
    case Ease::InOutCirc:
      return t < 0.5f ? (1.0f - std::sqrt(1.0f - 4.0f * t * t)) / 2.0f
                      : (std::sqrt(1.0f - std::pow(-2.0f * t + 2.0f, 2.0f)) + 1.0f) / 2.0f;
    case Ease::InBack:
      // Dips below the start first: at 0.5 it gives 2.70158 * 0.125 - 1.70158 * 0.25, about
      // -0.088.
      return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack:
      return 1.0f + c3 * std::pow(t - 1.0f, 3.0f) + c1 * std::pow(t - 1.0f, 2.0f);
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2.0f * t, 2.0f) * ((c2 + 1.0f) * 2.0f * t - c2)) / 2.0f
                      : (std::pow(2.0f * t - 2.0f, 2.0f) * ((c2 + 1.0f) * (t * 2.0f - 2.0f) + c2) + 2.0f) / 2.0f;
    case Ease::InElastic:
      return -std::pow(2.0f, 10.0f * t - 10.0f) * std::sin((t * 10.0f - 10.75f) * c4);
    case Ease::OutElastic:
      return std::pow(2.0f, -10.0f * t) * std::sin((t * 10.0f - 0.75f) * c4) + 1.0f;
    case Ease::InOutElastic:
      return t < 0.5f ? -(std::pow(2.0f, 20.0f * t - 10.0f) * std::sin((20.0f * t - 11.125f) * c5)) / 2.0f
                      : (std::pow(2.0f, -20.0f * t + 10.0f) * std::sin((20.0f * t - 11.125f) * c5)) / 2.0f + 1.0f;
    case Ease::InBounce:
      // OutBounce turned round in both time and value, so the small bounces come first.
      return 1.0f - OutBounce(1.0f - t);
    case Ease::OutBounce:
      return OutBounce(t);
    case Ease::InOutBounce:
      return t < 0.5f ? (1.0f - OutBounce(1.0f - 2.0f * t)) / 2.0f : (1.0f + OutBounce(2.0f * t - 1.0f)) / 2.0f;
  }
  // Reached when ease matches no case above; the curve is then linear.
  return t;
}

// ---------------------------------------------------------------------------------------------
// The record of one tween or sequence. Its position runs over its own timeline: the delay, then
// the loops. Roots are advanced by the service, children by their sequence.
class TweenCore : public std::enable_shared_from_this<TweenCore> {
 public:
  virtual ~TweenCore() = default;

  Ease ease = Ease::OutQuad;
  double delay = 0.0;
  int loops = 1;  // -1: endless
  LoopType loopType = LoopType::Restart;
  bool unscaled = false;
  bool paused = false;
  // What the tween belongs to: it dies when this object is gone, and a kill by target compares
  // against it. SetTarget fills one of the two and resets the other. It is separate from the
  // object that the value is written to.
  Ref<Component> targetComponent;
  Ref<GameObject> targetObject;
  std::function<void()> onComplete, onUpdate, onStepComplete, onKill;

  // Seconds along the whole timeline, delay included: with a delay of 0.5 and loops of 1 s, pos
  // 1.75 is 0.25 into the second loop.
  double pos = 0.0;
  // Compared with the new count on each advance to decide how many OnStepComplete calls are due;
  // it falls again when a sequence plays backwards.
  int loopsDone = 0;
  // From then on SetDelay is ignored and the tween can no longer be put into a sequence.
  bool touched = false;  // has been advanced at least once
  bool started = false;  // start values read (tween) or timeline built (sequence)
  bool complete = false;
  bool killed = false;
  bool nested = false;  // driven by a sequence
  // Set by Kill(true) when the tween is inside its own advance; Goto carries it out once the
  // outermost advance has returned.
  bool completeRequested = false;
  int busy = 0;  // inside its own advance; completion waits until that returns
  // Weak, since the sequence owns its children through shared pointers and a strong link back
  // would keep both alive for good.
  std::weak_ptr<TweenCore> parent;

  virtual bool IsSequence() const { return false; }
  virtual double LoopDuration() const = 0;
  bool Endless() const { return loops < 0; }
  // Its length inside a sequence.
  double Span() const { return delay + LoopDuration() * (Endless() ? 1 : loops); }

  LoopPos Locate(double play) const { return LocateIn(play, LoopDuration()); }
  // The same for a loop duration the caller knows already.
  LoopPos LocateIn(double play, double d) const {
    // With no length, all finite loops are over at once: the last loop at local 0 makes
    // LoopsDoneIn return loops.
    if (d <= 0.0) return {Endless() ? 0 : loops - 1, 0.0};
    if (play <= 0.0) return {0, 0.0};
    // Inside the first loop, clear of its end: what the general case below gives, without the division.
    if (play < d - kEps) return {0, play};
    // Past the end the place stays at the end of the last loop. With d = 1 and 3 loops, play 1.4
    // gives loop 1 at 0.4, play 1.0 gives loop 0 at 1.0, and play 3.0 or more gives loop 2 at 1.0.
    if (!Endless() && play >= d * loops - kEps) return {loops - 1, d};
    const double k = std::floor(play / d);
    const double local = play - k * d;
    // On a boundary it is the end of the loop just played, so that loop counts as done.
    if (local < kEps && k >= 1.0) return {static_cast<int>(k) - 1, d};
    if (local > d - kEps) return {static_cast<int>(k), d};
    return {static_cast<int>(k), local};
  }
  int LoopsDoneAt(const LoopPos& p) const { return LoopsDoneIn(p, LoopDuration()); }
  // The exact comparison works because LocateIn returns d itself at a loop's end, not a sum that
  // lands close to it.
  int LoopsDoneIn(const LoopPos& p, double d) const { return p.loop + (p.local >= d ? 1 : 0); }

  bool TargetAlive() const {
    // Raw() set while Get() gives null means that the object is gone. A tween with no target at
    // all passes both tests and counts as alive.
    if (targetObject.Raw() && !targetObject.Get()) return false;
    if (targetComponent.Raw() && !targetComponent.Get()) return false;
    return true;
  }

  // Where Kill(true) jumps to: the end, or for endless loops the end of the next loop that
  // finishes on the end values.
  double EndPosition() const {
    const double d = LoopDuration();
    if (!Endless()) return delay + d * loops;
    if (d <= 0.0) return delay;
    // For loops of 1 s at pos 1.4, Restart ends at 2. Under Yoyo the odd loop 1 runs back to the
    // start value, so the jump goes on to the end of loop 2, at 3.
    int k = Locate(std::max(0.0, pos - delay)).loop;
    if (loopType == LoopType::Yoyo && (k % 2) == 1) ++k;
    return delay + d * (k + 1);
  }

  void Goto(double p, bool fire) {
    // busy counts nested advances, since a callback may move this tween again. Only the outermost
    // one may act on a completion asked for meanwhile; finishing sooner would run a second jump
    // inside a half-done one.
    ++busy;
    DoGoto(p, fire);
    --busy;
    if (busy == 0 && completeRequested) {
      // Cleared before Finish, which calls Goto itself and would otherwise come back into this
      // branch.
      completeRequested = false;
      if (!killed) Finish();
    }
  }

  void Kill(bool withComplete) {
    // A plain kill takes effect at once, even from the tween's own callback; that is why the
    // advance code tests killed after each callback. A completing kill has to wait while the tween
    // is busy.
    if (killed) return;
    if (!withComplete) {
      Die();
    } else if (busy > 0) {
      completeRequested = true;
    } else {
      Finish();
    }
  }

  // Jumps to the end (firing what lies on the way), fires OnComplete, dies.
  void Finish() {
    if (killed) return;
    if (!complete) {
      Goto(EndPosition(), true);
      if (killed) return;
      // An endless tween is not marked complete by its advance, so completion is set and
      // OnComplete fired here. For a finite one, the jump above has already done both.
      if (!complete) {
        complete = true;
        Invoke(onComplete, "OnComplete");
      }
    }
    Die();
  }

  void Die() {
    if (killed) return;
    // Set before any callback runs, so a kill from inside OnKill returns at once and OnKill fires
    // a single time. Children die before their sequence's own OnKill. The record itself is freed
    // later, when the service compacts its lists.
    killed = true;
    ++g_departures;
    completeRequested = false;
    DieChildren();
    Invoke(onKill, "OnKill");
  }

  int KillMatching(const void* target, bool withComplete) {
    if (killed) return 0;
    // Compares addresses without using the object. A sequence that matches dies as a whole and
    // counts as one; otherwise its children are tried one by one.
    if ((targetComponent.Raw() && static_cast<const void*>(targetComponent.Raw()) == target) ||
        (targetObject.Raw() && static_cast<const void*>(targetObject.Raw()) == target)) {
      Kill(withComplete);
      return 1;
    }
    return KillMatchingChildren(target, withComplete);
  }

 protected:
  // Moves to p on the record's own timeline. With fire false, the step, completion and sequence
  // callbacks stay silent, as needed for rewinds. It may leave the record killed, so callers test
  // that before going on.
  virtual void DoGoto(double p, bool fire) = 0;
  virtual void DieChildren() {}
  virtual int KillMatchingChildren(const void*, bool) { return 0; }
};

namespace {
// A tween of one value: reads the start when it starts, then writes eased values.
class ValueCore : public TweenCore {
 public:
  // A negative duration becomes zero, which puts the end value in place on the first advance past
  // the delay.
  explicit ValueCore(float duration) : duration_(std::max(0.0, static_cast<double>(duration))) {}
  double LoopDuration() const override { return duration_; }

 protected:
  // Whether the object behind the getter and setter still exists. TargetAlive cannot stand in for
  // this, because SetTarget may have tied the tween to some other object.
  virtual bool AccessAlive() const { return true; }
  virtual void ReadStart() = 0;
  virtual void Write(float eased, int increments) = 0;

  void DoGoto(double newPos, bool fire) override {
    touched = true;
    const double oldPos = pos;
    pos = newPos;
    const double play = newPos - delay;
    // During the delay nothing is read, so the start value is the one found when the delay ends,
    // not the one at creation.
    if (play < -kEps) {
      // Only a sequence playing backwards brings a started tween back into its delay.
      if (started && newPos < oldPos) {
        if (!TargetAlive() || !AccessAlive()) return Die();
        // Puts the start value back; with the count and the complete flag cleared as well, playing
        // forward again fires the callbacks anew.
        if (!Render({0, 0.0})) return;
        loopsDone = 0;
        complete = false;
      }
      return;
    }
    // Checked before every read and write: the object may be gone since the last frame.
    if (!TargetAlive() || !AccessAlive()) return Die();
    // The start is read once. When a sequence replays this tween, it begins from that same value
    // and not from wherever the last loop left it.
    if (!started) {
      started = true;
      // An endless tween of no length would complete loops without end in no time; one loop lets
      // it finish.
      if (Endless() && duration_ <= 0.0) loops = 1;
      if (!Safely([this] { ReadStart(); }, "getter")) return;
    }
    const LoopPos lp = LocateIn(std::max(0.0, play), duration_);
    if (!Render(lp)) return;
    Invoke(onUpdate, "OnUpdate");
    if (killed) return;
    // One long frame can cover several loops: with loops of 0.1 s and a step of 0.35 s the count
    // goes from 0 to 3, so the value is written once and OnStepComplete fires three times, unless
    // a callback kills the tween.
    const int before = loopsDone;
    loopsDone = LoopsDoneIn(lp, duration_);
    if (fire)
      for (int i = before; i < loopsDone && !killed; ++i) Invoke(onStepComplete, "OnStepComplete");
    if (killed) return;
    const bool was = complete;
    complete = !Endless() && loopsDone >= loops;
    // Fires on the change to complete, not on later advances that find it complete already.
    if (fire && complete && !was) Invoke(onComplete, "OnComplete");
  }

 private:
  bool Render(const LoopPos& lp) {
    // A zero duration has no fraction to compute and counts as finished, which also avoids
    // dividing by zero.
    const float u = duration_ > 0.0 ? static_cast<float>(lp.local / duration_) : 1.0f;
    const bool backwards = loopType == LoopType::Yoyo && (lp.loop % 2) == 1;
    // The time is mirrored before easing, so a Yoyo loop goes back along the same curve it came by
    // instead of easing afresh from the far end.
    const float eased = EvaluateEase(ease, backwards ? 1.0f - u : u);
    // Incremental loops build on each other: from 0 to 10 with a linear ease, halfway through loop
    // 2 gives 5 + 2 * 10 = 25.
    const int increments = loopType == LoopType::Incremental ? lp.loop : 0;
    return Safely([&] { Write(eased, increments); }, "setter");
  }

  // A throwing getter or setter would throw every frame: log it once and stop the tween.
  template <class F>
  bool Safely(F&& f, const char* what) {
    try {
      f();
      return true;
    } catch (const std::exception& e) {
      LogThrow(what, e.what());
    } catch (...) {
      LogThrow(what, "an unknown exception");
    }
    // Runs OnKill; the false result then makes DoGoto return before any further callback.
    Die();
    return false;
  }

  double duration_;
};

// How a value moves from start to end; `increments` adds whole start-to-end changes.
struct LerpMix {
  template <class T>
  T Mix(const T& a, const T& b, float e, int increments) const {
    // This form lands exactly on both ends.
    T v = a * (1.0f - e) + b * e;
    if (increments != 0) v += (b - a) * static_cast<float>(increments);
    return v;
  }
};

struct RoundMix {
  int Mix(int a, int b, float e, int increments) const {
    // Worked out in double, so the difference of two far-apart ints cannot overflow. Only the
    // result is rounded, halves away from zero: 0 to 10 at 0.25 is 2.5 and gives 3.
    const double change = static_cast<double>(b) - a;
    return static_cast<int>(std::lround(a + change * e + change * increments));
  }
};

struct SlerpMix {
  // glm::slerp's steps that depend on the ends alone, kept from the first write after the start
  // was read; every write then does the rest of the same arithmetic.
  struct Arc {
    Quaternion to;  // the end, turned to the short way round
    float angle = 0.0f;
    float sinAngle = 0.0f;
    bool linear = false;
  };
  // Filled in by the const Slerp, hence mutable. It holds for one pair of ends, so Restart has to
  // be called whenever the start is read again, or later writes would follow the old arc.
  mutable Arc arc;
  mutable bool arcKnown = false;
  void Restart() { arcKnown = false; }

  Quaternion Slerp(const Quaternion& a, const Quaternion& b, float e) const {
    if (!arcKnown) {
      arc.to = b;
      float cosTheta = glm::dot(a, b);
      // q and -q are the same rotation. A negative dot product means that the path to b is the
      // long way round, so the path to -b is taken.
      if (cosTheta < 0.0f) {
        arc.to = -b;
        cosTheta = -cosTheta;
      }
      // For nearly equal ends the sine of the angle is close to zero and the division below would
      // blow up; a plain mix of the components is used instead.
      arc.linear = cosTheta > 1.0f - glm::epsilon<float>();
      if (!arc.linear) {
        arc.angle = std::acos(cosTheta);
        arc.sinAngle = std::sin(arc.angle);
      }
      arcKnown = true;
    }
    const Quaternion& z = arc.to;
    if (arc.linear)
      return Quaternion(glm::mix(a.w, z.w, e), glm::mix(a.x, z.x, e), glm::mix(a.y, z.y, e), glm::mix(a.z, z.z, e));
    return (std::sin((1.0f - e) * arc.angle) * a + std::sin(e * arc.angle) * z) / arc.sinAngle;
  }

  Quaternion Mix(const Quaternion& a, const Quaternion& b, float e, int increments) const {
    // The ends are returned untouched, so the rotation finishes on b itself, free of rounding from
    // the sines.
    Quaternion v = e == 0.0f ? a : (e == 1.0f ? b : Slerp(a, b, e));
    if (increments != 0) {
      // The turn that takes a to b, by the short way, is repeated once per finished loop on top of
      // the current value: a 30 degree change with two increments adds 60 degrees.
      Quaternion d = b * glm::inverse(a);
      if (d.w < 0.0f) d = -d;
      const float angle = glm::angle(d);
      // With almost no turn the axis is meaningless, and there is nothing to add anyway.
      if (angle > 1e-6f) v = glm::normalize(glm::angleAxis(angle * increments, glm::axis(d)) * v);
    }
    return v;
  }
};

// Offset from the start that swings `vibrato` times and shrinks to exactly zero at the end.
struct PunchMix {
  int vibrato = 10;
  float elasticity = 1.0f;
  // The second argument is the size of the swing, not a value to end on. With vibrato 1, e = 0.25
  // gives start + 0.75 * punch, and e = 0.75 gives start - 0.25 * elasticity * punch. An
  // elasticity of 0 removes the swing to the far side.
  Vector3 Mix(const Vector3& start, const Vector3& punch, float e, int) const {
    if (e <= 0.0f || e >= 1.0f) return start;
    float s = std::sin(2.0f * std::numbers::pi_v<float> * static_cast<float>(vibrato) * e);
    if (s < 0.0f) s *= elasticity;
    return start + punch * (s * (1.0f - e));
  }
};

// Joins the three independent parts of a tween: Access reaches the value, T is its type, and Mixer
// says how start and end combine. ValueCore above it supplies the timing and callbacks.
template <class T, class Access, class Mixer = LerpMix>
class PropertyCore final : public ValueCore {
 public:
  PropertyCore(Access access, T end, float duration, Mixer mixer = {})
      : ValueCore(duration), access_(std::move(access)), end_(end), mixer_(mixer) {}

 protected:
  bool AccessAlive() const override { return access_.Alive(); }
  void ReadStart() override {
    start_ = access_.Get();
    // Only a mixer that has a Restart gets the call. SlerpMix needs it, because its kept arc
    // belongs to the previous start.
    if constexpr (requires { mixer_.Restart(); }) mixer_.Restart();
  }
  void Write(float eased, int increments) override { access_.Set(mixer_.Mix(start_, end_, eased, increments)); }

 private:
  Access access_;
  T start_{};
  T end_;
  Mixer mixer_;
};

// Ways to reach a value. Objects are held by Ref and looked up on every access; the tween
// checks Alive() before each read or write.
template <class T>
struct FunctionAccess {
  std::function<T()> get;
  std::function<void(T)> set;
  // Plain functions give nothing to test. If they use an object that may go away, tie the tween to
  // it with SetTarget so that TargetAlive stops it in time.
  bool Alive() const { return true; }
  T Get() const { return get(); }
  void Set(const T& v) const { set(v); }
};

struct PositionAccess {
  Ref<GameObject> obj;
  bool local = false;
  bool Alive() const { return obj.Get() != nullptr; }
  Vector3 Get() const {
    Transform* t = obj.Get()->GetTransform();
    return local ? t->LocalPosition() : t->Position();
  }
  void Set(const Vector3& v) const {
    Transform* t = obj.Get()->GetTransform();
    if (local)
      t->SetLocalPosition(v);
    else
      t->SetPosition(v);
  }
};

struct AxisAccess {
  PositionAccess position;
  int axis = 0;
  bool Alive() const { return position.Alive(); }
  float Get() const { return position.Get()[axis]; }
  void Set(float v) const {
    // The position is read again on each write and one component replaced, so an X tween and a Y
    // tween can run on the same object together.
    Vector3 p = position.Get();
    p[axis] = v;
    position.Set(p);
  }
};

struct ScaleAccess {
  Ref<GameObject> obj;
  bool Alive() const { return obj.Get() != nullptr; }
  Vector3 Get() const { return obj.Get()->GetTransform()->LocalScale(); }
  void Set(const Vector3& v) const { obj.Get()->GetTransform()->SetLocalScale(v); }
};

struct RotationAccess {
  Ref<GameObject> obj;
  bool local = false;
  bool Alive() const { return obj.Get() != nullptr; }
  Quaternion Get() const {
    Transform* t = obj.Get()->GetTransform();
    return local ? t->LocalRotation() : t->Rotation();
  }
  void Set(const Quaternion& q) const {
    Transform* t = obj.Get()->GetTransform();
    if (local)
      t->SetLocalRotation(q);
    else
      t->SetRotation(q);
  }
};

struct MaterialColorAccess {
  Ref<Component> renderer;
  std::string prop;
  bool Alive() const { return renderer.Get() != nullptr; }
  // The renderer's own copy, so a tween never recolours the shared asset.
  Material* Mat() const { return static_cast<MeshRenderer*>(renderer.Get())->GetMaterial(); }
  Color Get() const { return Mat()->GetColor(prop); }
  void Set(const Color& c) const { Mat()->SetColor(prop, c); }
};

template <class W, class T, auto Getter, auto Setter>
struct MemberAccess {
  Ref<Component> widget;
  bool Alive() const { return widget.Get() != nullptr; }
  // The cast relies on the factories below, which pair each of these access types with a pointer
  // of the matching class.
  W* Obj() const { return static_cast<W*>(widget.Get()); }
  T Get() const { return (Obj()->*Getter)(); }
  void Set(const T& v) const { (Obj()->*Setter)(v); }
};

// Only the alpha of a colour; the other channels stay whatever they are at each write.
template <class Inner>
struct AlphaAccess {
  Inner inner;
  bool Alive() const { return inner.Alive(); }
  float Get() const { return inner.Get().w; }
  void Set(float a) const {
    Color c = inner.Get();
    c.w = a;
    inner.Set(c);
  }
};

using ImageColor = MemberAccess<Image, Color, &Image::GetColor, &Image::SetColor>;
using TextColor = MemberAccess<Text, Color, &Text::GetColor, &Text::SetColor>;
using GroupAlpha = MemberAccess<CanvasGroup, float, &CanvasGroup::Alpha, &CanvasGroup::SetAlpha>;
using RectSize = MemberAccess<RectTransform, Vector2, &RectTransform::SizeDelta, &RectTransform::SetSizeDelta>;
using RectAnchor =
    MemberAccess<RectTransform, Vector2, &RectTransform::AnchoredPosition, &RectTransform::SetAnchoredPosition>;
using ImageFill = MemberAccess<Image, float, &Image::FillAmount, &Image::SetFillAmount>;
using RectRotation =
    MemberAccess<RectTransform, float, &RectTransform::RotationDegrees, &RectTransform::SetRotationDegrees>;
using RectScale = MemberAccess<RectTransform, Vector2, &RectTransform::Scale2D, &RectTransform::SetScale2D>;
}  // namespace

// ---------------------------------------------------------------------------------------------
namespace {
enum class Place { Append, Join, Insert, Prepend };

// A timeline of tweens and callbacks, itself a tween, so sequences can nest. Steps are collected
// until the first advance past the delay; Build then fixes their order, and from there a playhead
// moves over the timeline and hands each child its own local position.
class SequenceCore final : public TweenCore {
 public:
  // Linear, so that children keep their own timing; another ease would bend the playhead's
  // movement over the whole loop.
  SequenceCore() { ease = Ease::Linear; }
  bool IsSequence() const override { return true; }
  double LoopDuration() const override { return duration_; }

  void AddTween(const std::shared_ptr<TweenCore>& child, Place place, double at) {
    if (!Open() || !Accepts(child)) return;
    if (child->Endless()) {
      Log::Warning("Sequence: an endless tween inside a sequence plays one loop");
      child->loops = 1;
    }
    Item item;
    item.tween = child;
    // Measured once, here. Delay, loops and a nested sequence's steps must be set before the tween
    // is added, because later changes do not alter the room it gets.
    item.span = child->Span();
    // Append A (1 s), Join B, Append C gives starts 0, 0 and 1; Prepend of a 2 s D then makes them
    // 2, 2 and 3 with D at 0. A joined tween does not move the append cursor: even if B lasted 3
    // s, C would still start at 1.
    switch (place) {
      case Place::Append:
        item.start = appendCursor_;
        MarkAppended(item.span);
        break;
      case Place::Join:
        item.start = hasAppended_ ? lastAppendStart_ : 0.0;
        break;
      case Place::Insert:
        item.start = std::max(0.0, at);
        break;
      case Place::Prepend:
        // Shifted before the new item is in the list, so the item itself stays at 0.
        Shift(item.span);
        item.start = 0.0;
        break;
    }
    // From here the item's shared pointer keeps the child alive. The service skips nested records
    // and drops its own reference at the next compaction; without the flag the child would be
    // advanced twice per frame.
    child->nested = true;
    ++g_departures;
    child->parent = weak_from_this();
    if (TweenService* s = TweenService::Current()) s->RemoveFromRoot(child.get());
    duration_ = std::max(duration_, item.start + item.span);
    // Goes to the front, because the later sort keeps the insertion order of items with equal
    // starts.
    if (place == Place::Prepend)
      items_.insert(items_.begin(), std::move(item));
    else
      items_.push_back(std::move(item));
  }

  void AddCallback(std::function<void()> fn, bool appended, double at) {
    if (!Open() || !fn) return;
    Item item;
    item.callback = std::move(fn);
    if (appended) {
      item.start = appendCursor_;
      // Takes no time but counts as the latest appended step: after Append of 1 s and this
      // callback, a Join starts at 1, not at 0.
      MarkAppended(0.0);
    } else {
      item.start = std::max(0.0, at);
    }
    duration_ = std::max(duration_, item.start);
    items_.push_back(std::move(item));
  }

  void AddInterval(double seconds, bool prepend) {
    if (!Open()) return;
    // An interval is not stored as an item; it exists only as a moved cursor and a longer
    // duration. An appended one also becomes the step that a following Join lines up with.
    seconds = std::max(0.0, seconds);
    if (prepend)
      Shift(seconds);
    else
      MarkAppended(seconds);
  }

 protected:
  void DoGoto(double newPos, bool fire) override {
    touched = true;
    if (!TargetAlive()) return Die();
    const double oldPos = pos;
    pos = newPos;
    const double play = newPos - delay;
    if (play < -kEps) {
      // Going back into the delay runs the playhead to 0, which returns the children reached so
      // far to their starts.
      if (started && head_ > 0.0) {
        MoveHead(0.0, false, fire);
        loopsDone = 0;
        complete = false;
      }
      return;
    }
    // The first advance walks from time 0 with the start included, so callbacks placed at 0 fire.
    const bool fresh = !started;
    if (fresh) Build();
    const double d = duration_;
    const bool yoyo = loopType == LoopType::Yoyo;
    const LoopPos a = fresh ? LoopPos{} : Locate(std::max(0.0, oldPos - delay));
    const LoopPos b = Locate(std::max(0.0, play));
    if (fresh || play >= oldPos - delay) {
      // Walks through the loops between the old and new positions instead of jumping, so children
      // end on their final values and callbacks are not skipped when a frame spans a loop end.
      for (int li = a.loop; li <= b.loop; ++li) {
        const bool reversed = yoyo && (li % 2) == 1;
        bool inclusive = fresh && li == a.loop;
        if (li != a.loop && !yoyo) {
          // A restart puts every child back to its start, latest first, so the earliest wins.
          MoveHead(0.0, false, false);
          if (killed) return;
          // The new loop begins at 0, so callbacks placed there are due again.
          inclusive = true;
        }
        const double to = li == b.loop ? b.local : d;
        MoveHead(Head(to, reversed), inclusive, fire);
        if (killed) return;
        // The test against loopsDone prevents a double count. A frame ending exactly at 1.0 of a 1
        // s loop completes loop 0; the next frame starts from that same place, walks loop 0 again
        // without moving, and must not report it twice.
        if (to >= d && li + 1 > loopsDone) {
          loopsDone = li + 1;
          if (fire) Invoke(onStepComplete, "OnStepComplete");
          if (killed) return;
        }
      }
    } else {
      // Only a parent playing backwards drives a sequence back in time.
      for (int li = a.loop; li >= b.loop; --li) {
        const bool reversed = yoyo && (li % 2) == 1;
        // Stepping back into an earlier Restart loop means silently placing the playhead at that
        // loop's end and then playing it down from there.
        if (li != a.loop && !yoyo) MoveHead(Head(d, reversed), false, false);
        if (killed) return;
        MoveHead(Head(li == b.loop ? b.local : 0.0, reversed), false, fire);
        if (killed) return;
      }
      // May be lower than before, so loops played forward again are reported again.
      loopsDone = LoopsDoneAt(b);
    }
    const bool was = complete;
    complete = !Endless() && loopsDone >= loops;
    // Comes after the OnStepComplete calls here; a value tween fires OnUpdate before them.
    Invoke(onUpdate, "OnUpdate");
    if (killed) return;
    if (fire && complete && !was) Invoke(onComplete, "OnComplete");
  }

  void DieChildren() override {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].tween) items_[i].tween->Die();
  }

  int KillMatchingChildren(const void* target, bool withComplete) override {
    int n = 0;
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].tween) n += items_[i].tween->KillMatching(target, withComplete);
    return n;
  }

 private:
  struct Item {
    std::shared_ptr<TweenCore> tween;  // empty for a callback
    std::function<void()> callback;
    double start = 0.0;
    double span = 0.0;
    double pos = -1.0;  // last position given to the child; -1 before it was reached
    // Until the playhead arrives, the child is left alone, so it reads its start value at that
    // moment. Afterwards it stays set, and rewinds move the child too.
    bool reached = false;
  };

  bool Open() const {
    if (killed) return false;
    if (started) {
      Log::Warning("Sequence: steps added after it started are ignored");
      return false;
    }
    return true;
  }

  bool Accepts(const std::shared_ptr<TweenCore>& child) const {
    if (!child || child->killed) return false;
    // Such a tween may already have a start value and a position that do not fit a new place in a
    // timeline.
    if (child->touched || child->nested) {
      Log::Warning("Sequence: a tween that has already run or belongs to a sequence cannot be added");
      return false;
    }
    // Goes up from this sequence through its parents. Meeting the child on the way means that
    // adding it would close a ring of owners, with endless recursion on each advance.
    for (auto p = std::const_pointer_cast<TweenCore>(shared_from_this()); p; p = p->parent.lock()) {
      if (p == child) {
        Log::Warning("Sequence: a sequence cannot contain itself");
        return false;
      }
    }
    return true;
  }

  void MarkAppended(double span) {
    // Taken before the cursor moves: it is where the new step starts, which is what Join needs.
    lastAppendStart_ = appendCursor_;
    appendCursor_ += span;
    hasAppended_ = true;
    duration_ = std::max(duration_, appendCursor_);
  }

  void Shift(double by) {
    for (auto& it : items_) it.start += by;
    appendCursor_ += by;
    lastAppendStart_ += by;
    duration_ += by;
  }

  void Build() {
    started = true;
    head_ = 0.0;
    loopsDone = 0;
    if (Endless() && duration_ <= 0.0) loops = 1;
    // Stable, so steps with equal starts keep the order in which they were added.
    std::stable_sort(items_.begin(), items_.end(), [](const Item& x, const Item& y) { return x.start < y.start; });
    // The stops at which MoveHead halts. A tween over 0..1, one over 1..3 and a callback at 2 give
    // 0, 1, 2, 3; places closer together than kEps are merged into one stop.
    breaks_.clear();
    breaks_.push_back(0.0);
    breaks_.push_back(duration_);
    for (const auto& it : items_) {
      breaks_.push_back(it.start);
      if (it.tween) breaks_.push_back(it.start + it.span);
    }
    std::sort(breaks_.begin(), breaks_.end());
    breaks_.erase(std::unique(breaks_.begin(), breaks_.end(), [](double x, double y) { return y - x < kEps; }),
                  breaks_.end());
  }

  // Playhead for a time into a loop.
  double Head(double local, bool reversed) const {
    const double d = duration_;
    if (d <= 0.0) return 0.0;
    double u = local / d;
    // Turned round before the ease: 0.5 s into a reversed loop of 2 s is u = 0.75, so a linear
    // playhead stands at 1.5.
    if (reversed) u = 1.0 - u;
    // Clamped because Back and Elastic curves overshoot, and the playhead must not leave the
    // timeline.
    if (ease != Ease::Linear) u = std::clamp(static_cast<double>(EvaluateEase(ease, static_cast<float>(u))), 0.0, 1.0);
    return u * d;
  }

  // Moves the playhead in stops at every child start or end and callback place in between, so
  // that everything happens in timeline order even when one frame covers several of them.
  void MoveHead(double to, bool inclusive, bool fire) {
    double cursor = head_;
    // An inclusive move goes on even with no distance to cover, since callbacks at the very start
    // may be due.
    if (to == cursor && !inclusive) return;
    const bool forward = to >= cursor;
    for (bool first = true;; first = false) {
      double next = to;
      if (forward) {
        auto it = std::upper_bound(breaks_.begin(), breaks_.end(), cursor + kEps);
        // A stop within kEps of the goal is left out, as the goal covers it. From 0.5 to 2.5 over
        // the stops 0, 1, 2, 3 the playhead halts at 1, 2 and 2.5.
        if (it != breaks_.end() && *it < to - kEps) next = *it;
      } else {
        auto it = std::lower_bound(breaks_.begin(), breaks_.end(), cursor - kEps);
        if (it != breaks_.begin() && *(it - 1) > to + kEps) next = *(it - 1);
      }
      head_ = next;
      // Only the first stretch may include its own beginning; later ones start where the previous
      // one ended, and a callback there would fire twice.
      StepItems(cursor, next, forward, first && inclusive, fire);
      if (killed || next == to) return;
      cursor = next;
    }
  }

  void StepItems(double cursor, double next, bool forward, bool inclusive, bool fire) {
    const size_t n = items_.size();
    for (size_t k = 0; k < n; ++k) {
      // Backwards the items go in reverse, so where several write the same property the earliest
      // one has the last word. The reference stays valid through callbacks, because Open refuses
      // new steps once the sequence has started.
      Item& it = items_[forward ? k : n - 1 - k];
      if (!it.tween) {
        if (!fire) continue;
        const double p = it.start;
        // The stretch excludes its beginning and includes its end: moving from 1 to 2 fires a
        // callback at 2 but not one at 1, which the previous stretch has fired.
        const bool hit = forward ? (inclusive ? p >= cursor - kEps : p > cursor + kEps) && p <= next + kEps
                                 : (inclusive ? p <= cursor + kEps : p < cursor - kEps) && p >= next - kEps;
        if (hit) Invoke(it.callback, "sequence callback");
      } else {
        TweenCore* child = it.tween.get();
        if (child->killed) continue;
        const double local = next - it.start;
        if (!it.reached) {
          if (local < -kEps) continue;
          it.reached = true;
        }
        // Past its end a child is held at its full span, and before its start at 0. Snapping to
        // those exact values lets the child complete and makes the equality test below reliable,
        // so a finished child is not advanced again.
        double target = std::clamp(local, 0.0, it.span);
        if (target > it.span - kEps)
          target = it.span;
        else if (target < kEps)
          target = 0.0;
        if (target == it.pos) continue;
        it.pos = target;
        child->Goto(target, fire);
      }
      // The callback or child just run may have killed this sequence, and its other children with
      // it.
      if (killed) return;
    }
  }

  std::vector<Item> items_;
  std::vector<double> breaks_;
  double duration_ = 0.0;
  double appendCursor_ = 0.0;
  double lastAppendStart_ = 0.0;
  double head_ = 0.0;
  bool hasAppended_ = false;
};

SequenceCore* AsSequence(const std::shared_ptr<TweenCore>& c) {
  // The pointer does not own the record; it holds while the service or a parent sequence keeps the
  // record alive.
  return c && c->IsSequence() ? static_cast<SequenceCore*>(c.get()) : nullptr;
}

Tween Register(std::shared_ptr<TweenCore> core) {
  TweenService* s = TweenService::Current();
  // The empty handle returned here accepts further calls, which then do nothing, so chained set-up
  // code needs no test of its own.
  if (!s) {
    Log::Error("Tweens: no engine is running");
    return Tween();
  }
  s->Add(core);
  return Tween(core);
}

Tween Missing(const char* what) {
  Log::Error(std::string("Tweens::") + what + " without an object");
  return Tween();
}

template <class T, class Access, class Mixer = LerpMix>
Tween OnObject(GameObject* target, Access access, T end, float duration, Mixer mixer = {}) {
  auto core = std::make_shared<PropertyCore<T, Access, Mixer>>(std::move(access), end, duration, mixer);
  // Makes the tween end with the object and lets Tweens::Kill find it by that object; SetTarget
  // can change this later.
  core->targetObject = target;
  return Register(core);
}

template <class T, class Access, class Mixer = LerpMix>
Tween OnComponent(Component* target, Access access, T end, float duration, Mixer mixer = {}) {
  auto core = std::make_shared<PropertyCore<T, Access, Mixer>>(std::move(access), end, duration, mixer);
  core->targetComponent = target;
  return Register(core);
}

template <class T, class Mixer = LerpMix>
Tween ValueTo(std::function<T()> getter, std::function<void(T)> setter, T end, float duration) {
  if (!getter || !setter) {
    Log::Error("Tweens::To needs a getter and a setter");
    return Tween();
  }
  // No target is set, since there is no way to tell which object the two functions work on.
  auto core = std::make_shared<PropertyCore<T, FunctionAccess<T>, Mixer>>(
      FunctionAccess<T>{std::move(getter), std::move(setter)}, end, duration);
  return Register(core);
}

Tween Punch(Transform* t, Vector3 punch, float duration, int vibrato, float elasticity, bool scale) {
  // At least one full swing, and the swing to the far side is never larger than the one towards
  // punch. The position variant works in local space.
  const PunchMix mix{std::max(1, vibrato), std::clamp(elasticity, 0.0f, 1.0f)};
  GameObject* go = t->GetGameObject();
  Tween tw = scale ? OnObject<Vector3>(go, ScaleAccess{go}, punch, duration, mix)
                   : OnObject<Vector3>(go, PositionAccess{go, true}, punch, duration, mix);
  // The swing is the curve; an ease on top would only squeeze it.
  tw.SetEase(Ease::Linear);
  return tw;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
bool Tween::IsActive() const {
  auto c = core_.lock();
  // A paused tween still counts as active.
  return c && !c->killed && !c->complete;
}
bool Tween::IsPlaying() const {
  auto c = core_.lock();
  return c && !c->killed && !c->complete && !c->paused;
}
bool Tween::IsComplete() const {
  auto c = core_.lock();
  // True for a short time only on a root: Update kills it right after it completes and the record
  // is then freed, so the handle reports false. A finished child keeps reporting true while its
  // sequence lives.
  return c && c->complete;
}
float Tween::Duration(bool includeLoops) const {
  auto c = core_.lock();
  if (!c) return 0.0f;
  // The delay is not part of the result, with or without loops.
  const double d = c->LoopDuration();
  if (!includeLoops) return static_cast<float>(d);
  if (c->Endless()) return std::numeric_limits<float>::infinity();
  return static_cast<float>(d * c->loops);
}
float Tween::Elapsed(bool includeLoops) const {
  auto c = core_.lock();
  if (!c) return 0.0f;
  // Stays 0 through the delay. Without loops, the end of a loop reads as the full duration and not
  // as 0, as Locate defines it.
  double play = std::max(0.0, c->pos - c->delay);
  if (!c->Endless()) play = std::min(play, c->LoopDuration() * c->loops);
  return static_cast<float>(includeLoops ? play : c->Locate(play).local);
}
void Tween::Kill(bool complete) {
  if (auto c = core_.lock()) c->Kill(complete);
}
void Tween::Pause() {
  // Read by the service's Update for roots; a tween inside a sequence keeps following its
  // sequence.
  if (auto c = core_.lock()) c->paused = true;
}
void Tween::Play() {
  if (auto c = core_.lock()) c->paused = false;
}
Tween& Tween::SetEase(Ease e) {
  if (auto c = core_.lock()) c->ease = e;
  return *this;
}
Tween& Tween::SetDelay(float seconds) {
  // The delay is part of the timeline already walked, so it is fixed once the tween runs.
  if (auto c = core_.lock(); c && !c->touched) c->delay = std::max(0.0f, seconds);
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  if (auto c = core_.lock()) {
    // Zero becomes one loop, and any negative number means endless.
    c->loops = loops < 0 ? -1 : std::max(1, loops);
    c->loopType = type;
  }
  return *this;
}
Tween& Tween::SetUpdate(bool unscaled) {
  // Like the pause flag, this is used for roots; children take their time from the sequence.
  if (auto c = core_.lock()) c->unscaled = unscaled;
  return *this;
}
Tween& Tween::SetTarget(Ref<Component> target) {
  if (auto c = core_.lock()) {
    c->targetComponent = target;
    c->targetObject.Reset();
  }
  return *this;
}
Tween& Tween::SetTarget(Ref<GameObject> target) {
  if (auto c = core_.lock()) {
    c->targetObject = target;
    c->targetComponent.Reset();
  }
  return *this;
}
Tween& Tween::OnComplete(std::function<void()> fn) {
  // There is one slot per event, so setting it again replaces the earlier callback.
  if (auto c = core_.lock()) c->onComplete = std::move(fn);
  return *this;
}
Tween& Tween::OnUpdate(std::function<void()> fn) {
  if (auto c = core_.lock()) c->onUpdate = std::move(fn);
  return *this;
}
Tween& Tween::OnStepComplete(std::function<void()> fn) {
  if (auto c = core_.lock()) c->onStepComplete = std::move(fn);
  return *this;
}
Tween& Tween::OnKill(std::function<void()> fn) {
  if (auto c = core_.lock()) c->onKill = std::move(fn);
  return *this;
}

Sequence& Sequence::Append(const Tween& t) {
  // Hands the tween over to the sequence while t stays a valid handle to it. An empty handle or a
  // tween already killed is ignored.
  if (auto* s = AsSequence(core_.lock())) s->AddTween(t.Core().lock(), Place::Append, 0.0);
  return *this;
}
Sequence& Sequence::Join(const Tween& t) {
  if (auto* s = AsSequence(core_.lock())) s->AddTween(t.Core().lock(), Place::Join, 0.0);
  return *this;
}
Sequence& Sequence::Insert(float atPosition, const Tween& t) {
  if (auto* s = AsSequence(core_.lock())) s->AddTween(t.Core().lock(), Place::Insert, atPosition);
  return *this;
}
Sequence& Sequence::Prepend(const Tween& t) {
  if (auto* s = AsSequence(core_.lock())) s->AddTween(t.Core().lock(), Place::Prepend, 0.0);
  return *this;
}
Sequence& Sequence::AppendInterval(float seconds) {
  if (auto* s = AsSequence(core_.lock())) s->AddInterval(seconds, false);
  return *this;
}
Sequence& Sequence::PrependInterval(float seconds) {
  if (auto* s = AsSequence(core_.lock())) s->AddInterval(seconds, true);
  return *this;
}
Sequence& Sequence::AppendCallback(std::function<void()> fn) {
  if (auto* s = AsSequence(core_.lock())) s->AddCallback(std::move(fn), true, 0.0);
  return *this;
}
Sequence& Sequence::InsertCallback(float atPosition, std::function<void()> fn) {
  if (auto* s = AsSequence(core_.lock())) s->AddCallback(std::move(fn), false, atPosition);
  return *this;
}

// ---------------------------------------------------------------------------------------------
Tween Tweens::To(std::function<float()> getter, std::function<void(float)> setter, float end, float duration) {
  return ValueTo<float>(std::move(getter), std::move(setter), end, duration);
}
Tween Tweens::To(std::function<int()> getter, std::function<void(int)> setter, int end, float duration) {
  // RoundMix hands the setter whole numbers, rounded from the start each time, so no error builds
  // up.
  return ValueTo<int, RoundMix>(std::move(getter), std::move(setter), end, duration);
}
Tween Tweens::To(std::function<Vector2()> getter, std::function<void(Vector2)> setter, Vector2 end, float duration) {
  return ValueTo<Vector2>(std::move(getter), std::move(setter), end, duration);
}
Tween Tweens::To(std::function<Vector3()> getter, std::function<void(Vector3)> setter, Vector3 end, float duration) {
  return ValueTo<Vector3>(std::move(getter), std::move(setter), end, duration);
}
Tween Tweens::To(std::function<::Color()> getter, std::function<void(::Color)> setter, ::Color end, float duration) {
  return ValueTo<::Color>(std::move(getter), std::move(setter), end, duration);
}
Tween Tweens::To(std::function<Quaternion()> getter, std::function<void(Quaternion)> setter, Quaternion end,
                 float duration) {
  // Takes the short way round, so a single loop turns by at most half a circle.
  return ValueTo<Quaternion, SlerpMix>(std::move(getter), std::move(setter), end, duration);
}

Tween Tweens::Move(Transform* t, Vector3 end, float duration) {
  if (!t) return Missing("Move");
  return OnObject<Vector3>(t->GetGameObject(), PositionAccess{t->GetGameObject(), false}, end, duration);
}
Tween Tweens::LocalMove(Transform* t, Vector3 end, float duration) {
  if (!t) return Missing("LocalMove");
  return OnObject<Vector3>(t->GetGameObject(), PositionAccess{t->GetGameObject(), true}, end, duration);
}
namespace {
Tween MoveAxis(Transform* t, float end, float duration, int axis, bool local) {
  if (!t) return Missing("Move");
  GameObject* go = t->GetGameObject();
  return OnObject<float>(go, AxisAccess{PositionAccess{go, local}, axis}, end, duration);
}
}  // namespace
Tween Tweens::MoveX(Transform* t, float end, float duration) { return MoveAxis(t, end, duration, 0, false); }
Tween Tweens::MoveY(Transform* t, float end, float duration) { return MoveAxis(t, end, duration, 1, false); }
Tween Tweens::MoveZ(Transform* t, float end, float duration) { return MoveAxis(t, end, duration, 2, false); }
Tween Tweens::LocalMoveX(Transform* t, float end, float duration) { return MoveAxis(t, end, duration, 0, true); }
Tween Tweens::LocalMoveY(Transform* t, float end, float duration) { return MoveAxis(t, end, duration, 1, true); }
Tween Tweens::LocalMoveZ(Transform* t, float end, float duration) { return MoveAxis(t, end, duration, 2, true); }

Tween Tweens::Scale(Transform* t, Vector3 end, float duration) {
  if (!t) return Missing("Scale");
  return OnObject<Vector3>(t->GetGameObject(), ScaleAccess{t->GetGameObject()}, end, duration);
}
Tween Tweens::Scale(Transform* t, float end, float duration) { return Scale(t, Vector3(end), duration); }

Tween Tweens::Rotate(Transform* t, Quaternion end, float duration) {
  if (!t) return Missing("Rotate");
  return OnObject<Quaternion>(t->GetGameObject(), RotationAccess{t->GetGameObject(), false}, end, duration, SlerpMix{});
}
Tween Tweens::LocalRotate(Transform* t, Quaternion end, float duration) {
  if (!t) return Missing("LocalRotate");
  return OnObject<Quaternion>(t->GetGameObject(), RotationAccess{t->GetGameObject(), true}, end, duration, SlerpMix{});
}
Tween Tweens::LocalRotate(Transform* t, Vector3 endEulerDegrees, float duration) {
  // The end passes through a quaternion, which keeps no count of turns, so a full turn cannot be
  // asked for this way.
  return LocalRotate(t, math::Euler(endEulerDegrees.x, endEulerDegrees.y, endEulerDegrees.z), duration);
}

Tween Tweens::PunchScale(Transform* t, Vector3 punch, float duration, int vibrato, float elasticity) {
  if (!t) return Missing("PunchScale");
  return Punch(t, punch, duration, vibrato, elasticity, true);
}
Tween Tweens::PunchPosition(Transform* t, Vector3 punch, float duration, int vibrato, float elasticity) {
  if (!t) return Missing("PunchPosition");
  return Punch(t, punch, duration, vibrato, elasticity, false);
}

Tween Tweens::Color(MeshRenderer* r, ::Color end, float duration, const std::string& prop) {
  if (!r) return Missing("Color");
  return OnComponent<::Color>(r, MaterialColorAccess{r, prop}, end, duration);
}
Tween Tweens::Fade(MeshRenderer* r, float endAlpha, float duration, const std::string& prop) {
  if (!r) return Missing("Fade");
  return OnComponent<float>(r, AlphaAccess<MaterialColorAccess>{{r, prop}}, endAlpha, duration);
}
Tween Tweens::Fade(CanvasGroup* g, float endAlpha, float duration) {
  if (!g) return Missing("Fade");
  return OnComponent<float>(g, GroupAlpha{g}, endAlpha, duration);
}
Tween Tweens::Fade(Image* i, float endAlpha, float duration) {
  if (!i) return Missing("Fade");
  return OnComponent<float>(i, AlphaAccess<ImageColor>{{i}}, endAlpha, duration);
}
Tween Tweens::Fade(Text* t, float endAlpha, float duration) {
  if (!t) return Missing("Fade");
  return OnComponent<float>(t, AlphaAccess<TextColor>{{t}}, endAlpha, duration);
}
Tween Tweens::Color(Image* i, ::Color end, float duration) {
  if (!i) return Missing("Color");
  return OnComponent<::Color>(i, ImageColor{i}, end, duration);
}
Tween Tweens::Color(Text* t, ::Color end, float duration) {
  if (!t) return Missing("Color");
  return OnComponent<::Color>(t, TextColor{t}, end, duration);
}
Tween Tweens::Size(RectTransform* r, Vector2 end, float duration) {
  if (!r) return Missing("Size");
  return OnComponent<Vector2>(r, RectSize{r}, end, duration);
}
Tween Tweens::AnchorMove(RectTransform* r, Vector2 end, float duration) {
  if (!r) return Missing("AnchorMove");
  return OnComponent<Vector2>(r, RectAnchor{r}, end, duration);
}

Tween Tweens::FillAmount(Image* i, float end, float duration) {
  if (!i) return Missing("FillAmount");
  return OnComponent<float>(i, ImageFill{i}, end, duration);
}
Tween Tweens::Rotation(RectTransform* r, float endDegrees, float duration) {
  if (!r) return Missing("Rotation");
  return OnComponent<float>(r, RectRotation{r}, endDegrees, duration);
}
Tween Tweens::Scale(RectTransform* r, Vector2 end, float duration) {
  if (!r) return Missing("Scale");
  return OnComponent<Vector2>(r, RectScale{r}, end, duration);
}

Sequence Tweens::NewSequence() {
  auto core = std::make_shared<SequenceCore>();
  // Registered as a root right away, so add its steps before the next update. An empty sequence
  // without a delay completes and dies in that update, and steps added after the start are
  // refused.
  Tween t = Register(core);
  return Sequence(t.Core());
}

int Tweens::Kill(Ref<Component> target, bool complete) {
  TweenService* s = TweenService::Current();
  // The pointer serves as an address to compare; a null target matches nothing and returns 0.
  return s && target.Raw() ? s->KillTarget(target.Raw(), complete) : 0;
}
int Tweens::Kill(Ref<GameObject> target, bool complete) {
  TweenService* s = TweenService::Current();
  return s && target.Raw() ? s->KillTarget(target.Raw(), complete) : 0;
}
int Tweens::ActiveCount() {
  TweenService* s = TweenService::Current();
  return s ? s->ActiveCount() : 0;
}

// ---------------------------------------------------------------------------------------------
TweenService::TweenService() { g_service = this; }

TweenService::~TweenService() {
  // Done first, while the lists and the current service are still in place, because OnKill
  // callbacks run here. Nothing is completed.
  KillAll(false);
  if (g_service == this) g_service = nullptr;
  // Freeing the records destroys the callbacks' captures, which may call back in. With the flag
  // set, such calls cannot start a walk or a compaction over lists being cleared.
  updating_ = true;
  tweens_.clear();
  added_.clear();
  dead_.clear();
}

TweenService* TweenService::Current() { return g_service; }

std::shared_ptr<TweenCore> TweenService::Add(std::shared_ptr<TweenCore> core) {
  // A tween made inside a callback waits in added_ and moves for the first time in the next
  // Update.
  if (core) (updating_ ? added_ : tweens_).push_back(core);
  return core;
}

// The entry stays in the list, skipped, until the next compaction: the list may be mid-walk.
void TweenService::RemoveFromRoot(TweenCore* core) {
  if (!core) return;
  core->nested = true;
  ++g_departures;
}

// The list is never reordered while it is walked: additions wait in added_, removals are flags.
void TweenService::Update(float dt, float unscaledDt) {
  // A callback that calls Update gets nothing; a nested walk would advance the tweens twice.
  if (updating_) return;
  Compact();
  updating_ = true;
  const size_t n = tweens_.size();
  for (size_t i = 0; i < n; ++i) {
    TweenCore* c = tweens_[i].get();
    if (c->killed || c->nested) continue;
    // Tested before the pause flag, so a paused tween also ends when its target goes. OnKill
    // fires, OnComplete does not.
    if (!c->TargetAlive()) {
      c->Die();
      continue;
    }
    if (c->paused) continue;
    const double step = c->unscaled ? unscaledDt : dt;
    // The first advance happens even with a zero step, so start values are read and the first
    // value is written while game time stands still. After that, zero steps are skipped.
    if (c->touched && step <= 0.0) continue;
    c->Goto(c->pos + std::max(0.0, step), true);
    // A completed tween therefore gets OnKill too, after its OnComplete.
    if (!c->killed && c->complete) c->Die();
  }
  updating_ = false;
  Compact();
}

void TweenService::Compact() {
  if (updating_) return;
  // Skips the pass over the list in frames where no tween was added or left.
  if (added_.empty() && g_departures == compactedAt_) return;
  // Tweens that end while the dead are destroyed below are counted after this, for the next time.
  const uint64_t seen = g_departures;
  updating_ = true;
  // Survivors slide down in order, so tweens keep running in the order they were added.
  size_t w = 0;
  for (size_t i = 0; i < tweens_.size(); ++i) {
    if (tweens_[i]->killed || tweens_[i]->nested) {
      dead_.push_back(std::move(tweens_[i]));
    } else {
      if (w != i) tweens_[w] = std::move(tweens_[i]);
      ++w;
    }
  }
  tweens_.resize(w);
  for (auto& c : added_) {
    if (c->killed || c->nested)
      dead_.push_back(std::move(c));
    else
      tweens_.push_back(std::move(c));
  }
  added_.clear();
  // Destroyed last and outside the list: their callbacks' captures may call back in here.
  dead_.clear();
  compactedAt_ = seen;
  updating_ = false;
}

void TweenService::KillAll(bool complete) {
  // May be called from a callback in the middle of a walk. In that case the flag stays set, and
  // the walk that owns it does the compaction.
  const bool outer = !updating_;
  updating_ = true;
  // Callbacks may start new tweens while the old ones end; those go too, a few rounds deep.
  for (int round = 0; round < 8; ++round) {
    bool any = false;
    for (auto* list : {&tweens_, &added_}) {
      // The size is taken up front and the entry copied, because a callback may append to added_
      // and move its storage while this tween is ending.
      const size_t n = list->size();
      for (size_t i = 0; i < n; ++i) {
        std::shared_ptr<TweenCore> c = (*list)[i];
        // A tween with a pending request is inside its own advance and will finish by itself;
        // counting it would keep the rounds going for nothing.
        if (c->killed || c->nested || c->completeRequested) continue;
        any = true;
        c->Kill(complete);
      }
    }
    if (!any) break;
  }
  if (outer) {
    updating_ = false;
    Compact();
  }
}

int TweenService::KillTarget(const void* target, bool complete) {
  const bool outer = !updating_;
  updating_ = true;
  int n = 0;
  for (auto* list : {&tweens_, &added_}) {
    const size_t count = list->size();
    for (size_t i = 0; i < count; ++i) {
      std::shared_ptr<TweenCore> c = (*list)[i];
      // Nested tweens are skipped here, since their sequence passes the kill down to them and they
      // would otherwise be visited twice.
      if (!c->killed && !c->nested) n += c->KillMatching(target, complete);
    }
  }
  if (outer) {
    updating_ = false;
    Compact();
  }
  return n;
}

int TweenService::ActiveCount() const {
  int n = 0;
  for (auto* list : {&tweens_, &added_})
    for (const auto& c : *list) n += !c->killed && !c->nested && !c->complete;
  return n;
}
