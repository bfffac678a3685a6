// Voxel models: one file of Base/ as the game loads the folder, beside the committed palettes
// and part meshes.
#include <climits>
#include <cstdint>

#include "arena/ArenaAssets.h"
#include "platform/assets/Assets.h"
#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The copied folders stay in the scratch folder between inputs; each input replaces only
  // Base/Fuzz.json.
  static const bool ready = [] {
    fuzz::QuietLog();
    fuzz::CopyAssets("Color");
    fuzz::CopyAssets("Base/meshes");
    fuzz::CopyAssets("Base/icons");
    Assets::SetRoot(fuzz::Scratch());
    return true;
  }();
  (void)ready;
  Assets::UnloadAll();
  fuzz::Put("Base/Fuzz.json", fuzz::Text(data, size));
  for (const BaseModelPtr& model : LoadBaseModels()) {
    // Wider than int, so that a total past INT_MAX is seen instead of wrapping: two parts of
    // 2000000000 cubes add up to 4000000000, which fails the check after the loop. With no model
    // kept, the outer loop checks nothing and the input passes.
    int64_t sum = 0;
    for (int i = 0; i < model->GetModelCount(); ++i) {
      const auto* part = model->GetModelData(i);
      if (!part || !part->Mesh || part->Count < 0) fuzz::Fail("a kept model has a part without mesh or count");
      sum += part->Count;
    }
    if (sum != model->GetMaxCount() || sum > INT_MAX) fuzz::Fail("a kept model's cubes are not its parts' Count");
  }
  return 0;
}
