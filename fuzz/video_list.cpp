// The cross-promotion list, VideoList.json, as the button loads it (with the committed clips
// beside it).
#include <cmath>

#include "platform/assets/Assets.h"
#include "platform/video/VideoClip.h"
#include "services/CPVideoList.h"
#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz::QuietLog();
    Assets::SetRoot(fuzz::Scratch());
    fuzz::CopyAssets("Video");
    return true;
  }();
  (void)ready;
  // The clips copied at set-up stay on disk; this only drops loaded assets, so that the new list
  // is read.
  Assets::UnloadAll();
  fuzz::Put("VideoList.json", fuzz::Text(data, size));
  // No list at all is an accepted result for a malformed input.
  if (auto videos = CPVideoList::Load())
    for (const VideoAndUrl& v : videos->list) {
      // The finiteness test is needed beside the sign test, because NaN compares false with zero.
      if (!std::isfinite(v.weight) || v.weight < 0.0f) fuzz::Fail("an entry with a weight below zero or not a number");
      // An entry may lack a clip; one that has a clip must have a usable one.
      if (v.videoClip && (v.videoClip->Width() <= 0 || v.videoClip->FrameCount() <= 0))
        fuzz::Fail("an entry with an empty clip");
    }
  return 0;
}
