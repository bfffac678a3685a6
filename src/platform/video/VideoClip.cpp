/*
 * Reads a video file's size, frame rate and frame count into a shared clip, and turns playback
 * time into a frame number. Get looks in the cache, then checks the key and has Load open a
 * decoder, count the frames and decode the first one. That decoder goes when Load returns, so a
 * clip holds no open file.
 */
#include "platform/video/VideoClip.h"

#include <cmath>
#include <map>
#include <vector>

#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/video/VideoDecoder.h"

namespace {
std::map<std::string, std::shared_ptr<VideoClip>>& Cache() {
  static std::map<std::string, std::shared_ptr<VideoClip>> cache;
  return cache;
}
}  // namespace

std::shared_ptr<VideoClip> VideoClip::Load(const std::string& path, std::string* error) {
  auto decoder = VideoDecoder::Open(path, error);
  if (!decoder) return nullptr;
  const int frames = decoder->CountFrames(error);
  if (frames < 0) return nullptr;
  if (frames == 0) {
    if (error) *error = path + ": holds no frames";
    return nullptr;
  }
  std::vector<uint8_t> first;
  if (!decoder->Frame(0, first, error)) return nullptr;
  std::shared_ptr<VideoClip> clip(new VideoClip());
  clip->name_ = clip->path_ = path;
  clip->width_ = decoder->Width();
  clip->height_ = decoder->Height();
  clip->frameRate_ = decoder->FrameRate();
  clip->frames_ = frames;
  return clip;
}

std::shared_ptr<VideoClip> VideoClip::Get(const std::string& key) {
  auto it = Cache().find(key);
  if (it != Cache().end()) return it->second;
  if (!Assets::IsSafeKey(key)) {
    Log::Error("Video: '" + key + "' is not a key under the asset root");
    return nullptr;
  }
  std::string error;
  auto clip = Load(Assets::Root() + "/" + key + ".webm", &error);
  if (!clip) {
    Log::Error("Video: " + error);
    return nullptr;
  }
  // Load names a clip after its path; one fetched by key carries the key. Failures are not cached,
  // so asking again reads the file again.
  clip->name_ = key;
  Cache()[key] = clip;
  return clip;
}

void VideoClip::UnloadAll() { Cache().clear(); }

int VideoClip::FrameAt(double seconds, bool loop) const {
  // Written as a negated test so that a NaN time also gives frame 0.
  if (!(seconds > 0.0)) return 0;
  // A hair over, so that a time landing on a frame's start (n / rate) shows that frame.
  const double at = std::floor(seconds * frameRate_ + 1e-6);
  // With 30 frames at 15 a second, 2.5 s gives 37: looping shows frame 7 (37 - 30), held shows 29.
  if (loop) return static_cast<int>(std::fmod(at, static_cast<double>(frames_)));
  return at >= frames_ ? frames_ - 1 : static_cast<int>(at);
}
