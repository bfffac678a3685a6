/*
 * Follows a mesh on its way to a voxel part, from the bottom up. Segment crossings decide whether
 * a point is inside, inside points on a 2-unit grid become cells, and cells become a merged mesh
 * that is stored as a part of a BaseModel. Each stage has tests of its own, and the last test runs
 * the whole chain through the command-line tool and loads the result. Shapes are placed so that
 * their faces fall between cell centres, which keeps the expected counts exact.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "arena/ArenaAssets.h"
#include "arena/MeshVoxel.h"
#include "common/EngineFixture.h"
#include "platform/assets/Assets.h"
#include "platform/scene/GameObject.h"
#include "platform/assets/GltfIO.h"

namespace fs = std::filesystem;

namespace {
class MeshVoxelTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    RegisterArenaAssetTypes();
  }
  // Builds an object with a renderer for the mesh; position and rotation are local to parent when
  // one is given. The default rotation is the identity, with w first. The renderer belongs to its
  // object, so callers remove it by destroying that object.
  MeshRenderer* Collider(const std::string& name, MeshPtr mesh, const Vector3& pos,
                         const Quaternion& rot = {1, 0, 0, 0}, Transform* parent = nullptr) {
    GameObject* obj = GameObject::Create(name, parent);
    obj->GetTransform()->SetLocalPosition(pos);
    obj->GetTransform()->SetLocalRotation(rot);
    auto* r = obj->AddComponent<MeshRenderer>();
    r->SetMesh(std::move(mesh));
    return r;
  }
};

TEST_F(MeshVoxelTest, InsideTestOnAClosedCube) {
  struct Placement {
    const char* label;
    Vector3 pos;
    Quaternion rot;
  };
  // At the origin the test segment runs straight down the cube's axis, through the diagonal edge that splits
  // its top face: an edge hit must count once.
  const Placement placements[] = {{"at the origin", Vector3(0.0f), Quaternion(1, 0, 0, 0)},
                                  {"moved and turned", Vector3(10.0f, 3.0f, -6.0f), math::Euler(20.0f, 30.0f, 0.0f)}};
  struct Point {
    Vector3 local;
    bool inside;
  };
  // The cube reaches from -2 to 2, so 1.99 and 2.01 lie just on either side of a face. The far
  // points above and below share the vertical line through the cube, where a ray may cross it
  // without ending in it.
  const Point points[] = {
      {{0, 0, 0}, true},           {{1.99f, 0, 0}, true},          {{0, -1.99f, 0}, true}, {{0, 1.99f, 0}, true},
      {{1.9f, 1.9f, -1.9f}, true}, {{-1.99f, 0.5f, 1.0f}, true},   {{2.01f, 0, 0}, false}, {{0, -2.01f, 0}, false},
      {{0, 2.01f, 0}, false},      {{0, 0, -2.01f}, false},        {{0, -50, 0}, false},   {{0, 50, 0}, false},
      {{30, 0, 0}, false},         {{2.01f, 2.01f, 2.01f}, false},
  };
  for (const Placement& pl : placements) {
    MeshRenderer* cube = Collider("Cube", Mesh::Cube(4.0f), pl.pos, pl.rot);
    for (const Point& p : points) {
      // Points are given in the cube's own space and carried into the world, so one table of
      // answers serves both placements.
      Vector3 world = cube->GetTransform()->TransformPoint(p.local);
      EXPECT_EQ(MeshVoxel::IsInside(*cube, world), p.inside)
          << pl.label << ": (" << p.local.x << ", " << p.local.y << ", " << p.local.z << ")";
    }
    DestroyImmediate(cube->GetGameObject());
  }
}

TEST_F(MeshVoxelTest, EachCastCountsFrontFacesOnly) {
  MeshRenderer* cube = Collider("Cube", Mesh::Cube(4.0f), Vector3(0.0f));
  // Cast both ways, the segment to the centre gives 1 + 0 and the one right through gives 1 + 1,
  // so the sum is odd for the end that lies inside. Going up from the centre meets the top face
  // from behind, which does not count.
  const Vector3 top(0.0f, 5000.0f, 0.0f), below(0.0f, -10.0f, 0.0f), centre(0.0f);
  EXPECT_EQ(MeshVoxel::CountCrossings(*cube, top, below), 1);  // enters through the top
  EXPECT_EQ(MeshVoxel::CountCrossings(*cube, below, top), 1);  // enters through the bottom
  EXPECT_EQ(MeshVoxel::CountCrossings(*cube, top, centre), 1);
  EXPECT_EQ(MeshVoxel::CountCrossings(*cube, centre, top), 0);

  // A cast restarts 0.001 beyond each hit: a second sheet closer than that is passed over, one farther is hit.
  for (auto [gap, hits] : {std::pair{0.0005f, 1}, std::pair{0.002f, 2}}) {
    auto sheets = Mesh::Cube(4.0f);
    // The extra sheet's vertices are appended after the cube's, so its indices start at the old
    // vertex count.
    uint32_t base = static_cast<uint32_t>(sheets->vertices.size());
    for (Vector3 c : {Vector3(-2, 0, -2), Vector3(-2, 0, 2), Vector3(2, 0, 2), Vector3(2, 0, -2)})
      sheets->vertices.push_back(c + Vector3(0.0f, 2.0f - gap, 0.0f));
    // Both triangles are wound to face up like the cube's top, so that a cast from above can count
    // them.
    sheets->indices.insert(sheets->indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    sheets->RecalculateBounds();
    MeshRenderer* r = Collider("Sheets", sheets, Vector3(0.3f, 0.0f, 0.1f));
    // The top is hit at 2 and the cast goes on from 1.999. A sheet at 1.9995 is already behind
    // that point, while one at 1.998 still lies ahead. The segment ends at the centre, so the
    // bottom face plays no part.
    EXPECT_EQ(MeshVoxel::CountCrossings(*r, top, Vector3(0.3f, 0.0f, 0.1f)), hits) << gap;
    DestroyImmediate(r->GetGameObject());
  }
}

TEST_F(MeshVoxelTest, CellsOfAFourCubeBox) {
  // An 8-unit box from -3 to 5 on every axis: cells centred at -2, 0, 2, 4.
  MeshRenderer* box = Collider("Box", Mesh::Cube(8.0f), Vector3(1.0f));
  std::vector<Vector3> cells = MeshVoxel::InsideCells(*box);
  ASSERT_EQ(cells.size(), 64u);
  std::set<std::tuple<float, float, float>> unique;
  for (const Vector3& c : cells) {
    for (int a = 0; a < 3; ++a) {
      EXPECT_GE(c[a], -2.0f);
      EXPECT_LE(c[a], 4.0f);
      EXPECT_EQ(std::fmod(c[a], 2.0f), 0.0f);
    }
    // Four possible values on each axis allow 64 different cells, so 64 distinct results mean that
    // each cell was found once.
    unique.insert({c.x, c.y, c.z});
  }
  EXPECT_EQ(unique.size(), 64u);
}

TEST_F(MeshVoxelTest, VoxelAppendsOnePartPerCollider) {
  GameObject* root = GameObject::Create("Shapes");
  MeshVoxel* voxel = root->AddComponent<MeshVoxel>();
  MeshRenderer* box = Collider("Box", Mesh::Cube(8.0f), Vector3(1.0f), {1, 0, 0, 0}, root->GetTransform());
  // Too small to hold a cell centre: reported and skipped.
  MeshRenderer* speck =
      Collider("Speck", Mesh::Cube(0.5f), Vector3(1.0f, 1.0f, 1.0f), {1, 0, 0, 0}, root->GetTransform());
  // The number beside each collider is the colour ID its part will get.
  voxel->meshes = {{box, 2}, {speck, 1}};
  voxel->baseModel = std::make_shared<BaseModel>();
  BaseModel::ModelData existing;
  // A part that is already in the model has to survive: 5 cubes here plus 64 from the box make the
  // 69 below.
  existing.Count = 5;
  voxel->baseModel->SetModelPosition({existing});

  LogCapture log;
  voxel->Voxel();
  EXPECT_TRUE(log.Contains("no cell lies inside \"Speck\"", Log::Level::Warning));
  const BaseModel& m = *voxel->baseModel;
  ASSERT_EQ(m.GetModelCount(), 2);
  EXPECT_EQ(m.GetMaxCount(), 69);
  const auto& part = *m.GetModelData(1);
  EXPECT_EQ(part.Count, 64);
  EXPECT_EQ(part.Size, Vector3(8.0f));
  EXPECT_EQ(part.Position, Vector3(1.0f, -3.0f, 1.0f)) << "the centre of the cells' bottom face";
  ASSERT_TRUE(part.Mesh);
  EXPECT_EQ(part.Mesh->name, "Box");
  EXPECT_EQ(part.Mesh->vertices.size(), 24u) << "each side of the block is one merged quad";
  EXPECT_EQ(part.Mesh->indices.size(), 36u);
  // The mesh is stored relative to Position, the centre of the bottom face, so an 8-unit block has
  // its own centre at height 4.
  EXPECT_EQ(part.Mesh->GetBounds().center, Vector3(0.0f, 4.0f, 0.0f));
  EXPECT_EQ(part.Mesh->GetBounds().size, Vector3(8.0f));
  std::vector<ColorGroupPtr> palettes = AuthoringPalettes();
  // The new part holds one reference per authoring palette, in the same order, and each carries
  // the colour ID given for the box.
  ASSERT_EQ(part.ColorRefs.size(), palettes.size());
  for (size_t i = 0; i < palettes.size(); ++i) {
    EXPECT_EQ(part.ColorRefs[i].Ref, palettes[i]);
    EXPECT_EQ(part.ColorRefs[i].ColorID, 2);
  }
}

TEST_F(MeshVoxelTest, CellMeshesAreClosedAndMerged) {
  struct Case {
    const char* label;
    std::vector<std::array<int, 3>> cells;
    // Quads after merging; 0 leaves the number unchecked. The ell needs 10: its six outer edges
    // give one quad each, and its front and back split into two rectangles each.
    size_t quads;
  };
  const Case cases[] = {
      {"one", {{0, 0, 0}}, 6},
      {"pair", {{0, 0, 0}, {1, 0, 0}}, 6},
      {"ell", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 10},
      {"ring with a hole", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {2, 0, 1}, {0, 0, 2}, {1, 0, 2}, {2, 0, 2}}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Vector3> centres;
    std::set<std::array<int, 3>> filled(c.cells.begin(), c.cells.end());
    // Cell (x, y, z) is centred at (2x, 2y + 1, 2z), so layer 0 rests on the plane y = 0.
    for (auto& i : c.cells) centres.push_back(Vector3(i[0] * 2.0f, i[1] * 2.0f + 1.0f, i[2] * 2.0f));
    MeshPtr mesh = MeshVoxel::CellsToMesh(centres, 2.0f, Vector3(0.0f), c.label);
    if (c.quads) { EXPECT_EQ(mesh->indices.size(), c.quads * 6) << c.label; }
    EXPECT_EQ(mesh->normals.size(), mesh->vertices.size());
    MeshRenderer* r = Collider(c.label, mesh, Vector3(0.0f));
    // The scan reaches at least one cell past the shapes on each side. A missing or wrongly merged
    // face would turn some cell's answer around, and the ring's middle cell (1, 0, 1) must read as
    // outside.
    for (int x = -1; x <= 3; ++x)
      for (int y = -1; y <= 2; ++y)
        for (int z = -1; z <= 3; ++z) {
          Vector3 p(x * 2.0f, y * 2.0f + 1.0f, z * 2.0f);
          EXPECT_EQ(MeshVoxel::IsInside(*r, p), filled.count({x, y, z}) == 1) << c.label << " " << x << y << z;
        }
    DestroyImmediate(r->GetGameObject());
  }
}

TEST_F(MeshVoxelTest, LabelsDoNotNeedAModel) {
  GameObject* root = GameObject::Create("Shapes");
  MeshVoxel* voxel = root->AddComponent<MeshVoxel>();
  voxel->Voxel();  // no model: nothing to do
  // An entry without a collider must be tolerated both when drawing labels and when voxelising.
  voxel->meshes = {{nullptr, 0}};
  voxel->DrawGizmos();
  voxel->baseModel = std::make_shared<BaseModel>();
  // Starts after the earlier calls, so the single warning counted below comes from the second
  // Voxel().
  LogCapture log;
  voxel->Voxel();
  EXPECT_EQ(voxel->baseModel->GetModelCount(), 0);
  EXPECT_EQ(log.Count(Log::Level::Warning), 1);
}

TEST(MeshVoxelToolTest, VoxelCommandWritesTheCellsAsAPart) {
  const std::string tool = std::string(WOBBLE_BINARY_DIR) + "/wobble_author";
  ASSERT_TRUE(fs::exists(tool)) << "build the wobble_author target";
  char pattern[] = "/tmp/wobble-voxel-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const std::string dir = pattern, assets = dir + "/assets";
  fs::create_directories(assets + "/Color");
  // The tool works on a copy of the palettes, so its output goes to the temporary folder and not
  // into the source assets.
  for (auto& e : fs::directory_iterator(fs::path(WOBBLE_SOURCE_ASSETS) / "Color"))
    fs::copy_file(e.path(), fs::path(assets) / "Color" / e.path().filename());
  // A 6-unit box whose faces lie between the cell centres: 3 x 3 x 3 cells.
  GltfIO::Scene s;
  GltfIO::Node hull;
  hull.name = "Hull";
  // The box spans -3 to 3 across and 1 to 7 in height, so the even cell centres inside are -2, 0,
  // 2 and 2, 4, 6.
  hull.position = Vector3(0.0f, 4.0f, 0.0f);
  hull.mesh = Mesh::Cube(6.0f);
  s.AddNode(hull);
  std::string error;
  ASSERT_TRUE(GltfIO::Write(dir + "/hull.gltf", s, GltfIO::BufferMode::EMBEDDED, error)) << error;

  const std::string out = dir + "/out.txt";
  int raw = std::system((tool + " voxel --assets " + assets + " --id 40 --name Crate --color Hull=3 " + dir +
                         "/hull.gltf > " + out + " 2>&1")
                            .c_str());
  // The output is read before the exit status is checked, so that a failure can show what the tool
  // printed.
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << text.str();
  EXPECT_NE(text.str().find("1 parts, 27 cubes"), std::string::npos) << text.str();

  Assets::SetRoot(assets);
  RegisterArenaAssetTypes();
  {
    // This inner scope releases the loaded models before the assets are unloaded.
    LogCapture log;
    std::vector<BaseModelPtr> models = LoadBaseModels();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(log.Count(Log::Level::Error), 0);
    const auto& part = *models[0]->GetModelData(0);
    EXPECT_EQ(part.Count, 27);
    EXPECT_EQ(part.Size, Vector3(6.0f));
    for (const auto& ref : part.ColorRefs) EXPECT_EQ(ref.ColorID, 3);
  }
  // There is no fixture here to clean up, so the test drops the shared assets itself before their
  // folder goes.
  Assets::UnloadAll();
  fs::remove_all(dir);
}
}  // namespace
