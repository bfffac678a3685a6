// Palettes: one file of Color/ as the game loads the folder.
#include "arena/ArenaAssets.h"
#include "platform/assets/Assets.h"
#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz::QuietLog();
    Assets::SetRoot(fuzz::Scratch());
    return true;
  }();
  (void)ready;
  // Cached palettes of the previous input must go first, since the file name is the same each
  // time.
  Assets::UnloadAll();
  fuzz::Put("Color/Fuzz.json", fuzz::Text(data, size));
  // An empty result passes: only a palette that was kept is held to the minimum.
  for (const ColorGroupPtr& palette : LoadColorGroups())
    if (palette->GetCubeMaterialCount() < 3) fuzz::Fail("a palette with fewer than 3 cube materials was kept");
  return 0;
}
