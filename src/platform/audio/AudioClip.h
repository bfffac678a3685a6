#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A sound read from a PCM WAV file (8 or 16 bits, mono or stereo). Its length is known without
// an audio device; the mixer's copy, in the device's format and at a pitch, is made on first play.
class AudioClip {
 public:
  // Nullptr, with the file and the reason in `error`, for a file that is not such a WAV.
  static std::shared_ptr<AudioClip> Load(const std::string& path, std::string* error);
  static std::shared_ptr<AudioClip> FromSamples(std::vector<int16_t> mono, int sampleRate, std::string name);
  // "Sound/SMASH" reads <asset root>/Sound/SMASH.wav once; nullptr (logged) when it cannot.
  static std::shared_ptr<AudioClip> Get(const std::string& key);
  static void UnloadAll();
  ~AudioClip();

  const std::string& Name() const { return name_; }
  float Length() const { return sampleRate_ > 0 ? static_cast<float>(frames_) / sampleRate_ : 0.0f; }
  int SampleRate() const { return sampleRate_; }
  int Channels() const { return channels_; }
  int Frames() const { return frames_; }
  const std::vector<int16_t>& Samples() const { return samples_; }  // interleaved

  // Audio side: the mixer's chunk of this clip at `pitch` (nullptr without a device).
  void* MixerChunk(float pitch);
  // The device is closing: every clip lets go of its chunks (made anew if it opens again).
  static void FreeAllChunks();

 private:
  AudioClip() = default;
  void FreeChunks();
  struct Converted {
    std::vector<uint8_t> bytes;
    void* chunk = nullptr;
  };
  std::string name_;
  int sampleRate_ = 0, channels_ = 1, frames_ = 0;
  std::vector<int16_t> samples_;
  std::map<int, Converted> byPitch_;  // pitch in hundredths
};
