/*
 * Checks palettes first in memory and then through JSON files on disk. The in-memory tests build a
 * ColorGroup by hand and look at its indexed and random access to cube materials. The asset tests
 * work in a temporary root of their own, where files are written after SetUp has made the folder
 * and before the load under test. What they compare is the loaded content, the logged errors and
 * the order of the results.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "arena/ArenaAssets.h"
#include "arena/ColorGroup.h"
#include "common/EngineFixture.h"
#include "platform/assets/Assets.h"

namespace fs = std::filesystem;

namespace {
// Cube i gets a red channel of i / 10, so cube 4 has red 0.4 and the materials differ in colour as
// well as in pointer.
ColorGroup Palette(int cubes) {
  ColorGroup g;
  g.name = "Test";
  g.wallMaterial = std::make_shared<Material>("Wall");
  g.groundMaterial = std::make_shared<Material>("Ground");
  for (int i = 0; i < cubes; ++i) {
    auto m = std::make_shared<Material>("Cube " + std::to_string(i));
    m->SetMainColor(Color(i / 10.0f, 0.0f, 0.0f, 1.0f));
    g.cubeMaterials.push_back(m);
  }
  return g;
}

using ColorGroupTest = EngineTest;

TEST_F(ColorGroupTest, PropertiesAreTheFields) {
  ColorGroup g = Palette(3);
  EXPECT_EQ(g.WallMaterial(), g.wallMaterial);
  EXPECT_EQ(g.GroundMaterial(), g.groundMaterial);
  EXPECT_EQ(g.GetCubeMaterialCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g.GetCubeMaterial(i), g.cubeMaterials[i]);
}

TEST_F(ColorGroupTest, CubeMaterialOutsideTheListIsAnError) {
  ColorGroup g = Palette(3);
  // The indices are one below the list, one past its end and far beyond it. Each gets a fresh
  // capture, so an earlier message cannot satisfy a later check.
  for (int index : {-1, 3, 100}) {
    LogCapture log;
    EXPECT_EQ(g.GetCubeMaterial(index), nullptr) << index;
    EXPECT_TRUE(log.Contains("cube material " + std::to_string(index), Log::Level::Error)) << index;
  }
  ColorGroup empty = Palette(0);
  LogCapture log;
  EXPECT_EQ(empty.CubeMaterial(), nullptr);
  EXPECT_EQ(log.Count(Log::Level::Error), 1);
}

TEST_F(ColorGroupTest, CubeMaterialDrawsUniformlyOnEveryRead) {
  ColorGroup g = Palette(4);
  std::map<Material*, int> hits;
  const int draws = 8000;
  // Counts are keyed by raw pointer, which stays valid because g holds the materials for the whole
  // test.
  for (int i = 0; i < draws; ++i) ++hits[g.CubeMaterial().get()];
  ASSERT_EQ(hits.size(), 4u);
  // Chi-square with 3 degrees of freedom; 16.27 is its 0.1 % tail.
  double chi2 = 0.0;
  for (auto& m : g.cubeMaterials) {
    // 2000 draws are expected per material. Counts of 2050, 1950, 2000 and 2000 give 1.25 + 1.25 =
    // 2.5 and pass; a shift of 128 between two materials gives about 16.4 and fails.
    double expected = draws / 4.0, d = hits[m.get()] - expected;
    chi2 += d * d / expected;
  }
  EXPECT_LT(chi2, 16.27);
  // Drawn anew each time: consecutive reads are not stuck on one material.
  int changes = 0;
  // With four equally likely materials about 75 of the 100 reads differ from the one before, so
  // the limit of 50 leaves wide room for chance.
  MaterialPtr last = g.CubeMaterial();
  for (int i = 0; i < 100; ++i) {
    MaterialPtr now = g.CubeMaterial();
    changes += now != last;
    last = now;
  }
  EXPECT_GT(changes, 50);
}

// Palette files in a temporary asset root.
class ColorGroupAssetTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/wobble-color-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    root = pattern;
    fs::create_directories(fs::path(root) / "Color");
    Assets::SetRoot(root);
    RegisterArenaAssetTypes();
  }
  void TearDown() override {
    EngineTest::TearDown();
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown.
    fs::remove_all(root, ec);
  }
  // Writes the text unchecked, so malformed JSON can be stored too. The temporary stream closes at
  // the end of the statement, which puts the whole file on disk before a loader opens it.
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(fs::path(root) / "Color" / (name + ".json")) << text;
  }
  void PutPalette(const std::string& name, int cubes) {
    std::string error;
    ASSERT_TRUE(ArenaAssets::WriteColorGroup(Palette(cubes), root, name, error)) << error;
  }
  std::string root;
};

TEST_F(ColorGroupAssetTest, FileRoundTrip) {
  PutPalette("Warm", 5);
  auto g = Assets::Load<ColorGroup>("Color/Warm");
  ASSERT_TRUE(g);
  // Palette() names its group "Test", so the loaded name comes from the file.
  EXPECT_EQ(g->name, "Warm");
  EXPECT_EQ(g->wallMaterial->Name(), "Wall");
  ASSERT_EQ(g->GetCubeMaterialCount(), 5);
  EXPECT_NEAR(g->GetCubeMaterial(4)->MainColor().x, 0.4f, 1.0f / 255.0f);
  // The two groups carry different names, so equal text also shows that the name is not part of
  // the JSON.
  EXPECT_EQ(ArenaAssets::ColorGroupToJson(*g).dump(), ArenaAssets::ColorGroupToJson(Palette(5)).dump());
}

TEST_F(ColorGroupAssetTest, BadPalettesAreReportedByFieldAndLeftOut) {
  const std::string cube = R"({"colors": {"_BaseColor": "#FF0000"}})";
  const std::string cubes3 = "[" + cube + "," + cube + "," + cube + "]";
  // An error line must hold both the asset path of the file and the text in mentions.
  struct Case {
    const char* name;
    std::string text;
    const char* mentions;
  };
  const Case cases[] = {
      {"NoWall", R"({"groundMaterial": {}, "cubeMaterials": )" + cubes3 + "}", "wallMaterial: missing"},
      {"NoGround", R"({"wallMaterial": {}, "cubeMaterials": )" + cubes3 + "}", "groundMaterial: missing"},
      {"NoCubes", R"({"wallMaterial": {}, "groundMaterial": {}})", "cubeMaterials"},
      {"BadColour",
       R"({"wallMaterial": {}, "groundMaterial": {}, "cubeMaterials": [{}, {}, {"colors": {"_BaseColor": "#12"}}]})",
       "cubeMaterials[2].colors._BaseColor"},
      {"Extra", R"({"wallMaterial": {}, "groundMaterial": {}, "cubeMaterials": [], "floor": 1})", "floor"},
      {"Broken", "{ not json", "not valid JSON"},
  };
  for (const Case& c : cases) Put(c.name, c.text);
  // This file is well formed but one cube material short, so it takes a different path to
  // rejection than the cases above.
  PutPalette("TwoCubes", 2);
  PutPalette("Good", 3);

  LogCapture log;
  std::vector<ColorGroupPtr> valid = LoadColorGroups();
  ASSERT_EQ(valid.size(), 1u);
  EXPECT_EQ(valid[0]->name, "Good");
  for (const Case& c : cases) {
    bool named = false;
    for (auto& [level, line] : log.lines)
      named = named || (level == Log::Level::Error && line.find(std::string("Color/") + c.name) != std::string::npos &&
                        line.find(c.mentions) != std::string::npos);
    EXPECT_TRUE(named) << c.name;
  }
  EXPECT_TRUE(
      log.Contains("Palette \"Color/TwoCubes\": 2 cube materials, at least 3 are needed; left out", Log::Level::Error));

  // A second load reports the short palette no more (it is the same loaded asset).
  LogCapture again;
  LoadColorGroups();
  EXPECT_FALSE(again.Contains("TwoCubes", Log::Level::Error));
}

TEST_F(ColorGroupAssetTest, AuthoringPalettesComeInTheirFixedOrderFirst) {
  // Written out of order on purpose: RGB, Color02 and Color03 must move to the front, with Autumn
  // and Zest after them.
  for (const char* name : {"Autumn", "Color03", "RGB", "Color02", "Zest"}) PutPalette(name, 3);
  std::vector<std::string> names;
  for (auto& g : AuthoringPalettes()) names.push_back(g->name);
  EXPECT_EQ(names, (std::vector<std::string>{"RGB", "Color02", "Color03", "Autumn", "Zest"}));
}
}  // namespace
