/*
 * Plays named clips by writing interpolated key values straight into the widgets. Play chooses a
 * clip and shows its first pose; Update then advances the time, samples the tracks, fires the
 * events that are due and ends the clip. Event receivers may change the player while it runs, so
 * the code after a call checks that the player still exists and that the play count is unchanged.
 */
#include "platform/ui/UiAnimation.h"

#include <algorithm>
#include <sstream>

#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Layout.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Widgets.h"

// The later of the last key and the last event counts, so an event after the final key still
// fires. Keys must be sorted by time, as the last one alone is read.
float UiAnimationClip::Length() const {
  float len = 0.0f;
  for (auto& t : tracks)
    if (!t.keys.empty()) len = std::max(len, t.keys.back().time);
  for (auto& e : events) len = std::max(len, e.time);
  return len;
}

void UiAnimation::AddClip(UiAnimationClip clip) {
  for (auto& c : clips_)
    if (c.name == clip.name) {
      // Replacing in place keeps the clip's index, which playing_ may hold.
      c = std::move(clip);
      return;
    }
  clips_.push_back(std::move(clip));
}

const UiAnimationClip* UiAnimation::FindClip(const std::string& name) const {
  for (auto& c : clips_)
    if (c.name == name) return &c;
  return nullptr;
}

const std::string& UiAnimation::CurrentClip() const {
  // The result is a reference, so the empty name must outlive the call.
  static const std::string none;
  return playing_ >= 0 ? clips_[playing_].name : none;
}

bool UiAnimation::Play(const std::string& name, float from) {
  for (size_t i = 0; i < clips_.size(); ++i)
    if (clips_[i].name == name) {
      playing_ = static_cast<int>(i);
      ++plays_;
      time_ = from;
      // Starting at 1.0 skips an event at 0.5, but one at exactly 1.0 still fires on the next
      // Update.
      nextEvent_ = 0;
      while (nextEvent_ < clips_[i].events.size() && clips_[i].events[nextEvent_].time < from) ++nextEvent_;
      // Posing at once keeps the old pose from showing until the next Update.
      Sample(clips_[i], from);
      return true;
    }
  Log::Error("UI: " + Ui::PathOf(GetGameObject()) + " has no animation clip '" + name + "'");
  return false;
}

void UiAnimation::Sample(const UiAnimationClip& clip, float time) {
  for (auto& track : clip.tracks) {
    if (track.keys.empty()) continue;
    GameObject* go = track.target.empty() ? GetGameObject() : Ui::FindChild(GetGameObject(), track.target);
    if (!go) continue;
    // Before the first key its value holds, since the clamp below turns a negative fraction into
    // 0.
    Vector2 v = track.keys.front().value;
    if (time >= track.keys.back().time) {
      v = track.keys.back().value;
    } else {
      for (size_t k = 1; k < track.keys.size(); ++k) {
        const auto& a = track.keys[k - 1];
        const auto& b = track.keys[k];
        if (time <= b.time) {
          const float span = b.time - a.time;
          // Between keys at 1.0 and 3.0, time 1.5 gives 0.25. When the first two keys share a time
          // the span is zero and the second one's value is taken.
          const float t = span > 0.0f ? (time - a.time) / span : 1.0f;
          v = a.value + (b.value - a.value) * math::Clamp01(t);
          break;
        }
      }
    }
    auto* rect = go->GetComponent<RectTransform>();
    switch (track.property) {
      case UiAnimationClip::Property::Position:
        if (rect) rect->SetAnchoredPosition(v);
        break;
      case UiAnimationClip::Property::Scale:
        if (rect) rect->SetScale2D(v);
        break;
      case UiAnimationClip::Property::Rotation:
        if (rect) rect->SetRotationDegrees(v.x);
        break;
      case UiAnimationClip::Property::Alpha:
        // A group is preferred because its alpha reaches the whole subtree; without one, the
        // object's own graphic fades alone.
        if (auto* g = go->GetComponent<CanvasGroup>()) {
          g->SetAlpha(v.x);
        } else if (auto* gr = go->GetComponent<Graphic>()) {
          Color c = gr->GetColor();
          c.w = v.x;
          gr->SetColor(c);
        }
        break;
    }
  }
}

void UiAnimation::SetEventReceiver(const std::string& function, std::function<void()> receiver) {
  for (auto& [name, fn] : receivers_)
    if (name == function) {
      fn = std::move(receiver);
      return;
    }
  receivers_.emplace_back(function, std::move(receiver));
}

void UiAnimation::FireEvents() {
  const uint64_t play = plays_;
  Ref<UiAnimation> self(this);
  // By index, and the clip looked up again each time: a receiver may add clips, replace
  // receivers, play another clip or destroy this player.
  while (self && plays_ == play && playing_ >= 0) {
    const UiAnimationClip& clip = clips_[playing_];
    if (nextEvent_ >= clip.events.size() || clip.events[nextEvent_].time > time_) return;
    // The event is stepped past and its name copied before the call, so it cannot fire twice and
    // the name survives a change to the clips.
    const std::string function = clip.events[nextEvent_++].function;
    // Calling a copy keeps the function alive if it replaces itself in receivers_ while running.
    std::function<void()> receiver;
    for (auto& [name, fn] : receivers_)
      if (name == function) receiver = fn;
    if (receiver)
      receiver();
    else
      Log::Warning("UI: " + Ui::PathOf(GetGameObject()) + ": clip '" + clip.name + "' calls '" + function +
                   "', which nothing receives");
  }
}

void UiAnimation::Update() {
  if (playing_ < 0) return;
  time_ += Time::UnscaledDeltaTime();
  Sample(clips_[playing_], time_);
  const uint64_t play = plays_;
  Ref<UiAnimation> self(this);
  FireEvents();
  // When a receiver has started another clip, the end test below belongs to that clip's own next
  // Update.
  if (!self || plays_ != play || playing_ < 0) return;
  // The end is tested after the events, so one at the clip's very end is not lost.
  if (time_ >= clips_[playing_].Length()) playing_ = -1;
}
