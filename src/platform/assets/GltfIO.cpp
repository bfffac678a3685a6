/*
 * Reads glTF 2.0 files into a Scene and writes a Scene back as glTF. Load lets tinygltf parse the
 * file through callbacks confined to the file's own folder, then converts the nodes and the meshes
 * they use, checking accessors, indices and parent links on the way. Writing runs the other way:
 * BuildModel checks the scene and packs all geometry into one buffer, which is then embedded in
 * the text or put in a .bin file beside it. Nodes refer to each other by index, so both directions
 * keep their order. Failures come back as false or a null mesh, with a text in `error`.
 */
#include "platform/assets/GltfIO.h"

#include <tiny_gltf.h>  // the packaged library carries the implementation
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/gtx/matrix_decompose.hpp>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace GltfIO {
namespace {
constexpr int ARRAY_BUFFER = 34962;
constexpr int ELEMENT_ARRAY_BUFFER = 34963;

// File access for the loader: only the glTF file's own folder may be read, so a buffer URI such as
// "../../secret" cannot pull in other files.
struct Sandbox {
  fs::path folder;
};

// Links and ".." are resolved before the comparison, so a link inside the folder that points
// elsewhere is refused. Comparing path parts rather than a text prefix matters too: for folder
// /a/m the file /a/m2/x becomes "../m2/x" and is turned down.
bool Inside(const Sandbox& box, const std::string& path, fs::path& resolved) {
  std::error_code ec;
  resolved = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return false;
  auto rel = resolved.lexically_relative(box.folder);
  return !rel.empty() && *rel.begin() != "..";
}

bool SandboxExists(const std::string& path, void* user) {
  fs::path p;
  std::error_code ec;
  return Inside(*static_cast<Sandbox*>(user), path, p) && fs::is_regular_file(p, ec);
}

// Returned unchanged, so "~" and variables in a path are not expanded.
std::string SandboxExpand(const std::string& path, void*) { return path; }

bool SandboxRead(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  fs::path p;
  if (!Inside(*static_cast<Sandbox*>(user), path, p)) {
    if (err) *err += "refused to read \"" + path + "\": outside the glTF file's folder\n";
    return false;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    if (err) *err += "cannot read \"" + path + "\"\n";
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool RefuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing is not allowed while loading\n";
  return false;
}

// Images are not used; accept them without decoding.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  // Returning false would make tinygltf fail the whole load.
  return true;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Typed, bounds-checked view of one accessor.
struct AccessorView {
  // Points into the model's own buffer, so a view is usable only while the model lives and that
  // buffer is not changed.
  const unsigned char* data = nullptr;
  size_t count = 0;
  size_t stride = 0;
  int componentType = 0;
};

// Checks each link from accessor to buffer view to buffer before following it, and fills `v` only
// when all checks pass. Callers may then read `count` elements at `stride` without further bounds
// checks.
bool ViewAccessor(const tinygltf::Model& m, int index, int wantType, const std::string& what, AccessorView& v,
                  std::string& error) {
  if (index < 0 || index >= static_cast<int>(m.accessors.size())) {
    error = what + ": accessor " + std::to_string(index) + " does not exist";
    return false;
  }
  const tinygltf::Accessor& a = m.accessors[index];
  if (a.sparse.isSparse) {
    error = what + ": sparse accessors are not supported";
    return false;
  }
  if (a.type != wantType) {
    error = what + ": accessor " + std::to_string(index) + " has the wrong element type";
    return false;
  }
  if (a.bufferView < 0 || a.bufferView >= static_cast<int>(m.bufferViews.size())) {
    error = what + ": accessor " + std::to_string(index) + " has no buffer view";
    return false;
  }
  const tinygltf::BufferView& bv = m.bufferViews[a.bufferView];
  if (bv.buffer < 0 || bv.buffer >= static_cast<int>(m.buffers.size())) {
    error = what + ": buffer view " + std::to_string(a.bufferView) + " names no buffer";
    return false;
  }
  const auto& buf = m.buffers[bv.buffer].data;
  // This is the view's own stride, or the element size when the data is tightly packed; a negative
  // value signals an invalid layout.
  int stride = a.ByteStride(bv);
  int elem = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType)) *
             tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
  if (stride <= 0 || elem <= 0) {
    error = what + ": accessor " + std::to_string(index) + " has a bad component type or stride";
    return false;
  }
  // The last element must end inside the view; counted so that no product can wrap around.
  bool inside =
      bv.byteOffset <= buf.size() && bv.byteLength <= buf.size() - bv.byteOffset && a.byteOffset <= bv.byteLength;
  // With 12-byte elements, stride 16 and 44 bytes of room, (44 − 12) / 16 = 2, so count may be 3:
  // the last element starts at 32 and ends at 44. Count 0 is skipped, since count − 1 would wrap.
  if (inside && a.count > 0) {
    const size_t room = bv.byteLength - a.byteOffset;
    inside = static_cast<size_t>(elem) <= room &&
             a.count - 1 <= (room - static_cast<size_t>(elem)) / static_cast<size_t>(stride);
  }
  if (!inside) {
    error = what + ": accessor " + std::to_string(index) + " reaches past the end of its buffer";
    return false;
  }
  v.data = buf.data() + bv.byteOffset + a.byteOffset;
  v.count = a.count;
  v.stride = static_cast<size_t>(stride);
  v.componentType = a.componentType;
  return true;
}

bool ReadVec3(const tinygltf::Model& m, int index, const std::string& what, std::vector<Vector3>& out,
              std::string& error) {
  AccessorView v;
  if (!ViewAccessor(m, index, TINYGLTF_TYPE_VEC3, what, v, error)) return false;
  if (v.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
    error = what + ": expected float components";
    return false;
  }
  out.resize(v.count);
  for (size_t i = 0; i < v.count; ++i) {
    float f[3];
    // Copied rather than cast, because the bytes in the file need not be aligned for a float.
    std::memcpy(f, v.data + i * v.stride, sizeof f);
    if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || !std::isfinite(f[2])) {
      error = what + ": value " + std::to_string(i) + " is not a finite number";
      return false;
    }
    out[i] = Vector3(f[0], f[1], f[2]);
  }
  return true;
}

