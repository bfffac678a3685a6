#pragma once
#include "platform/base/Math.h"
#include "platform/scene/Component.h"

// A particle effect: its main duration decides how long one burst lasts. The renderer draws
// the particles; headless it only keeps time.
class ParticleSystem : public Component {
 public:
  float Duration() const { return duration_; }
  void SetDuration(float seconds) { duration_ = seconds; }
  Color StartColor() const { return startColor_; }
  void SetStartColor(const Color& c) { startColor_ = c; }
  bool PlayOnEnable() const { return playOnEnable_; }
  void SetPlayOnEnable(bool v) { playOnEnable_ = v; }
  bool IsPlaying() const { return playing_; }
  void Play() { playing_ = true; }
  void Stop() { playing_ = false; }
  void OnEnable() override {
    if (playOnEnable_) Play();
  }
  void OnDisable() override { Stop(); }

 private:
  float duration_ = 1.0f;
  Color startColor_{1.0f};
  bool playOnEnable_ = true;
  bool playing_ = false;
};
