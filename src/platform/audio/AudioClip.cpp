/*
 * Loads WAV files into 16-bit interleaved samples and turns them into mixer chunks on demand. Get
 * goes through a cache by key, while Load and FromSamples make clips outside it. MixerChunk
 * resamples a clip once for each rounded pitch and keeps the result in the clip. Clips that own
 * chunks are also listed in a global set, so that Audio::Close can free the chunks before the
 * mixer goes, even for clips that live on.
 */
#include "platform/audio/AudioClip.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/assets/Assets.h"
#include "platform/audio/Audio.h"
#include "platform/base/Log.h"

namespace {
std::map<std::string, std::shared_ptr<AudioClip>>& Cache() {
  static std::map<std::string, std::shared_ptr<AudioClip>> cache;
  return cache;
}

// The top byte is widened to unsigned first; shifted as an int, a value of 128 or more would reach
// the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// Clips whose mixer chunks must go before the device closes.
std::set<AudioClip*>& ClipsWithChunks() {
  // Holds plain pointers without ownership: MixerChunk adds a clip, and its destructor takes it
  // out again.
  static std::set<AudioClip*> clips;
  return clips;
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = path + ": " + what;
    return std::shared_ptr<AudioClip>();
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot be read");
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
    return fail("not a WAV file");
  int channels = 0, rate = 0, bits = 0;
  const uint8_t* pcm = nullptr;
  size_t pcmBytes = 0;
  // Walks the RIFF chunks after the 12-byte header, skipping unknown ones. The loop condition
  // guarantees a full 8-byte chunk header, so `data.size() - body` below cannot wrap.
  for (size_t at = 12; at + 8 <= data.size();) {
    const uint32_t size = U32(data.data() + at + 4);
    const size_t body = at + 8;
    if (size > data.size() - body) return fail("a chunk runs past the end of the file");
    if (std::memcmp(data.data() + at, "fmt ", 4) == 0) {
      if (size < 16) return fail("short format chunk");
      if (U16(data.data() + body) != 1) return fail("not plain PCM");
      channels = U16(data.data() + body + 2);
      rate = static_cast<int>(U32(data.data() + body + 4));
      bits = U16(data.data() + body + 14);
    } else if (std::memcmp(data.data() + at, "data", 4) == 0) {
      pcm = data.data() + body;
      pcmBytes = size;
    }
    // Chunks are padded to an even length: one at 36 with 5 bytes of content puts the next at 36 +
    // 8 + 5 + 1 = 50.
    at = body + size + (size & 1);
  }
  if (channels < 1 || channels > 2) return fail("only mono or stereo");
  if (bits != 8 && bits != 16) return fail("only 8 or 16 bits");
  if (rate < 1000 || rate > 192000) return fail("sample rate out of range");
  if (!pcm) return fail("no data chunk");
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->name_ = path;
  clip->sampleRate_ = rate;
  clip->channels_ = channels;
  // Both divisions round down, dropping an incomplete last frame: 10 bytes of 16-bit stereo are 5
  // samples, hence 2 frames.
  const size_t count = pcmBytes / (bits / 8);
  clip->frames_ = static_cast<int>(count / channels);
  clip->samples_.resize(static_cast<size_t>(clip->frames_) * channels);
  // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
  // 32512.
  for (size_t i = 0; i < clip->samples_.size(); ++i)
    clip->samples_[i] = bits == 16 ? static_cast<int16_t>(U16(pcm + 2 * i)) : static_cast<int16_t>((pcm[i] - 128) << 8);
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::vector<int16_t> mono, int sampleRate, std::string name) {
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->name_ = std::move(name);
  clip->sampleRate_ = sampleRate;
  clip->channels_ = 1;
  clip->frames_ = static_cast<int>(mono.size());
  clip->samples_ = std::move(mono);
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::Get(const std::string& key) {
  auto it = Cache().find(key);
  if (it != Cache().end()) return it->second;
  // The key becomes part of a file path, so it is checked before any read. Failures are not
  // cached: the next Get tries, and logs, again.
  if (!Assets::IsSafeKey(key)) {
    Log::Error("Audio: '" + key + "' is not a key under the asset root");
    return nullptr;
  }
  std::string error;
  auto clip = Load(Assets::Root() + "/" + key + ".wav", &error);
  if (!clip) {
    Log::Error("Audio: " + error);
    return nullptr;
  }
  clip->name_ = key;
  Cache()[key] = clip;
  return clip;
}

// Drops only the cache's references; a clip still held by a source lives on, and a later Get reads
// the file anew.
void AudioClip::UnloadAll() { Cache().clear(); }

AudioClip::~AudioClip() {
  FreeChunks();
  ClipsWithChunks().erase(this);
}

void AudioClip::FreeChunks() {
  // Chunks go before the map is cleared, because they point into the `bytes` of their entries.
  for (auto& [pitch, c] : byPitch_)
    if (c.chunk) Mix_FreeChunk(static_cast<Mix_Chunk*>(c.chunk));
  byPitch_.clear();
}

void AudioClip::FreeAllChunks() {
  for (AudioClip* clip : ClipsWithChunks()) clip->FreeChunks();
  ClipsWithChunks().clear();
}

void* AudioClip::MixerChunk(float pitch) {
  if (!Audio::IsOpen() || frames_ == 0) return nullptr;
  // Pitches are rounded to hundredths, so 1.0 and 1.004 share one conversion under key 100.
  const int key = static_cast<int>(std::lround(pitch * 100.0f));
  auto it = byPitch_.find(key);
  if (it != byPitch_.end()) return it->second.chunk;
  int freq = 0, chans = 0;
  Uint16 format = 0;
  if (!Mix_QuerySpec(&freq, &format, &chans) || format != AUDIO_S16SYS || chans < 1) return nullptr;
  // Resampled once per pitch: the mixer plays chunks at the device's rate only.
  const double step = static_cast<double>(sampleRate_) * (key / 100.0) / freq;
  // `step` is the number of source frames per output frame. A 22050 Hz clip of 1000 frames on a
  // 44100 Hz device has step 0.5 at pitch 1, giving 2000 frames, and step 1 at pitch 2, giving
  // 1000.
  const size_t outFrames = static_cast<size_t>(frames_ / step);
  Converted c;
  c.bytes.resize(outFrames * chans * sizeof(int16_t));
  auto* out = reinterpret_cast<int16_t*>(c.bytes.data());
  for (size_t i = 0; i < outFrames; ++i) {
    const double pos = i * step;
    // Each output frame blends the two source frames around `pos`; both indices stop at the last
    // frame, so the end of the clip blends with itself.
    const size_t a = std::min(static_cast<size_t>(pos), static_cast<size_t>(frames_ - 1));
    const size_t b = std::min(a + 1, static_cast<size_t>(frames_ - 1));
    const float t = static_cast<float>(pos - a);
    for (int ch = 0; ch < chans; ++ch) {
      auto at = [&](size_t frame, int channel) { return static_cast<float>(samples_[frame * channels_ + channel]); };
      auto sample = [&](int channel) { return at(a, channel) * (1.0f - t) + at(b, channel) * t; };
      // Mono to every speaker; stereo to a mono device as the mean of its sides.
      const float v =
          chans == 1 && channels_ == 2 ? 0.5f * (sample(0) + sample(1)) : sample(std::min(ch, channels_ - 1));
      out[i * chans + ch] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
  }
  // The mixer does not copy these bytes, so they must outlive the chunk. Moving `c` into the map
  // below keeps the vector's buffer, and with it the chunk's pointer, in place.
  c.chunk = Mix_QuickLoad_RAW(c.bytes.data(), static_cast<Uint32>(c.bytes.size()));
  if (!c.chunk) return nullptr;
  ClipsWithChunks().insert(this);
  return (byPitch_[key] = std::move(c)).chunk;
}
