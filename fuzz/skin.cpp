// Jelly skins: one file of Skin/ as the game loads the folder, beside the committed part meshes.
#include "platform/assets/Assets.h"
#include "presentation/SkinAssets.h"
#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz::QuietLog();
    fuzz::CopyAssets("Skin/parts");
    Assets::SetRoot(fuzz::Scratch());
    RegisterSkinAssetType();
    return true;
  }();
  (void)ready;
  Assets::UnloadAll();
  fuzz::Put("Skin/Fuzz.json", fuzz::Text(data, size));
  for (const JellySkinPtr& skin : LoadSkins()) {
    if (!skin->material) fuzz::Fail("a kept skin has no material");
    if (skin->GetParts().size() > 3) fuzz::Fail("a kept skin has more than 3 parts");
  }
  return 0;
}