// Widens 8, 16 and 32 bit indices to 32 bits. Whether an index names an existing vertex is left to
// ConvertMesh, which knows the vertex count.
bool ReadIndices(const tinygltf::Model& m, int index, const std::string& what, std::vector<uint32_t>& out,
                 std::string& error) {
  AccessorView v;
  if (!ViewAccessor(m, index, TINYGLTF_TYPE_SCALAR, what, v, error)) return false;
  out.resize(v.count);
  for (size_t i = 0; i < v.count; ++i) {
    const unsigned char* p = v.data + i * v.stride;
    switch (v.componentType) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        out[i] = *p;
        break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t s;
        std::memcpy(&s, p, sizeof s);
        out[i] = s;
        break;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        std::memcpy(&out[i], p, sizeof(uint32_t));
        break;
      default:
        error = what + ": indices must be unsigned integers";
        return false;
    }
  }
  return true;
}

// Area-weighted vertex normals, for files that carry none.
std::vector<Vector3> FaceNormals(const std::vector<Vector3>& v, const std::vector<uint32_t>& idx) {
  std::vector<Vector3> n(v.size(), Vector3(0.0f));
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    // The cross product is left unnormalised because its length is twice the triangle's area,
    // which gives the weighting. The corners (0,0,0), (2,0,0), (0,2,0) give (0,0,4) for an area of
    // 2.
    Vector3 f = glm::cross(v[idx[i + 1]] - v[idx[i]], v[idx[i + 2]] - v[idx[i]]);
    for (int k = 0; k < 3; ++k) n[idx[i + k]] += f;
  }
  for (auto& x : n) x = math::Normalized(x);
  return n;
}

