// Binary glTF (.glb) files.
#include "support/FuzzTarget.h"
#include "support/GltfCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The comma expression lets the static's initializer silence the log once, on the first input
  // only.
  static const bool ready = (fuzz::QuietLog(), true);
  (void)ready;
  fuzz::CheckGltf(fuzz::Put("input.glb", fuzz::Text(data, size)));
  return 0;
}
