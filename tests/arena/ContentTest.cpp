/*
 * Holds the committed palettes, models and icons to the rules the game content has to meet, and
 * checks that the content generator still reproduces them. The fixture points the asset system at
 * the source tree, and its tests load everything through the same loaders and compare the number
 * of results with the number of files, so a file that was left out shows up. The generator test
 * needs no engine: it runs the built tool into a temporary folder and compares bytes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "arena/ArenaAssets.h"
#include "arena/MeshVoxel.h"
#include "common/EngineFixture.h"
#include "platform/assets/Assets.h"
#include "platform/assets/ImageIO.h"
#include "platform/scene/GameObject.h"

namespace fs = std::filesystem;

// The committed content of assets/Color and assets/Base.
namespace {
class ContentTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    RegisterArenaAssetTypes();
  }
  // Straight-line distance between the red, green and blue values, with alpha dropped. Black to
  // white is about 1.73; a difference of 0.1 in all three channels is about 0.17, just over the
  // limit used for cube colours.
  static float Distance(const Color& a, const Color& b) { return glm::length(Vector3(a) - Vector3(b)); }
};

TEST_F(ContentTest, PalettesAreCompleteAndReadable) {
  LogCapture log;
  std::vector<ColorGroupPtr> palettes = LoadColorGroups();
  EXPECT_EQ(log.Count(Log::Level::Error) + log.Count(Log::Level::Warning), 0);
  ASSERT_GE(palettes.size(), 4u);
  // The loader leaves out bad files, so a full set is proved by counting the .json files on disk
  // and comparing.
  int files = 0;
  for (auto& e : fs::directory_iterator(fs::path(WOBBLE_SOURCE_ASSETS) / "Color"))
    files += e.path().extension() == ".json";
  EXPECT_EQ(static_cast<int>(palettes.size()), files) << "every palette file is valid";
  std::set<std::string> names;
  for (auto& p : palettes) names.insert(p->name);
  for (const char* needed : {"RGB", "Color02", "Color03"}) EXPECT_TRUE(names.count(needed)) << needed;

  for (const ColorGroupPtr& p : palettes) {
    // A fatal check, because the lines below dereference both materials.
    ASSERT_TRUE(p->WallMaterial() && p->GroundMaterial()) << p->name;
    ASSERT_GE(p->GetCubeMaterialCount(), 3) << p->name;
    const Color ground = p->GroundMaterial()->GetColor("_BaseColor");
    EXPECT_GT(Distance(ground, p->WallMaterial()->GetColor("_BaseColor")), 0.4f) << p->name << ": walls stand out";
    for (int i = 0; i < p->GetCubeMaterialCount(); ++i) {
      const Material& m = *p->GetCubeMaterial(i);
      // Looks in the material's own colour table, so the distances below compare entries that are
      // really there.
      ASSERT_TRUE(m.Colors().count("_BaseColor")) << p->name << " " << i;
      // With j below i each pair is compared once: four cubes give six comparisons.
      for (int j = 0; j < i; ++j)
        EXPECT_GT(Distance(m.MainColor(), p->GetCubeMaterial(j)->MainColor()), 0.15f)
            << p->name << ": cube colours " << j << " and " << i << " look alike";
    }
  }
}

TEST_F(ContentTest, ModelsAreCompleteValidAndBuiltBottomUp) {
  LogCapture log;
  std::vector<ColorGroupPtr> palettes = LoadColorGroups();
  std::vector<BaseModelPtr> models = LoadBaseModels();
  EXPECT_EQ(log.Count(Log::Level::Error) + log.Count(Log::Level::Warning), 0);
  int files = 0;
  for (auto& e : fs::directory_iterator(fs::path(WOBBLE_SOURCE_ASSETS) / "Base"))
    files += e.path().extension() == ".json";
  EXPECT_EQ(static_cast<int>(models.size()), files) << "every model file is valid";

  std::vector<int> ids;
  for (auto& m : models) ids.push_back(m->GetID());
  std::sort(ids.begin(), ids.end());
  ASSERT_GE(ids.size(), 8u);
  // After sorting, position i must hold i + 1. This catches gaps and duplicates alike: 1, 2, 2, 4
  // fails at the third entry.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<int>(i) + 1) << "ids from 1 without gaps";

  for (const BaseModelPtr& m : models) {
    SCOPED_TRACE(m->name);
    EXPECT_GE(m->GetModelCount(), 2);
    int sum = 0;
    // Starts far below any real part, so the first part passes the order check.
    float lastBottom = -1e9f;
    for (int i = 0; i < m->GetModelCount(); ++i) {
      const BaseModel::ModelData& part = *m->GetModelData(i);
      SCOPED_TRACE("part " + std::to_string(i));
      sum += part.Count;
      EXPECT_GT(part.Count, 0);
      ASSERT_TRUE(part.Mesh);
      ASSERT_FALSE(part.Mesh->indices.empty());
      EXPECT_GT(part.Size.x * part.Size.y * part.Size.z, 0.0f);
      // Part meshes are relative to Position, so the lowest point in the model is the sum of the
      // two heights.
      float bottom = part.Position.y + part.Mesh->GetBounds().Min().y;
      EXPECT_GE(bottom, lastBottom) << "a part starts below the one before it";
      lastBottom = bottom;
      for (const ColorGroupPtr& p : palettes) {
        MaterialPtr mat = part.GetColorMaterial(p.get());
        EXPECT_TRUE(mat) << "no colour in palette " << p->name;
      }
      // The part's mesh is exactly its Count cubes: count the 2-unit cells inside it.
      GameObject* obj = GameObject::Create("Probe");
      // The probe stands at the part's own position, so the mesh is sampled where it sits in the
      // model.
      obj->GetTransform()->SetLocalPosition(part.Position);
      auto* r = obj->AddComponent<MeshRenderer>();
      r->SetMesh(part.Mesh);
      Bounds box = r->WorldBounds();
      int inside = 0;
      // Samples start one unit inside the box and step by two, which hits cell centres: a side
      // from 0 to 8 is sampled at 1, 3, 5 and 7. Each sample inside the mesh adds one.
      for (float x = box.Min().x + 1.0f; x < box.Max().x; x += 2.0f)
        for (float y = box.Min().y + 1.0f; y < box.Max().y; y += 2.0f)
          for (float z = box.Min().z + 1.0f; z < box.Max().z; z += 2.0f) inside += MeshVoxel::IsInside(*r, {x, y, z});
      EXPECT_EQ(inside, part.Count);
      DestroyImmediate(obj);
    }
    EXPECT_EQ(m->GetMaxCount(), sum);
    EXPECT_GE(sum, 30);
    EXPECT_LE(sum, 200);

    ImageIO::Image icon;
    std::string error;
    ASSERT_TRUE(ImageIO::ReadPng((fs::path(WOBBLE_SOURCE_ASSETS) / m->GetIcon()).string(), icon, error)) << error;
    EXPECT_EQ(icon.width, icon.height);
    EXPECT_GE(icon.width, 32);
    int opaque = 0;
    // Index 3 is the alpha channel; a pixel counts when it is fully opaque.
    for (int y = 0; y < icon.height; ++y)
      for (int x = 0; x < icon.width; ++x) opaque += icon.At(x, y)[3] == 255;
    // For a 32 x 32 icon, 1024 / 5 is 204 in whole numbers, so at least 205 opaque pixels are
    // needed.
    EXPECT_GT(opaque, icon.width * icon.height / 5) << "the model fills its icon";
    EXPECT_EQ(icon.At(0, 0)[3], 0) << "on a transparent background";
  }
}

// The committed files are what the committed generator writes, byte for byte.
TEST(ContentGeneratorTest, RegeneratesTheCommittedFiles) {
  const std::string tool = std::string(WOBBLE_BINARY_DIR) + "/gen_content";
  ASSERT_TRUE(fs::exists(tool)) << "build the gen_content target";
  char pattern[] = "/tmp/wobble-content-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path out = pattern;
  // std::system returns a wait status rather than an exit code, hence the two macros below; a tool
  // killed by a signal fails as well.
  int raw = std::system((tool + " --out " + out.string() + " > /dev/null 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  // Binary mode keeps line endings and image bytes untouched for the comparison.
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  int compared = 0;
  // The walk goes over the generated tree and looks up each file's twin at the same relative path
  // in the committed assets.
  for (auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    fs::path rel = fs::relative(e.path(), out);
    fs::path committed = fs::path(WOBBLE_SOURCE_ASSETS) / rel;
    ASSERT_TRUE(fs::exists(committed)) << rel << " is generated but not committed";
    // Comparing inside EXPECT_TRUE keeps whole file contents, some of them binary, out of the
    // failure message.
    EXPECT_TRUE(read(e.path()) == read(committed)) << rel << " differs from the generator's output";
    ++compared;
  }
  // At least 28 files must have been compared, so a tool that succeeds without writing anything
  // does not pass.
  EXPECT_GE(compared, 4 + 8 * 3);
  fs::remove_all(out);
}
}  // namespace