// Merges all primitives of one glTF mesh into a single Mesh, so the split into primitives is lost.
// The caller must have checked that meshIndex exists.
MeshPtr ConvertMesh(const tinygltf::Model& m, int meshIndex, std::string& error) {
  const tinygltf::Mesh& src = m.meshes[meshIndex];
  std::string where = "mesh " + std::to_string(meshIndex) + (src.name.empty() ? "" : " \"" + src.name + "\"");
  if (src.primitives.empty()) {
    error = where + ": has no primitives";
    return nullptr;
  }
  auto mesh = std::make_shared<Mesh>();
  mesh->name = src.name;
  // One primitive without normals is enough to have the normals of the whole mesh computed, since
  // the array must match the vertices one to one.
  bool allNormals = true;
  std::vector<std::vector<Vector3>> primNormals;
  for (size_t p = 0; p < src.primitives.size(); ++p) {
    const tinygltf::Primitive& prim = src.primitives[p];
    std::string pw = where + " primitive " + std::to_string(p);
    // A mode of −1 means the file gave none, and the glTF default is triangles.
    if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) {
      error = pw + ": mode " + std::to_string(prim.mode) + " is not triangles";
      return nullptr;
    }
    auto pos = prim.attributes.find("POSITION");
    if (pos == prim.attributes.end()) {
      error = pw + ": has no POSITION attribute";
      return nullptr;
    }
    std::vector<Vector3> verts, norms;
    std::vector<uint32_t> idx;
    if (!ReadVec3(m, pos->second, pw + " POSITION", verts, error)) return nullptr;
    if (auto nit = prim.attributes.find("NORMAL"); nit != prim.attributes.end()) {
      if (!ReadVec3(m, nit->second, pw + " NORMAL", norms, error)) return nullptr;
      if (norms.size() != verts.size()) {
        error = pw + ": NORMAL and POSITION counts differ";
        return nullptr;
      }
    } else {
      allNormals = false;
    }
    if (prim.indices >= 0) {
      if (!ReadIndices(m, prim.indices, pw + " indices", idx, error)) return nullptr;
    } else {
      // Without indices the vertices are taken in order: 0 1 2 is the first triangle, 3 4 5 the
      // second.
      idx.resize(verts.size());
      for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint32_t>(i);
    }
    if (idx.size() % 3 != 0) {
      error = pw + ": " + std::to_string(idx.size()) + " indices do not make whole triangles";
      return nullptr;
    }
    // Must come before the merge: once `base` is added, a bad index could land on a vertex of
    // another primitive and go unnoticed. FaceNormals also relies on it, as it does no checks of
    // its own.
    for (uint32_t i : idx)
      if (i >= verts.size()) {
        error = pw + ": index " + std::to_string(i) + " is past the " + std::to_string(verts.size()) + " vertices";
        return nullptr;
      }
    // Indices count from the start of their own primitive. After a first primitive with 4
    // vertices, index 0 of the second becomes 4.
    uint32_t base = static_cast<uint32_t>(mesh->vertices.size());
    mesh->vertices.insert(mesh->vertices.end(), verts.begin(), verts.end());
    for (uint32_t i : idx) mesh->indices.push_back(base + i);
    primNormals.push_back(std::move(norms));
  }
  if (allNormals) {
    // Appended in primitive order, as the vertices were, so normal i belongs to vertex i.
    for (auto& n : primNormals) mesh->normals.insert(mesh->normals.end(), n.begin(), n.end());
  } else {
    mesh->normals = FaceNormals(mesh->vertices, mesh->indices);
  }
  mesh->RecalculateBounds();
  return mesh;
}

// A node is placed either by a matrix or by separate translation, rotation and scale; a matrix
// takes precedence. Fields the file leaves out keep the values `dst` came with.
bool ConvertNode(const tinygltf::Node& src, Node& dst, const std::string& where, std::string& error) {
  dst.name = src.name;
  if (src.matrix.size() == 16) {
    // Both glTF and glm store columns first, so numbers 12 to 14, the translation, end up in
    // mat[3].
    Matrix4 mat(1.0f);
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) mat[c][r] = static_cast<float>(src.matrix[c * 4 + r]);
    // Required by the decompose call but not carried over to `dst`, which takes position, rotation
    // and scale alone.
    Vector3 skew;
    Vector4 perspective;
    if (!glm::decompose(mat, dst.scale, dst.rotation, dst.position, skew, perspective)) {
      error = where + ": its matrix is not a placement";
      return false;
    }
    return true;
  }
  if (!src.matrix.empty()) {
    error = where + ": matrix must have 16 numbers";
    return false;
  }
  // An empty vector means that the field is absent, which is allowed; any other wrong length is an
  // error, so the fixed subscripts below stay in range.
  auto sized = [&](const std::vector<double>& v, size_t n, const char* field) {
    if (!v.empty() && v.size() != n) {
      error = where + ": " + field + " must have " + std::to_string(n) + " numbers";
      return false;
    }
    return true;
  };
  if (!sized(src.translation, 3, "translation") || !sized(src.rotation, 4, "rotation") || !sized(src.scale, 3, "scale"))
    return false;
  if (!src.translation.empty())
    dst.position = Vector3(float(src.translation[0]), float(src.translation[1]), float(src.translation[2]));
  // The file's order is x, y, z, w while this constructor takes w first, hence subscript 3 at the
  // front. Normalising removes the rounding left by decimal text.
  if (!src.rotation.empty())
    dst.rotation = glm::normalize(
        Quaternion(float(src.rotation[3]), float(src.rotation[0]), float(src.rotation[1]), float(src.rotation[2])));
  if (!src.scale.empty()) dst.scale = Vector3(float(src.scale[0]), float(src.scale[1]), float(src.scale[2]));
  return true;
}

