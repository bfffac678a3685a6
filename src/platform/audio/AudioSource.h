#pragma once
#include <memory>

#include "platform/scene/Component.h"

class AudioClip;

// Plays one clip at a time on a mixer channel. Playing follows the engine's unscaled clock
// (so a headless run knows when a sound ends) and stands while the application is paused.
// A source that is switched off (disabled, or its object inactive) stops and plays nothing.
class AudioSource : public Component {
 public:
  std::shared_ptr<AudioClip> Clip() const { return clip_; }
  void SetClip(std::shared_ptr<AudioClip> clip);
  float Volume() const { return volume_; }
  void SetVolume(float v);
  // Speed and height together: 2 plays an octave up in half the time.
  float Pitch() const { return pitch_; }
  void SetPitch(float p) { pitch_ = p < 0.05f ? 0.05f : (p > 4.0f ? 4.0f : p); }
  bool Loop() const { return loop_; }
  void SetLoop(bool loop) { loop_ = loop; }

  // From the start, also when already playing.
  void Play();
  void Stop();
  bool IsPlaying() const { return playing_; }
  // Seconds into the clip, pitch included.
  double Time() const { return elapsed_; }
  int MixerChannel() const { return channel_; }

  void Update() override;
  void OnDisable() override { Stop(); }
  void OnDestroy() override { Stop(); }
  void OnApplicationPause(bool paused) override;

 private:
  void ReleaseChannel();
  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1.0f;
  float pitch_ = 1.0f;
  bool loop_ = false;
  bool playing_ = false;
  bool paused_ = false;
  double elapsed_ = 0.0;
  int channel_ = -1;
  void* chunk_ = nullptr;
};
