#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "platform/base/Math.h"
#include "platform/scene/Object.h"

class Component;
class GameObject;
class Transform;
class Material;
class MeshRenderer;
class CanvasGroup;
class RectTransform;
class Image;
class Text;

// The usual easing curves of t in [0, 1] (ends exact); the Back curves overshoot by 1.70158.
enum class Ease {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
};
float EvaluateEase(Ease ease, float t);

enum class LoopType { Restart, Yoyo, Incremental };

class TweenCore;   // the service's private record of one tween or sequence
class TweenService;

// A handle on a tween owned by the tween service. Safe to keep after the tween is over:
// every operation on a finished or killed tween does nothing.
//
// Timing: a tween starts on the service's first update after it was made (after its delay, if
// any) and reads its start value then; it runs on game time unless SetUpdate(true). Settings
// are meant to be chained right after creation; a tween given to a sequence is timed by what
// it has when it is added. Callbacks may create, kill or complete any tween, this one included;
// an exception thrown by a callback is logged and the tween carries on.
class Tween {
 public:
  Tween() = default;
  explicit Tween(std::weak_ptr<TweenCore> core) : core_(std::move(core)) {}

  bool IsActive() const;   // not killed and not complete
  bool IsPlaying() const;  // active and not paused
  // Reached its end. The service lets go of a finished tween at the end of that update (or of
  // the next one); the handle is empty then and this is false too (use OnComplete, !IsActive()).
  bool IsComplete() const;
  float Duration(bool includeLoops = true) const;
  float Elapsed(bool includeLoops = true) const;
  // Kills it; with complete, it first jumps to its end and fires its completion callback.
  void Kill(bool complete = false);
  void Complete() { Kill(true); }
  // Only for tweens the service drives itself; a sequence drives its children.
  void Pause();
  void Play();

  Tween& SetEase(Ease e);
  Tween& SetDelay(float seconds);
  // loops = -1 is endless.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  // Unscaled time (true) instead of game time.
  Tween& SetUpdate(bool unscaled);
  // Killed quietly once the target is destroyed.
  Tween& SetTarget(Ref<Component> target);
  Tween& SetTarget(Ref<GameObject> target);
  Tween& OnComplete(std::function<void()> fn);
  Tween& OnUpdate(std::function<void()> fn);
  Tween& OnStepComplete(std::function<void()> fn);
  Tween& OnKill(std::function<void()> fn);

  explicit operator bool() const { return IsActive(); }
  const std::weak_ptr<TweenCore>& Core() const { return core_; }

 protected:
  std::weak_ptr<TweenCore> core_;
};

// Child tweens on one timeline. An appended step starts when the previous appended step
// ends; a joined step starts together with the last appended step; an interval is a wait;
// a callback runs at its place. A child given to a sequence leaves the service's own list.
//
// A child's delay and loops are part of its length (an endless child plays one loop). Steps
// are added before the sequence starts (its first update); later additions are ignored with a
// warning, as are children that have already run. A callback runs when the playhead reaches or
// passes its place, in timeline order even when one frame jumps over several, and in the
// backward half of a yoyo loop too. Incremental loops of a sequence play as Restart. Sequences
// default to linear easing; another ease warps the playhead.
class Sequence : public Tween {
 public:
  Sequence() = default;
  explicit Sequence(std::weak_ptr<TweenCore> core) : Tween(std::move(core)) {}
  Sequence& Append(const Tween& t);
  Sequence& Join(const Tween& t);
  Sequence& Insert(float atPosition, const Tween& t);
  Sequence& Prepend(const Tween& t);
  Sequence& AppendInterval(float seconds);
  Sequence& PrependInterval(float seconds);
  Sequence& AppendCallback(std::function<void()> fn);
  Sequence& InsertCallback(float atPosition, std::function<void()> fn);
};

