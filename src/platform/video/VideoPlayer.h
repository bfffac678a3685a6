#pragma once
#include <memory>

#include "platform/scene/Component.h"

class VideoClip;
class VideoDecoder;
struct UiTexture;

// Plays a clip into a picture (for a RawImage to show). Playback follows the engine's unscaled
// clock and stands while the application is paused, so the frame shown is a function of the
// time played: the same in every run, in a window or headless. Frames are decoded on the main
// thread, and only when the picture is drawn: a headless run decodes nothing. A player that is
// switched off stops.
class VideoPlayer : public Component {
 public:
  VideoPlayer();
  ~VideoPlayer() override;

  std::shared_ptr<VideoClip> Clip() const { return clip_; }
  // Stops, and shows the new clip's first frame.
  void SetClip(std::shared_ptr<VideoClip> clip);
  bool IsLooping() const { return loop_; }
  void SetLooping(bool loop) { loop_ = loop; }

  // Plays on from where it stands (from the start after Stop or SetClip).
  void Play();
  // Back to the start; the picture shows the first frame.
  void Stop();
  bool IsPlaying() const { return playing_; }
  // Seconds played into the clip (looping included).
  double Time() const { return time_; }
  // The frame that shows now; -1 without a clip.
  int FrameIndex() const;
  // The picture; its pixels are decoded as it is drawn.
  const std::shared_ptr<UiTexture>& Texture() const { return texture_; }
  // Frames decoded so far (zero when nothing has drawn the picture).
  long FramesDecoded() const;

  void Update() override;
  void OnDisable() override { Stop(); }
  void OnApplicationPause(bool paused) override { paused_ = paused; }

 private:
  void Refresh(UiTexture& texture);
  std::shared_ptr<VideoClip> clip_;
  std::unique_ptr<VideoDecoder> decoder_;
  std::shared_ptr<UiTexture> texture_;
  bool loop_ = true;
  bool playing_ = false;
  bool paused_ = false;
  bool failed_ = false;  // this clip's decoding broke once; said once
  double time_ = 0.0;
  int shown_ = -1;  // frame in the picture
};