// The shortest decimal that reads back as the same float, so files carry 0.3 and not 0.30000001192092896.
double Tidy(float f) {
  char buf[32];
  // Nine significant digits identify any finite float, so the loop finds a match for those; 0.3f
  // already matches at six digits as 0.3. Only NaN, which equals nothing, reaches the return after
  // the loop.
  for (int prec = 6; prec <= 9; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, static_cast<double>(f));
    double d = std::strtod(buf, nullptr);
    if (static_cast<float>(d) == f) return d;
  }
  return static_cast<double>(f);
}

void Align4(std::vector<unsigned char>& data) {
  while (data.size() % 4) data.push_back(0);
}

// Appends the bytes to buffer 0, which BuildModel must have created, and returns the index of the
// new view.
int AddView(tinygltf::Model& m, const void* bytes, size_t size, int target) {
  auto& data = m.buffers[0].data;
  // Padding comes before the offset is taken. Three 16-bit indices end at byte 6, so a following
  // float view starts at 8, as glTF's alignment rule for 4-byte components demands.
  Align4(data);
  tinygltf::BufferView bv;
  bv.buffer = 0;
  bv.byteOffset = data.size();
  bv.byteLength = size;
  bv.target = target;
  const auto* p = static_cast<const unsigned char*>(bytes);
  data.insert(data.end(), p, p + size);
  m.bufferViews.push_back(bv);
  return static_cast<int>(m.bufferViews.size()) - 1;
}

int AddVec3Accessor(tinygltf::Model& m, const std::vector<Vector3>& v, bool withBounds) {
  // Flattened to plain floats so that the stored layout does not depend on how Vector3 is laid out
  // in memory.
  std::vector<float> flat;
  flat.reserve(v.size() * 3);
  for (auto& x : v) flat.insert(flat.end(), {x.x, x.y, x.z});
  tinygltf::Accessor a;
  a.bufferView = AddView(m, flat.data(), flat.size() * sizeof(float), ARRAY_BUFFER);
  a.byteOffset = 0;
  a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  a.type = TINYGLTF_TYPE_VEC3;
  a.count = v.size();
  // glTF requires min and max for POSITION. This branch reads v[0], so `v` must not be empty;
  // BuildModel turns empty meshes away first.
  if (withBounds) {
    Vector3 lo = v[0], hi = v[0];
    for (auto& x : v) {
      lo = glm::min(lo, x);
      hi = glm::max(hi, x);
    }
    // Tidy's decimals read back as the same floats, so the bounds agree exactly with the stored
    // vertices.
    a.minValues = {Tidy(lo.x), Tidy(lo.y), Tidy(lo.z)};
    a.maxValues = {Tidy(hi.x), Tidy(hi.y), Tidy(hi.z)};
  }
  m.accessors.push_back(a);
  return static_cast<int>(m.accessors.size()) - 1;
}