// Entry points; they act on the current engine's tween service.
namespace Tweens {
// Value tweens through a getter and a setter; the start value is read when the tween starts.
Tween To(std::function<float()> getter, std::function<void(float)> setter, float end, float duration);
Tween To(std::function<int()> getter, std::function<void(int)> setter, int end, float duration);
Tween To(std::function<Vector2()> getter, std::function<void(Vector2)> setter, Vector2 end, float duration);
Tween To(std::function<Vector3()> getter, std::function<void(Vector3)> setter, Vector3 end, float duration);
Tween To(std::function<Color()> getter, std::function<void(Color)> setter, Color end, float duration);
Tween To(std::function<Quaternion()> getter, std::function<void(Quaternion)> setter, Quaternion end,
         float duration);

// Transform shortcuts (the transform's object is the target).
Tween Move(Transform* t, Vector3 end, float duration);
Tween MoveX(Transform* t, float end, float duration);
Tween MoveY(Transform* t, float end, float duration);
Tween MoveZ(Transform* t, float end, float duration);
Tween LocalMove(Transform* t, Vector3 end, float duration);
Tween LocalMoveX(Transform* t, float end, float duration);
Tween LocalMoveY(Transform* t, float end, float duration);
Tween LocalMoveZ(Transform* t, float end, float duration);
Tween Scale(Transform* t, Vector3 end, float duration);
Tween Scale(Transform* t, float end, float duration);
Tween Rotate(Transform* t, Quaternion end, float duration);
Tween LocalRotate(Transform* t, Quaternion end, float duration);
Tween LocalRotate(Transform* t, Vector3 endEulerDegrees, float duration);
// A punch moves away by `punch` and springs back to where it started; vibrato is the number
// of oscillations, elasticity (0..1) how far it swings past the start on the way back.
Tween PunchScale(Transform* t, Vector3 punch, float duration, int vibrato = 10, float elasticity = 1.0f);
Tween PunchPosition(Transform* t, Vector3 punch, float duration, int vibrato = 10, float elasticity = 1.0f);

// A renderer's own material: colour or alpha of a colour property ("_BaseColor" by default).
Tween Color(MeshRenderer* r, ::Color end, float duration, const std::string& prop = "_BaseColor");
Tween Fade(MeshRenderer* r, float endAlpha, float duration, const std::string& prop = "_BaseColor");
// Widgets.
Tween Fade(CanvasGroup* g, float endAlpha, float duration);
Tween Fade(Image* i, float endAlpha, float duration);
Tween Fade(Text* t, float endAlpha, float duration);
Tween Color(Image* i, ::Color end, float duration);
Tween Color(Text* t, ::Color end, float duration);
Tween Size(RectTransform* r, Vector2 end, float duration);
Tween AnchorMove(RectTransform* r, Vector2 end, float duration);
Tween FillAmount(Image* i, float end, float duration);
// Turns the widget about z, by degrees (more than a turn spins on).
Tween Rotation(RectTransform* r, float endDegrees, float duration);
Tween Scale(RectTransform* r, Vector2 end, float duration);

Sequence NewSequence();

// Kills every tween whose target is `target` (exactly that object; also inside sequences);
// returns how many.
int Kill(Ref<Component> target, bool complete = false);
int Kill(Ref<GameObject> target, bool complete = false);
// Live tweens and sequences the service drives itself (children of sequences not counted).
int ActiveCount();
}  // namespace Tweens

// Owns and advances the tweens; the engine calls Update once per frame after the routines.
class TweenService {
 public:
  TweenService();
  ~TweenService();
  void Update(float dt, float unscaledDt);
  void KillAll(bool complete);
  int ActiveCount() const;
  static TweenService* Current();

  // Internal: used by the entry points above.
  std::shared_ptr<TweenCore> Add(std::shared_ptr<TweenCore> core);
  void RemoveFromRoot(TweenCore* core);
  int KillTarget(const void* target, bool complete);

 private:
  // Drops dead and nested entries and takes in the ones added meanwhile; never while iterating.
  void Compact();

  std::vector<std::shared_ptr<TweenCore>> tweens_;
  bool updating_ = false;
  // Made while the list is being walked; they join it afterwards and start on the next update.
  std::vector<std::shared_ptr<TweenCore>> added_;
  std::vector<std::shared_ptr<TweenCore>> dead_;
  // Departures counted when the list was last compacted.
  uint64_t compactedAt_ = ~uint64_t{0};
};
