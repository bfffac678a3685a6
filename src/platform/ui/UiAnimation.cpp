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

float UiAnimationClip::Length() const {
  float len = 0.0f;
  for (auto& t : tracks)
    if (!t.keys.empty()) len = std::max(len, t.keys.back().time);
  return len;
}

void UiAnimation::AddClip(UiAnimationClip clip) {
  for (auto& c : clips_)
    if (c.name == clip.name) {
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
  static const std::string none;
  return playing_ >= 0 ? clips_[playing_].name : none;
}

bool UiAnimation::Play(const std::string& name) {
  for (size_t i = 0; i < clips_.size(); ++i)
    if (clips_[i].name == name) {
      playing_ = static_cast<int>(i);
      time_ = 0.0f;
      Sample(clips_[i], 0.0f);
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
    Vector2 v = track.keys.front().value;
    if (time >= track.keys.back().time) {
      v = track.keys.back().value;
    } else {
      for (size_t k = 1; k < track.keys.size(); ++k) {
        const auto& a = track.keys[k - 1];
        const auto& b = track.keys[k];
        if (time <= b.time) {
          const float span = b.time - a.time;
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

void UiAnimation::Update() {
  if (playing_ < 0) return;
  time_ += Time::UnscaledDeltaTime();
  const UiAnimationClip& clip = clips_[playing_];
  Sample(clip, time_);
  if (time_ >= clip.Length()) playing_ = -1;
}