int AddIndexAccessor(tinygltf::Model& m, const std::vector<uint32_t>& idx, size_t vertexCount) {
  tinygltf::Accessor a;
  // With 65535 vertices the highest index is 65534, which leaves out 65535, the value glTF
  // reserves for primitive restart. Narrowing loses nothing because BuildModel has checked every
  // index against the vertex count.
  if (vertexCount <= 65535) {
    std::vector<uint16_t> small(idx.begin(), idx.end());
    a.bufferView = AddView(m, small.data(), small.size() * sizeof(uint16_t), ELEMENT_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
  } else {
    a.bufferView = AddView(m, idx.data(), idx.size() * sizeof(uint32_t), ELEMENT_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  }
  a.byteOffset = 0;
  a.type = TINYGLTF_TYPE_SCALAR;
  a.count = idx.size();
  m.accessors.push_back(a);
  return static_cast<int>(m.accessors.size()) - 1;
}

// Nodes are added in scene order, so child and root indices can be copied unchanged. After a
// failure `m` is only partly filled and the callers drop it.
bool BuildModel(const Scene& scene, tinygltf::Model& m, std::string& error) {
  m.asset.version = "2.0";
  m.asset.generator = "Wobble Arena GltfIO";
  m.buffers.emplace_back();
  // Keyed by address: nodes that share a Mesh share one glTF mesh, while equal meshes held as
  // separate objects are each written.
  std::map<const Mesh*, int> meshIndex;
  for (size_t i = 0; i < scene.nodes.size(); ++i) {
    const Node& n = scene.nodes[i];
    tinygltf::Node out;
    out.name = n.name;
    if (n.mesh) {
      auto found = meshIndex.find(n.mesh.get());
      if (found != meshIndex.end()) {
        out.mesh = found->second;
      } else {
        const Mesh& mesh = *n.mesh;
        std::string where = "node \"" + n.name + "\" mesh \"" + mesh.name + "\"";
        if (mesh.vertices.empty() || mesh.indices.empty()) {
          error = where + ": is empty";
          return false;
        }
        if (mesh.indices.size() % 3 != 0) {
          error = where + ": its indices do not make whole triangles";
          return false;
        }
        for (uint32_t x : mesh.indices)
          if (x >= mesh.vertices.size()) {
            error = where + ": index " + std::to_string(x) + " is past its vertices";
            return false;
          }
        tinygltf::Primitive prim;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        prim.attributes["POSITION"] = AddVec3Accessor(m, mesh.vertices, true);
        // Normals are written only when there is one per vertex; otherwise they are left out and
        // Load computes them.
        if (mesh.normals.size() == mesh.vertices.size())
          prim.attributes["NORMAL"] = AddVec3Accessor(m, mesh.normals, false);
        prim.indices = AddIndexAccessor(m, mesh.indices, mesh.vertices.size());
        tinygltf::Mesh gm;
        gm.name = mesh.name;
        gm.primitives.push_back(prim);
        m.meshes.push_back(gm);
        out.mesh = static_cast<int>(m.meshes.size()) - 1;
        meshIndex[n.mesh.get()] = out.mesh;
      }
    }
    // Values equal to the glTF defaults are omitted, since a reader assumes them: no translation,
    // the identity rotation and a scale of 1.
    if (n.position != Vector3(0.0f)) out.translation = {Tidy(n.position.x), Tidy(n.position.y), Tidy(n.position.z)};
    if (n.rotation != Quaternion(1.0f, 0.0f, 0.0f, 0.0f))
      out.rotation = {Tidy(n.rotation.x), Tidy(n.rotation.y), Tidy(n.rotation.z), Tidy(n.rotation.w)};
    if (n.scale != Vector3(1.0f)) out.scale = {Tidy(n.scale.x), Tidy(n.scale.y), Tidy(n.scale.z)};
    for (int c : n.children) {
      if (c < 0 || c >= static_cast<int>(scene.nodes.size())) {
        error = "node \"" + n.name + "\": child " + std::to_string(c) + " does not exist";
        return false;
      }
      out.children.push_back(c);
    }
    m.nodes.push_back(out);
  }
  tinygltf::Scene s;
  for (int r : scene.roots) {
    if (r < 0 || r >= static_cast<int>(scene.nodes.size())) {
      error = "root " + std::to_string(r) + " does not exist";
      return false;
    }
    s.nodes.push_back(r);
  }
  m.scenes.push_back(s);
  m.defaultScene = 0;
  // A scene without meshes adds no bytes, and glTF does not permit a buffer of length zero.
  if (m.buffers[0].data.empty()) m.buffers.clear();
  return true;
}

bool WriteBytes(const fs::path& path, const std::string& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream, so a failure that shows up only then, such as a full disk, is
  // caught by the test below.
  out.close();
  if (!out) {
    error = path.string() + ": cannot write";
    return false;
  }
  return true;
}

// For "arena.gltf" in process 42 this gives ".arena.gltf.part42". The process id keeps two
// processes that write the same target apart.
std::string AsideName(const fs::path& p) { return "." + p.filename().string() + ".part" + std::to_string(::getpid()); }
}  // namespace

// A negative parent makes the node a root. Any other value must be the index of a node added
// earlier, so parents go in before their children.
int Scene::AddNode(Node node, int parent) {
  int index = static_cast<int>(nodes.size());
  node.parent = parent;
  nodes.push_back(std::move(node));
  if (parent >= 0)
    nodes[parent].children.push_back(index);
  else
    roots.push_back(index);
  return index;
}

// Searches in index order, so the first of several nodes with the same name wins; −1 means none.
int Scene::Find(const std::string& name) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

// `out` is cleared at the start and filled step by step, so after a failure it may hold part of a
// scene and should not be used.
bool Load(const std::string& path, Scene& out, std::string& error) {
  out = Scene{};
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = path + ": missing file";
    return false;
  }
  // Canonical because Inside compares it with canonical paths. The loader keeps a pointer to this
  // object, so it must live until parsing is done.
  Sandbox box{fs::weakly_canonical(fs::path(path), ec).parent_path()};
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks(tinygltf::FsCallbacks{&SandboxExists, &SandboxExpand, &SandboxRead, &RefuseWrite, &box});
  loader.SetImageLoader(&SkipImage, nullptr);
  tinygltf::Model m;
  std::string err, warn;
  bool ok = false;
  try {
    // The extension, not the content, decides between the binary and the text reader.
    std::string ext = fs::path(path).extension().string();
    ok = (ext == ".glb" || ext == ".GLB") ? loader.LoadBinaryFromFile(&m, &err, &warn, path)
                                          : loader.LoadASCIIFromFile(&m, &err, &warn, path);
  } catch (const std::exception& e) {
    ok = false;
    err = e.what();
  }
  if (!ok) {
    error = path + ": not a readable glTF 2.0 file: " + Trim(err.empty() ? warn : err);
    return false;
  }
  // Keyed by glTF mesh index, so nodes naming the same mesh share one object, and BuildModel would
  // write it once again.
  std::map<int, MeshPtr> meshes;
  out.nodes.resize(m.nodes.size());
  // glTF lists children only; the parent of each node is gathered here, with −1 for none.
  std::vector<int> parentOf(m.nodes.size(), -1);
  for (size_t i = 0; i < m.nodes.size(); ++i) {
    const tinygltf::Node& src = m.nodes[i];
    std::string where = path + ": node " + std::to_string(i) + (src.name.empty() ? "" : " \"" + src.name + "\"");
    if (!ConvertNode(src, out.nodes[i], where, error)) return false;
    if (src.mesh >= 0) {
      if (src.mesh >= static_cast<int>(m.meshes.size())) {
        error = where + ": mesh " + std::to_string(src.mesh) + " does not exist";
        return false;
      }
      auto& slot = meshes[src.mesh];
      if (!slot) {
        std::string merr;
        slot = ConvertMesh(m, src.mesh, merr);
        if (!slot) {
          error = path + ": " + merr;
          return false;
        }
      }
      out.nodes[i].mesh = slot;
    }
    for (int c : src.children) {
      // The range tests come before parentOf[c] is read. Refusing a second parent leaves each node
      // with at most one, which the walk upwards below depends on.
      if (c < 0 || c >= static_cast<int>(m.nodes.size()) || c == static_cast<int>(i) || parentOf[c] >= 0) {
        error = where + ": child " + std::to_string(c) + " is missing or has another parent";
        return false;
      }
      parentOf[c] = static_cast<int>(i);
      out.nodes[i].children.push_back(c);
    }
  }
  for (size_t i = 0; i < m.nodes.size(); ++i) out.nodes[i].parent = parentOf[i];
  // Cycles: every node must reach a root by walking up.
  for (size_t i = 0; i < m.nodes.size(); ++i) {
    // With n nodes, a path to a root takes at most n − 1 steps. If nodes 0 and 1 are each other's
    // child, the third step exceeds 2 and the load fails.
    size_t steps = 0;
    for (int p = parentOf[i]; p >= 0; p = parentOf[p])
      if (++steps > m.nodes.size()) {
        error = path + ": node " + std::to_string(i) + " is part of a cycle";
        return false;
      }
  }
  // The file's default scene is used, else the first one. A file without scenes gives −1, and then
  // every node without a parent becomes a root.
  int sceneIndex = m.defaultScene >= 0 ? m.defaultScene : (m.scenes.empty() ? -1 : 0);
  if (sceneIndex >= static_cast<int>(m.scenes.size())) {
    error = path + ": scene " + std::to_string(sceneIndex) + " does not exist";
    return false;
  }
  if (sceneIndex >= 0) {
    for (int r : m.scenes[sceneIndex].nodes) {
      if (r < 0 || r >= static_cast<int>(m.nodes.size()) || parentOf[r] >= 0) {
        error = path + ": scene root " + std::to_string(r) + " is missing or not a root";
        return false;
      }
      out.roots.push_back(r);
    }
  } else {
    for (size_t i = 0; i < m.nodes.size(); ++i)
      if (parentOf[i] < 0) out.roots.push_back(static_cast<int>(i));
  }
  return true;
}

