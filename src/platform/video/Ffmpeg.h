#pragma once
// The FFmpeg headers for the video room (C headers, so in extern "C"), and the text of an error.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace ffmpeg {
// FFmpeg's own chatter (library banners, per-packet notes) stays off stderr; our errors say what failed.
inline void QuietLibraryLog() { av_log_set_level(AV_LOG_FATAL); }

inline std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}
}  // namespace ffmpeg
