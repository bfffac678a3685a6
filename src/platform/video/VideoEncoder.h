#pragma once
#include <cstdint>
#include <memory>
#include <string>

// Writes a WebM file of VP8 video from RGBA pictures, each scaled to the clip's size: the format
// of the game's clips. One encoder thread and bit-exact muxing, so the same pictures give the
// same file.
class VideoEncoder {
 public:
  struct Settings {
    int width = 240, height = 240;
    int frameRate = 15;
    int bitRate = 240000;  // bits per second
  };
  // Nullptr, with the file and the reason in `error`, when the file or the encoder cannot be made.
  static std::unique_ptr<VideoEncoder> Create(const std::string& path, const Settings& settings, std::string* error);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // One picture of width × height RGBA pixels, rows top first, `stride` bytes apart.
  bool AddFrame(const uint8_t* rgba, int width, int height, int stride, std::string* error);
  // Drains the encoder and closes the file; false, with `error`, when that fails.
  bool Finish(std::string* error);

 private:
  VideoEncoder() = default;
  bool Drain(bool flush, std::string* error);
  std::string path_;
  Settings settings_;
  struct AVFormatContext* format_ = nullptr;
  struct AVCodecContext* codec_ = nullptr;
  struct AVStream* stream_ = nullptr;
  struct SwsContext* scale_ = nullptr;
  struct AVFrame* frame_ = nullptr;
  struct AVPacket* packet_ = nullptr;
  int64_t next_ = 0;
  bool headerWritten_ = false, finished_ = false;
};
