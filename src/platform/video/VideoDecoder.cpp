/*
 * Opens a video file through FFmpeg and turns a frame number into RGBA pixels. Frame rewinds when
 * the number lies behind, runs DecodeNext until next_ has passed it, then converts the picture
 * left in frame_. CountFrames reads through the same open file, so it rewinds before and after
 * counting.
 */
#include "platform/video/VideoDecoder.h"

#include "platform/video/Ffmpeg.h"

std::unique_ptr<VideoDecoder> VideoDecoder::Open(const std::string& path, std::string* error) {
  ffmpeg::QuietLibraryLog();
  std::unique_ptr<VideoDecoder> d(new VideoDecoder());
  d->path_ = path;
  // An early return destroys d, and its destructor frees whatever was set up by then; the fields
  // not yet reached are null, which the FFmpeg free calls accept.
  auto fail = [&](const std::string& what) {
    if (error) *error = path + ": " + what;
    return std::unique_ptr<VideoDecoder>();
  };
  int rc = avformat_open_input(&d->format_, path.c_str(), nullptr, nullptr);
  if (rc < 0) return fail("cannot be opened as a video (" + ffmpeg::ErrorText(rc) + ")");
  if ((rc = avformat_find_stream_info(d->format_, nullptr)) < 0)
    return fail("no stream information (" + ffmpeg::ErrorText(rc) + ")");
  const AVCodec* codec = nullptr;
  d->stream_ = av_find_best_stream(d->format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (d->stream_ < 0 || !codec) return fail("no video stream that can be decoded");
  AVStream* stream = d->format_->streams[d->stream_];
  d->codec_ = avcodec_alloc_context3(codec);
  if (!d->codec_ || avcodec_parameters_to_context(d->codec_, stream->codecpar) < 0)
    return fail("the decoder cannot be set up");
  // One thread: the clips are small, and the frames then come in the same way every run.
  d->codec_->thread_count = 1;
  if ((rc = avcodec_open2(d->codec_, codec, nullptr)) < 0)
    return fail("the decoder does not open (" + ffmpeg::ErrorText(rc) + ")");
  d->width_ = d->codec_->width;
  d->height_ = d->codec_->height;
  if (d->width_ <= 0 || d->height_ <= 0 || d->width_ > 4096 || d->height_ > 4096)
    return fail("a picture size of " + std::to_string(d->width_) + " x " + std::to_string(d->height_));
  AVRational rate =
      stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  // The rate is a fraction: 30000/1001 becomes about 29.97. Zero stands for no usable rate and is
  // refused below, since clips divide by it.
  d->frameRate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
  if (!(d->frameRate_ > 0.0 && d->frameRate_ <= 240.0)) return fail("no frame rate");
  d->frame_ = av_frame_alloc();
  d->packet_ = av_packet_alloc();
  if (!d->frame_ || !d->packet_) return fail("out of memory");
  return d;
}

VideoDecoder::~VideoDecoder() {
  sws_freeContext(scale_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
}

int VideoDecoder::CountFrames(std::string* error) {
  if (!Rewind(error)) return -1;
  int count = 0;
  int rc = 0;
  while ((rc = av_read_frame(format_, packet_)) >= 0) {
    // Adds 1 for a packet of the chosen video stream and 0 for one of another stream, such as
    // sound.
    count += packet_->stream_index == stream_;
    av_packet_unref(packet_);
  }
  // Only the end of the file makes the count valid; after another read error it would be too
  // short.
  if (rc != AVERROR_EOF) {
    if (error) *error = path_ + ": cannot be read through (" + ffmpeg::ErrorText(rc) + ")";
    return -1;
  }
  if (!Rewind(error)) return -1;
  return count;
}

bool VideoDecoder::Rewind(std::string* error) {
  const int rc = av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD);
  if (rc < 0) {
    if (error) *error = path_ + ": cannot go back to the start (" + ffmpeg::ErrorText(rc) + ")";
    return false;
  }
  // The codec still holds pictures from the old position, and after draining it takes no packets
  // until it is flushed. next_ and flushing_ must be reset with it, or frame numbers would no
  // longer match the pictures; decoded_ runs on as a total.
  avcodec_flush_buffers(codec_);
  next_ = 0;
  flushing_ = false;
  return true;
}

bool VideoDecoder::DecodeNext(std::string* error) {
  for (;;) {
    // Asks for a picture before feeding more, because a packet need not yield exactly one at once.
    // EAGAIN means the codec wants another packet, and the loop goes round until a picture, the
    // end or a fault.
    int rc = avcodec_receive_frame(codec_, frame_);
    if (rc == 0) {
      ++next_;
      ++decoded_;
      return true;
    }
    // Leaves `error` untouched, which is how Frame tells a stream that ended early from one that
    // broke.
    if (rc == AVERROR_EOF) return false;
    if (rc != AVERROR(EAGAIN)) {
      if (error)
        *error = path_ + ": frame " + std::to_string(next_) + " does not decode (" + ffmpeg::ErrorText(rc) + ")";
      return false;
    }
    if (flushing_) return false;
    rc = av_read_frame(format_, packet_);
    if (rc == AVERROR_EOF) {
      // The null packet starts draining: the codec hands out the pictures it still holds, then
      // reports AVERROR_EOF.
      flushing_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (rc < 0) {
      if (error) *error = path_ + ": cannot be read (" + ffmpeg::ErrorText(rc) + ")";
      return false;
    }
    if (packet_->stream_index == stream_) rc = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    if (rc < 0 && rc != AVERROR(EAGAIN)) {
      if (error)
        *error = path_ + ": frame " + std::to_string(next_) + " does not decode (" + ffmpeg::ErrorText(rc) + ")";
      return false;
    }
  }
}

bool VideoDecoder::Frame(int index, std::vector<uint8_t>& rgba, std::string* error) {
  if (index < 0) index = 0;
  // frame_ holds picture next_ - 1. After frame 5 next_ is 6: asking for 5 again only converts it,
  // 8 decodes three more, and 3 rewinds and decodes 0 to 3. The second test is for a frame_ left
  // empty by a receive that gave no picture, as at the end of the stream.
  if (index < next_ - 1 || (index == next_ - 1 && !frame_->data[0])) {
    if (!Rewind(error)) return false;
  }
  while (next_ <= index) {
    std::string why;
    if (!DecodeNext(&why)) {
      if (error) *error = why.empty() ? path_ + ": ends before frame " + std::to_string(index) : why;
      return false;
    }
  }
  if (frame_->width != width_ || frame_->height != height_) {
    if (error) *error = path_ + ": frame " + std::to_string(index) + " changes the picture size";
    return false;
  }
  // The converter is kept between calls and built anew only when its parameters change, here the
  // pixel format.
  scale_ = sws_getCachedContext(scale_, width_, height_, static_cast<AVPixelFormat>(frame_->format), width_, height_,
                                AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scale_) {
    if (error) *error = path_ + ": its pixel format cannot be converted";
    return false;
  }
  rgba.resize(static_cast<size_t>(width_) * height_ * 4);
  uint8_t* out[4] = {rgba.data(), nullptr, nullptr, nullptr};
  const int stride[4] = {width_ * 4, 0, 0, 0};
  sws_scale(scale_, frame_->data, frame_->linesize, 0, height_, out, stride);
  return true;
}
