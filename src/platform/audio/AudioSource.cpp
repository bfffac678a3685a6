/*
 * Plays a clip on a mixer channel while `playing_` and `elapsed_` keep a separate clock, advanced
 * by Update, that needs no device. `channel_` and `chunk_` belong together: the mixer may reuse a
 * finished channel, so releasing and pausing first check that it still holds this source's chunk.
 */
#include "platform/audio/AudioSource.h"

#include <SDL_mixer.h>

#include "platform/audio/Audio.h"
#include "platform/audio/AudioClip.h"
#include "platform/scene/Engine.h"
#include "platform/time/Time.h"

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  // Setting the same clip again does not interrupt it.
  if (clip != clip_) Stop();
  clip_ = std::move(clip);
}

void AudioSource::SetVolume(float v) {
  volume_ = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  if (channel_ >= 0) Mix_Volume(channel_, static_cast<int>(volume_ * MIX_MAX_VOLUME));
}

void AudioSource::ReleaseChannel() {
  // The channel may have gone on to another source's sound since ours ended.
  if (channel_ >= 0 && Audio::IsOpen() && Mix_GetChunk(channel_) == chunk_ && Mix_Playing(channel_))
    Mix_HaltChannel(channel_);
  channel_ = -1;
  chunk_ = nullptr;
}

void AudioSource::Play() {
  if (!clip_ || !IsActiveAndEnabled()) return;
  ReleaseChannel();
  playing_ = true;
  elapsed_ = 0.0;
  Engine* engine = Engine::Current();
  paused_ = engine && engine->ApplicationPaused();
  chunk_ = clip_->MixerChunk(pitch_);
  // `playing_` is already set, so Update still times the sound.
  if (!chunk_) return;  // silent: no device
  channel_ = Mix_PlayChannel(-1, static_cast<Mix_Chunk*>(chunk_), loop_ ? -1 : 0);
  if (channel_ < 0) {
    chunk_ = nullptr;
    return;
  }
  Mix_Volume(channel_, static_cast<int>(volume_ * MIX_MAX_VOLUME));
  if (paused_) Mix_Pause(channel_);
}

void AudioSource::Stop() {
  ReleaseChannel();
  playing_ = false;
  elapsed_ = 0.0;
}

void AudioSource::Update() {
  if (!playing_ || paused_ || !clip_) return;
  if (Engine* engine = Engine::Current(); engine && engine->ApplicationPaused()) return;
  // Counts clip seconds, not real ones: half a second at pitch 2 adds 1.0, which matches Length().
  elapsed_ += Time::UnscaledDeltaTime() * pitch_;
  if (!loop_ && elapsed_ >= clip_->Length()) {
    playing_ = false;
    elapsed_ = 0.0;
    channel_ = -1;
    chunk_ = nullptr;
  }
}

void AudioSource::OnApplicationPause(bool paused) {
  paused_ = paused;
  if (channel_ >= 0 && Audio::IsOpen() && Mix_GetChunk(channel_) == chunk_) {
    if (paused)
      Mix_Pause(channel_);
    else
      Mix_Resume(channel_);
  }
}
