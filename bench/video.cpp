// The cross-promotion clips' decoding cost: one frame decoded and converted to RGBA, playing
// forward through a committed clip and starting it again at its end, as a looping tile does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/video/VideoClip.h"
#include "platform/video/VideoDecoder.h"

namespace {
void BM_DecodeClipFrame(benchmark::State& state, const char* name) {
  const std::string path = std::string(WOBBLE_SOURCE_ASSETS) + "/Video/" + name + ".webm";
  std::string error;
  auto clip = VideoClip::Load(path, &error);
  auto decoder = VideoDecoder::Open(path, &error);
  if (!clip || !decoder) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<uint8_t> rgba;
  int frame = 0;
  for (auto _ : state) {
    if (!decoder->Frame(frame, rgba, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    frame = (frame + 1) % clip->FrameCount();
  }
  state.counters["pixels"] = static_cast<double>(clip->Width() * clip->Height());
}
BENCHMARK_CAPTURE(BM_DecodeClipFrame, Match, "Match")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeClipFrame, Arena, "Arena")->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