// `out` is assigned only on success, so a failure leaves the caller's text as it was.
bool WriteToString(const Scene& scene, std::string& out, std::string& error) {
  tinygltf::Model m;
  if (!BuildModel(scene, m, error)) return false;
  tinygltf::TinyGLTF writer;
  std::ostringstream s;
  // The flags ask for indented text rather than binary; with no file to put it in, the buffer goes
  // into the text as a data URI.
  if (!writer.WriteGltfSceneToStream(&m, s, true, false)) {
    error = "the glTF writer failed";
    return false;
  }
  out = s.str();
  return true;
}

bool Write(const std::string& path, const Scene& scene, BufferMode mode, std::string& error) {
  fs::path target(path);
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  if (mode == BufferMode::EMBEDDED) {
    std::string text;
    if (!WriteToString(scene, text, error)) {
      error = path + ": " + error;
      return false;
    }
    // Placed in the target's own folder so that the rename stays within one file system and
    // replaces the target in a single step. Other readers see the old file or the new one, not
    // half of it.
    fs::path aside = dir / AsideName(target);
    if (!WriteBytes(aside, text, error)) return false;
    fs::rename(aside, target, ec);
    if (ec) {
      fs::remove(aside, ec);
      error = path + ": cannot write";
      return false;
    }
    return true;
  }
  tinygltf::Model m;
  if (!BuildModel(scene, m, error)) {
    error = path + ": " + error;
    return false;
  }
  std::string binName = target.stem().string() + ".bin";
  // Names the file that the writer creates for the buffer: "arena.gltf" gets "arena.bin". Without
  // geometry there is no buffer and no such file.
  if (!m.buffers.empty()) m.buffers[0].uri = binName;
  // Written into a private folder beside the target, then both files are moved into place.
  fs::path stage = dir / AsideName(target);
  // Clears what an earlier attempt under the same process id may have left.
  fs::remove_all(stage, ec);
  fs::create_directories(stage, ec);
  tinygltf::TinyGLTF writer;
  bool ok = !ec && writer.WriteGltfSceneToFile(&m, (stage / target.filename()).string(), false, false, true, false);
  if (ok && !m.buffers.empty()) {
    // The .bin file moves first, so a new .gltf does not appear before the buffer it names.
    fs::rename(stage / binName, dir / binName, ec);
    ok = !ec;
  }
  if (ok) {
    fs::rename(stage / target.filename(), target, ec);
    ok = !ec;
  }
  // `ok` is settled by now, so reusing `ec` for the clean-up does not alter the result.
  fs::remove_all(stage, ec);
  if (!ok) error = path + ": cannot write";
  return ok;
}
}  // namespace GltfIO
