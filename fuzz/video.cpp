// A clip file of the asset folder, loaded and then played through frame by frame.
#include <vector>

#include "platform/video/VideoClip.h"
#include "platform/video/VideoDecoder.h"
#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz::QuietLog();
    return true;
  }();
  (void)ready;
  const std::string path = fuzz::Put("Video/Fuzz.webm", fuzz::Text(data, size));
  std::string error;
  auto clip = VideoClip::Load(path, &error);
  if (!clip) return 0;
  if (clip->Width() <= 0 || clip->Height() <= 0 || clip->FrameCount() <= 0 || !(clip->FrameRate() > 0.0))
    fuzz::Fail("a clip was kept without a size, frames or a frame rate");
  auto decoder = VideoDecoder::Open(path, &error);
  if (!decoder) fuzz::Fail("a clip that loaded does not open again");
  std::vector<uint8_t> rgba;
  // Forward to the end and back to the start, as a looping player goes.
  for (int frame : {0, clip->FrameCount() / 2, clip->FrameCount() - 1, 1})
    if (decoder->Frame(frame, rgba, &error) && rgba.size() != static_cast<size_t>(clip->Width()) * clip->Height() * 4)
      fuzz::Fail("a frame of the wrong size");
  return 0;
}
