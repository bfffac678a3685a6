#pragma once
#include <string>

namespace fuzz {
// Loads a glTF file and checks what a successful load promises: every index inside its mesh,
// normals for every vertex, parents and children that agree, roots without parents.
void CheckGltf(const std::string& path);
}  // namespace fuzz
