#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Decodes one video file frame by frame into RGBA (rows top first), on the calling thread.
// Frames are numbered from 0 in the order they are shown; going forward decodes on from the
// last frame, going back starts again from the first.
class VideoDecoder {
 public:
  // Nullptr, with the file and the reason in `error`, when the file is no video we can decode.
  static std::unique_ptr<VideoDecoder> Open(const std::string& path, std::string* error);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Frames per second as the file gives them (its average rate, else its base rate).
  double FrameRate() const { return frameRate_; }
  // Reads the stream's packets once to count its frames (one packet a frame in the clips the
  // game makes), then rewinds; -1 with `error` when the file cannot be read through.
  int CountFrames(std::string* error);
  // Frame `index` into `rgba` (Width × Height × 4 bytes); false, with `error`, when the stream
  // breaks or ends before it.
  bool Frame(int index, std::vector<uint8_t>& rgba, std::string* error);
  // Frames decoded since opening, for measuring.
  long FramesDecoded() const { return decoded_; }

 private:
  VideoDecoder() = default;
  bool Rewind(std::string* error);
  // The next frame in display order into frame_; false at the end (error empty) or on a fault.
  bool DecodeNext(std::string* error);
  std::string path_;
  struct AVFormatContext* format_ = nullptr;
  struct AVCodecContext* codec_ = nullptr;
  struct SwsContext* scale_ = nullptr;
  struct AVFrame* frame_ = nullptr;
  struct AVPacket* packet_ = nullptr;
  int stream_ = -1;
  int width_ = 0, height_ = 0;
  double frameRate_ = 0.0;
  int next_ = 0;  // index of the frame DecodeNext gives next
  bool flushing_ = false;
  long decoded_ = 0;
};
