/*
 * Runs a clock over a clip and fills a UI texture with the frame due at that time. Update only
 * moves time_; the pixels come when the texture's refresh hook runs, where Refresh compares the
 * due frame with shown_ and decodes if they differ. The decoder is opened on the first such call
 * and dropped when the clip changes.
 */
#include "platform/video/VideoPlayer.h"

#include "platform/base/Log.h"
#include "platform/time/Time.h"
#include "platform/ui/UiTexture.h"
#include "platform/video/VideoClip.h"
#include "platform/video/VideoDecoder.h"

VideoPlayer::VideoPlayer() : texture_(std::make_shared<UiTexture>()) {
  // The picture may outlive the player (a widget holds it too); it then keeps its last frame.
  texture_->refresh = [this](UiTexture& t) { Refresh(t); };
}

VideoPlayer::~VideoPlayer() {
  if (texture_) texture_->refresh = nullptr;
}

void VideoPlayer::SetClip(std::shared_ptr<VideoClip> clip) {
  Stop();
  // The same clip keeps its decoder, its picture and failed_, so a clip that broke is not tried
  // again.
  if (clip == clip_) return;
  clip_ = std::move(clip);
  decoder_.reset();
  failed_ = false;
  shown_ = -1;
}

void VideoPlayer::Play() {
  if (clip_) playing_ = true;
}

void VideoPlayer::Stop() {
  playing_ = false;
  time_ = 0.0;
}

int VideoPlayer::FrameIndex() const { return clip_ ? clip_->FrameAt(time_, loop_) : -1; }

long VideoPlayer::FramesDecoded() const { return decoder_ ? decoder_->FramesDecoded() : 0; }

void VideoPlayer::Update() {
  if (!playing_ || paused_ || !clip_) return;
  time_ += Time::UnscaledDeltaTime();
  if (loop_) {
    // Kept within one pass of the clip, so the time never grows large enough to lose frames.
    const double length = clip_->Length();
    while (time_ >= length) time_ -= length;
  } else if (time_ >= clip_->Length()) {
    // Resting exactly on the length makes FrameAt hold the last frame.
    time_ = clip_->Length();
    playing_ = false;
  }
}

void VideoPlayer::Refresh(UiTexture& texture) {
  if (!clip_ || failed_) {
    if (!clip_ && !texture.Empty()) {
      // Without a clip the picture is emptied once; version then stays put until there is a new
      // one.
      texture.width = texture.height = 0;
      texture.rgba.clear();
      ++texture.version;
    }
    return;
  }
  const int frame = FrameIndex();
  if (frame == shown_) return;
  std::string error;
  if (!decoder_) decoder_ = VideoDecoder::Open(clip_->Path(), &error);
  if (!decoder_ || !decoder_->Frame(frame, texture.rgba, &error)) {
    Log::Error("Video: " + error);
    failed_ = true;
    return;
  }
  texture.width = decoder_->Width();
  texture.height = decoder_->Height();
  ++texture.version;
  shown_ = frame;
}
