/*
 * Loads one file through GltfIO and walks the resulting scene, stopping the process at the first
 * broken promise. A refused file is an accepted outcome as long as its error contains the path.
 * For a loaded one, the node links are checked from both ends and mesh indices against the vertex
 * count.
 */
#include "GltfCheck.h"

#include "FuzzTarget.h"
#include "platform/assets/GltfIO.h"

namespace fuzz {
void CheckGltf(const std::string& path) {
  GltfIO::Scene scene;
  std::string error;
  if (!GltfIO::Load(path, scene, error)) {
    if (error.find(path) == std::string::npos) Fail("a refused file is not named: " + error);
    return;
  }
  const int count = static_cast<int>(scene.nodes.size());
  for (int i = 0; i < count; ++i) {
    const GltfIO::Node& node = scene.nodes[i];
    // A parent of -1 marks a node without one.
    if (node.parent < -1 || node.parent >= count) Fail("a parent outside the nodes");
    // The range test must come first, as c is then used to index the nodes.
    for (int c : node.children)
      if (c < 0 || c >= count || scene.nodes[c].parent != i) Fail("a child that does not name its parent");
    if (!node.mesh) continue;
    const Mesh& mesh = *node.mesh;
    if (mesh.normals.size() != mesh.vertices.size()) Fail("a mesh without a normal for every vertex");
    if (mesh.indices.size() % 3 != 0) Fail("a mesh of partial triangles");
    for (uint32_t index : mesh.indices)
      if (index >= mesh.vertices.size()) Fail("an index past the vertices");
  }
  for (int r : scene.roots)
    if (r < 0 || r >= count || scene.nodes[r].parent != -1) Fail("a root with a parent");
}
}  // namespace fuzz
