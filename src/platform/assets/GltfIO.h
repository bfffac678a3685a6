#pragma once
#include <string>
#include <vector>

#include "platform/base/Math.h"
#include "platform/render/Mesh.h"

// glTF 2.0 meshes in and out: a flat list of named nodes with their local placement and mesh.
// Only what the voxel models need is kept: positions, normals and triangle indices.
namespace GltfIO {
struct Node {
  std::string name;
  int parent = -1;  // index into Scene::nodes, -1 for a root
  std::vector<int> children;
  Vector3 position{0.0f};
  Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vector3 scale{1.0f};
  MeshPtr mesh;  // nullptr for a node without one; nodes naming the same glTF mesh share it
};

struct Scene {
  std::vector<Node> nodes;
  std::vector<int> roots;  // the default scene's root nodes, in file order

  // Appends a node (under `parent`, or as a root) and returns its index.
  int AddNode(Node node, int parent = -1);
  // Index of the first node of that name, -1 when none.
  int Find(const std::string& name) const;
};

// Reads a .gltf (embedded or with .bin/.data buffers beside it) or a .glb file. All primitives of a
// mesh are merged into one Mesh; every primitive must be triangles with float positions. Missing
// normals are computed from the faces. Buffers may only be read from the file's own folder.
// False with `error` naming the file and the offending part on any fault.
bool Load(const std::string& path, Scene& out, std::string& error);

enum class BufferMode {
  EMBEDDED,  // one self-contained .gltf, the buffer as a base64 data text
  BIN_FILE,  // the .gltf and a "<name>.bin" beside it
};
// Writes the scene. Meshes shared by several nodes are written once. Indices are 16-bit when the mesh
// allows it. Same scene, same bytes. The files appear only once complete (written aside, then renamed).
bool Write(const std::string& path, const Scene& scene, BufferMode mode, std::string& error);
// The self-contained .gltf text of the scene.
bool WriteToString(const Scene& scene, std::string& out, std::string& error);
}  // namespace GltfIO
