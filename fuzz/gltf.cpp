// glTF text files, with a buffer file beside them that they may name.
#include "platform/assets/GltfIO.h"
#include "support/FuzzTarget.h"
#include "support/GltfCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    fuzz::QuietLog();
    fuzz::Put("data.bin", std::string(4096, '\x3f'));
    return fuzz::Put("input.gltf", "");
  }();
  fuzz::Put("input.gltf", fuzz::Text(data, size));
  fuzz::CheckGltf(path);
  return 0;
}
