/*
 * Checks that scenes survive being written as glTF and loaded again, with the buffer embedded or
 * in a separate .bin file. Sample builds one small tree that most tests start from, and
 * ExpectSameScene compares the loaded tree with it node by node. Other tests edit the written JSON
 * before loading, to reach inputs the writer would not produce, and expect an error that names the
 * file. Each test works in its own temporary folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/assets/GltfIO.h"

namespace fs = std::filesystem;

namespace {
class GltfIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wobble-gltf-XXXXXX";
    // The call fills in the X characters of the array, and the resulting name is kept in dir for
    // TearDown to delete.
    ASSERT_TRUE(::mkdtemp(pattern));
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return (fs::path(dir) / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Save(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // A root with two parts that share one mesh, and a third with its own mesh.
  static GltfIO::Scene Sample() {
    GltfIO::Scene s;
    auto cube = Mesh::Cube(2.0f);
    cube->name = "Block";
    auto plane = Mesh::Plane(4.0f, 2.0f);
    plane->name = "Slab";
    GltfIO::Node root;
    root.name = "Model";
    root.scale = Vector3(2.0f);
    // Nodes are numbered in the order they are added: Model 0, Left 1, Right 2, Floor 3. The tests
    // below rely on these numbers, and on Block being mesh 0 in the file.
    int r = s.AddNode(root);
    GltfIO::Node a;
    a.name = "Left";
    // These values are exact in binary floating point, so they can be compared without a tolerance
    // and 0.5 prints as plain 0.5.
    a.position = Vector3(-3.0f, 0.5f, 0.25f);
    a.mesh = cube;
    s.AddNode(a, r);
    GltfIO::Node b;
    b.name = "Right";
    b.position = Vector3(3.0f, 0.0f, 0.0f);
    b.rotation = math::Euler(0.0f, 90.0f, 0.0f);
    b.mesh = cube;
    s.AddNode(b, r);
    GltfIO::Node c;
    c.name = "Floor";
    c.mesh = plane;
    s.AddNode(c, r);
    return s;
  }

  static void ExpectSameMesh(const Mesh& a, const Mesh& b) {
    EXPECT_EQ(a.name, b.name);
    // The vectors are compared exactly: writing and loading may not round a coordinate or reorder
    // a vertex.
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.GetBounds().size, b.GetBounds().size);
  }

  static void ExpectSameScene(const GltfIO::Scene& want, const GltfIO::Scene& got) {
    // The loop below indexes both lists by the same number, so it may run only when the sizes
    // agree.
    ASSERT_EQ(got.nodes.size(), want.nodes.size());
    EXPECT_EQ(got.roots, want.roots);
    for (size_t i = 0; i < want.nodes.size(); ++i) {
      const auto &w = want.nodes[i], &g = got.nodes[i];
      EXPECT_EQ(g.name, w.name);
      EXPECT_EQ(g.parent, w.parent);
      EXPECT_EQ(g.children, w.children);
      EXPECT_EQ(g.position, w.position);
      // The dot product of two equal unit quaternions is 1, and the tolerance absorbs rounding. A
      // negated quaternion gives -1 and fails here, although it describes the same rotation.
      EXPECT_NEAR(glm::dot(g.rotation, w.rotation), 1.0f, 1e-6f);
      EXPECT_EQ(g.scale, w.scale);
      // Both sides must have a mesh or both lack one before either pointer is followed.
      ASSERT_EQ(static_cast<bool>(g.mesh), static_cast<bool>(w.mesh));
      if (w.mesh) ExpectSameMesh(*w.mesh, *g.mesh);
    }
  }

  std::string dir;
};

TEST_F(GltfIOTest, RoundTripInBothBufferModes) {
  GltfIO::Scene want = Sample();
  // The embedded mode has to run first, because the check for split.bin expects no such file until
  // the second pass writes it.
  for (auto mode : {GltfIO::BufferMode::EMBEDDED, GltfIO::BufferMode::BIN_FILE}) {
    std::string path = Path(mode == GltfIO::BufferMode::EMBEDDED ? "embedded.gltf" : "split.gltf");
    std::string error;
    ASSERT_TRUE(GltfIO::Write(path, want, mode, error)) << error;
    EXPECT_EQ(fs::exists(Path("split.bin")), mode == GltfIO::BufferMode::BIN_FILE);
    GltfIO::Scene got;
    ASSERT_TRUE(GltfIO::Load(path, got, error)) << error;
    ExpectSameScene(want, got);
    // Left and Right must hold the same Mesh object after loading, not two equal copies.
    EXPECT_EQ(got.nodes[1].mesh, got.nodes[2].mesh) << "nodes naming one glTF mesh share it";
  }
  // Nothing left beside the files: no staging folders, no partial files.
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string()[0] != '.';
  // The three are embedded.gltf, split.gltf and split.bin. Names starting with a dot are left out
  // of this count and rejected by the next loop.
  EXPECT_EQ(entries, 3);
  for (auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(GltfIOTest, SameSceneSameBytes) {
  std::string a, b, error;
  // Each call to Sample allocates new meshes, so equal bytes also show that the output does not
  // depend on pointer values.
  ASSERT_TRUE(GltfIO::WriteToString(Sample(), a, error)) << error;
  ASSERT_TRUE(GltfIO::WriteToString(Sample(), b, error)) << error;
  EXPECT_EQ(a, b);
  nlohmann::json doc = nlohmann::json::parse(a);
  EXPECT_EQ(doc["asset"]["version"], "2.0");
  EXPECT_EQ(doc["meshes"].size(), 2u) << "a mesh shared by two nodes is written once";
  // Node 1 is Left, whose height is 0.5. Comparing the printed text catches a number written with
  // needless digits, which a numeric comparison would let through.
  EXPECT_EQ(doc["nodes"][1]["translation"][1].dump(), "0.5");
}

TEST_F(GltfIOTest, LargeMeshesGetThirtyTwoBitIndices) {
  auto big = std::make_shared<Mesh>();
  big->name = "Big";
  // A 16-bit index ends at 65535, so 70002 vertices force the wider type. They form a grid 300
  // wide: vertex 70001 lies at (101, 233).
  for (uint32_t i = 0; i < 70002; ++i) big->vertices.push_back(Vector3(float(i % 300), float(i / 300), 0.0f));
  for (uint32_t i = 0; i + 2 < 70002; i += 3) big->indices.insert(big->indices.end(), {i, i + 1, i + 2});
  // One more triangle joins the highest index to the lowest. Cut to 16 bits, 70001 would turn into
  // 4465 and the comparison below would fail.
  big->indices.insert(big->indices.end(), {70001, 0, 1});
  // The vertices were filled in by hand, so the bounds have to be worked out before the mesh is
  // used. The normals stay empty on purpose.
  big->RecalculateBounds();
  GltfIO::Scene s;
  GltfIO::Node n;
  n.name = "Big";
  n.mesh = big;
  s.AddNode(n);
  std::string error;
  ASSERT_TRUE(GltfIO::Write(Path("big.gltf"), s, GltfIO::BufferMode::BIN_FILE, error)) << error;
  GltfIO::Scene got;
  ASSERT_TRUE(GltfIO::Load(Path("big.gltf"), got, error)) << error;
  EXPECT_EQ(got.nodes[0].mesh->indices, big->indices);
  EXPECT_EQ(got.nodes[0].mesh->normals.size(), big->vertices.size()) << "missing normals are computed";
}

TEST_F(GltfIOTest, ReadsMatricesAndComputesMissingNormals) {
  std::string text, error;
  ASSERT_TRUE(GltfIO::WriteToString(Sample(), text, error)) << error;
  nlohmann::json doc = nlohmann::json::parse(text);
  // Node 1 by matrix: scale 2, then a move to (1, 2, 3); column-major.
  doc["nodes"][1].erase("translation");
  doc["nodes"][1]["matrix"] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  // Without this attribute the loader has to derive the normals from the triangles.
  for (auto& prim : doc["meshes"][0]["primitives"]) prim["attributes"].erase("NORMAL");
  Save(Path("m.gltf"), doc.dump());
  GltfIO::Scene got;
  ASSERT_TRUE(GltfIO::Load(Path("m.gltf"), got, error)) << error;
  EXPECT_EQ(got.nodes[1].position, Vector3(1, 2, 3));
  EXPECT_EQ(got.nodes[1].scale, Vector3(2.0f));
  const Mesh& cube = *got.nodes[1].mesh;
  // Guards the loop below, which indexes the normals up to their own count.
  ASSERT_EQ(cube.normals.size(), cube.vertices.size());
  // The cube's corners are shared by no face here, so the computed normals are the faces' own.
  for (size_t i = 0; i < cube.normals.size(); ++i) EXPECT_EQ(cube.normals[i], Sample().nodes[1].mesh->normals[i]);
}

TEST_F(GltfIOTest, BadFilesAreRefusedWithTheirName) {
  std::string text, error;
  ASSERT_TRUE(GltfIO::WriteToString(Sample(), text, error)) << error;
  const nlohmann::json good = nlohmann::json::parse(text);
  struct Case {
    const char* label;
    std::function<void(nlohmann::json&)> edit;
    const char* mentions;
  };
  // Each case makes a single change to a valid document, so the error can be traced to that
  // change. For example, 35 indices are no multiple of 3, and node 1 becomes a child of node 2
  // while it is still a child of the root.
  const Case cases[] = {
      {"lines", [](nlohmann::json& d) { d["meshes"][0]["primitives"][0]["mode"] = 1; }, "not triangles"},
      {"no position", [](nlohmann::json& d) { d["meshes"][0]["primitives"][0]["attributes"].erase("POSITION"); },
       "POSITION"},
      {"index past vertices",
       [](nlohmann::json& d) {
         d["accessors"][2]["byteOffset"] = 0;
         d["bufferViews"][2]["byteOffset"] = 0;  // indices now read the float positions
       },
       "index"},
      {"accessor past its buffer", [](nlohmann::json& d) { d["accessors"][0]["count"] = 100000; }, "past the end"},
      // 12 bytes a position times 2^62 wraps around to 0: the size must not be worked out by a product.
      {"accessor size that wraps around",
       [](nlohmann::json& d) { d["accessors"][0]["count"] = (uint64_t{1} << 62) + 1; }, "accessor 0 reaches past"},
      {"index accessor size that wraps around",
       [](nlohmann::json& d) {
         d["accessors"][2]["componentType"] = 5125;  // 4-byte indices
         // At 4 bytes each, 2^62 + 1 indices come to 2^64 + 4 bytes, which wraps to 4 in 64 bits
         // and would seem to fit the buffer.
         d["accessors"][2]["count"] = (uint64_t{1} << 62) + 1;
       },
       "accessor 2 reaches past"},
      {"buffer outside the folder", [](nlohmann::json& d) { d["buffers"][0]["uri"] = "../outside.bin"; }, "outside"},
      {"whole-triangle count", [](nlohmann::json& d) { d["accessors"][2]["count"] = 35; }, "whole triangles"},
      {"child twice", [](nlohmann::json& d) { d["nodes"][2]["children"] = {1}; }, "another parent"},
      {"no version", [](nlohmann::json& d) { d.erase("asset"); }, "glTF"},
  };
  // The outside buffer really exists, so the load must be refused for where the file is and not
  // because it is missing. It lies beside the temporary folder, so TearDown does not reach it and
  // the test removes it itself.
  Save((fs::path(dir).parent_path() / "outside.bin").string(), std::string(4096, '\0'));
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the edits from adding up.
    nlohmann::json doc = good;
    c.edit(doc);
    std::string path = Path(std::string(c.label) + ".gltf");
    Save(path, doc.dump());
    GltfIO::Scene got;
    std::string err;
    // A failed expectation lets the loop go on, so the remaining cases still run and the outside
    // file is still removed.
    EXPECT_FALSE(GltfIO::Load(path, got, err)) << c.label;
    EXPECT_NE(err.find(path), std::string::npos) << c.label << ": " << err;
    EXPECT_NE(err.find(c.mentions), std::string::npos) << c.label << ": " << err;
  }
  std::error_code ec;
  fs::remove(fs::path(dir).parent_path() / "outside.bin", ec);

  GltfIO::Scene got;
  std::string err;
  Save(Path("garbage.gltf"), "{ this is not json");
  EXPECT_FALSE(GltfIO::Load(Path("garbage.gltf"), got, err));
  EXPECT_NE(err.find("garbage.gltf"), std::string::npos) << err;
  EXPECT_FALSE(GltfIO::Load(Path("missing.gltf"), got, err));
  EXPECT_NE(err.find("missing.gltf: missing file"), std::string::npos) << err;
}

TEST_F(GltfIOTest, EmptyMeshesAreNotWritten) {
  GltfIO::Scene s;
  GltfIO::Node n;
  n.name = "Nothing";
  n.mesh = std::make_shared<Mesh>();
  s.AddNode(n);
  std::string error;
  EXPECT_FALSE(GltfIO::Write(Path("empty.gltf"), s, GltfIO::BufferMode::EMBEDDED, error));
  EXPECT_NE(error.find("is empty"), std::string::npos) << error;
  // A refused scene must not leave even a partial file behind.
  EXPECT_FALSE(fs::exists(Path("empty.gltf")));
}
}  // namespace
