/*
 * Encodes RGBA pictures as VP8 and writes them to a WebM file through FFmpeg. Create sets up the
 * muxer, the codec and the output file and writes the header; AddFrame converts a picture, sends
 * it with the next timestamp and has Drain write the packets that are ready. Finish belongs after
 * the last AddFrame: it drains the codec, writes the trailer and closes the file. The destructor
 * writes a missing trailer but does not drain the codec.
 */
#include "platform/video/VideoEncoder.h"

#include "platform/video/Ffmpeg.h"

std::unique_ptr<VideoEncoder> VideoEncoder::Create(const std::string& path, const Settings& settings,
                                                   std::string* error) {
  ffmpeg::QuietLibraryLog();
  std::unique_ptr<VideoEncoder> e(new VideoEncoder());
  e->path_ = path;
  e->settings_ = settings;
  auto fail = [&](const std::string& what) {
    if (error) *error = path + ": " + what;
    return std::unique_ptr<VideoEncoder>();
  };
  // YUV420P keeps colour at half the width and height, so a 240 x 240 picture has colour planes of
  // 120 x 120; odd sizes do not halve evenly.
  if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
    return fail("the clip's size must be even and positive");
  if (settings.frameRate <= 0) return fail("the frame rate must be positive");
  int rc = avformat_alloc_output_context2(&e->format_, nullptr, "webm", path.c_str());
  if (rc < 0 || !e->format_) return fail("no WebM writer (" + ffmpeg::ErrorText(rc) + ")");
  e->format_->flags |= AVFMT_FLAG_BITEXACT;
  const AVCodec* codec = avcodec_find_encoder_by_name("libvpx");
  if (!codec) return fail("FFmpeg has no VP8 encoder (libvpx)");
  e->stream_ = avformat_new_stream(e->format_, nullptr);
  e->codec_ = avcodec_alloc_context3(codec);
  if (!e->stream_ || !e->codec_) return fail("out of memory");
  AVCodecContext* c = e->codec_;
  c->width = settings.width;
  c->height = settings.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame, so a timestamp is simply the frame number: at 15 a second, frame 30
  // stands at 2 s.
  c->time_base = AVRational{1, settings.frameRate};
  c->framerate = AVRational{settings.frameRate, 1};
  c->bit_rate = settings.bitRate;
  // At most two seconds between key frames: 30 frames at 15 a second.
  c->gop_size = settings.frameRate * 2;
  c->thread_count = 1;
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  // Such a container wants the codec's setup data in its header instead of in the packets, and the
  // codec must know this before it is opened.
  if (e->format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // No hidden alternate reference frames: one packet is one picture, as the player counts them.
  av_opt_set_int(c->priv_data, "auto-alt-ref", 0, 0);
  av_opt_set_int(c->priv_data, "lag-in-frames", 0, 0);
  av_opt_set(c->priv_data, "deadline", "good", 0);
  av_opt_set_int(c->priv_data, "cpu-used", 1, 0);
  if ((rc = avcodec_open2(c, codec, nullptr)) < 0)
    return fail("the encoder does not open (" + ffmpeg::ErrorText(rc) + ")");
  // Copied after the codec is opened, because opening can add setup data that the header needs.
  if (avcodec_parameters_from_context(e->stream_->codecpar, c) < 0) return fail("the stream cannot be set up");
  // Only a wish: writing the header may choose another time base, which is why Drain rescales each
  // packet.
  e->stream_->time_base = c->time_base;
  e->stream_->avg_frame_rate = c->framerate;
  if ((rc = avio_open(&e->format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
    return fail("cannot be written (" + ffmpeg::ErrorText(rc) + ")");
  if ((rc = avformat_write_header(e->format_, nullptr)) < 0)
    return fail("the header cannot be written (" + ffmpeg::ErrorText(rc) + ")");
  // Set only now, because a trailer may be written only after a header; the destructor goes by
  // this flag.
  e->headerWritten_ = true;
  e->frame_ = av_frame_alloc();
  e->packet_ = av_packet_alloc();
  if (!e->frame_ || !e->packet_) return fail("out of memory");
  e->frame_->format = c->pix_fmt;
  e->frame_->width = c->width;
  e->frame_->height = c->height;
  if (av_frame_get_buffer(e->frame_, 0) < 0) return fail("out of memory");
  return e;
}

VideoEncoder::~VideoEncoder() {
  if (format_ && format_->pb && headerWritten_ && !finished_) av_write_trailer(format_);
  sws_freeContext(scale_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  if (format_) {
    // Still open here when Finish was not called or did not get as far as closing; avio_closep
    // nulls the pointer, so a file is not closed twice.
    if (format_->pb) avio_closep(&format_->pb);
    avformat_free_context(format_);
  }
}

bool VideoEncoder::AddFrame(const uint8_t* rgba, int width, int height, int stride, std::string* error) {
  scale_ =
      sws_getCachedContext(scale_, width, height, AV_PIX_FMT_RGBA, settings_.width, settings_.height,
                           AV_PIX_FMT_YUV420P, SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
  // The encoder may still hold a reference to the last picture's buffer; frame_ then gets a buffer
  // of its own before it is overwritten.
  if (!scale_ || av_frame_make_writable(frame_) < 0) {
    if (error) *error = path_ + ": the picture cannot be converted";
    return false;
  }
  const uint8_t* in[4] = {rgba, nullptr, nullptr, nullptr};
  const int inStride[4] = {stride, 0, 0, 0};
  sws_scale(scale_, in, inStride, 0, height, frame_->data, frame_->linesize);
  frame_->pts = next_++;
  const int rc = avcodec_send_frame(codec_, frame_);
  if (rc < 0) {
    if (error)
      *error = path_ + ": frame " + std::to_string(next_ - 1) + " does not encode (" + ffmpeg::ErrorText(rc) + ")";
    return false;
  }
  return Drain(false, error);
}

bool VideoEncoder::Drain(bool flush, std::string* error) {
  for (;;) {
    int rc = avcodec_receive_packet(codec_, packet_);
    // While adding frames, EAGAIN just means that the encoder wants the next picture. While
    // flushing no more will come, so it counts as a failure, and AVERROR_EOF marks the proper end.
    if (rc == AVERROR(EAGAIN) && !flush) return true;
    if (rc == AVERROR_EOF) return true;
    if (rc < 0) {
      if (error) *error = path_ + ": the encoder failed (" + ffmpeg::ErrorText(rc) + ")";
      return false;
    }
    // If the stream counts in milliseconds, frame 30 at 15 a second goes from 30 to 2000.
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    // Takes over the packet's data, so there is nothing to unref before the next round.
    rc = av_interleaved_write_frame(format_, packet_);
    if (rc < 0) {
      if (error) *error = path_ + ": cannot be written (" + ffmpeg::ErrorText(rc) + ")";
      return false;
    }
  }
}

bool VideoEncoder::Finish(std::string* error) {
  if (finished_) return true;
  // Set before the work, so that the destructor writes no second trailer even when a step below
  // fails.
  finished_ = true;
  if (avcodec_send_frame(codec_, nullptr) < 0 || !Drain(true, error)) return false;
  int rc = av_write_trailer(format_);
  if (rc >= 0) rc = avio_closep(&format_->pb);
  if (rc < 0) {
    if (error) *error = path_ + ": cannot be finished (" + ffmpeg::ErrorText(rc) + ")";
    return false;
  }
  return true;
}
