#pragma once
#include <memory>
#include <string>

// A video file of the asset folder: its picture size, frame rate and number of frames, read
// (and its first frame decoded, so a broken file is found here) when it is loaded. Players
// decode its frames as they are shown.
class VideoClip {
 public:
  // Nullptr, with the file and the reason in `error`, for a file that is no such video.
  static std::shared_ptr<VideoClip> Load(const std::string& path, std::string* error);
  // "Video/Match" reads <asset root>/Video/Match.webm once; nullptr (logged) when it cannot.
  static std::shared_ptr<VideoClip> Get(const std::string& key);
  static void UnloadAll();

  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  double FrameRate() const { return frameRate_; }
  int FrameCount() const { return frames_; }
  double Length() const { return frames_ / frameRate_; }
  // The frame shown `seconds` into playback: looping, or held on the last one.
  int FrameAt(double seconds, bool loop) const;

 private:
  VideoClip() = default;
  std::string name_, path_;
  int width_ = 0, height_ = 0, frames_ = 0;
  double frameRate_ = 1.0;
};
