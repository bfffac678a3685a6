/*
 * Tests a stored model from three sides: colour lookup and counts on objects built in memory,
 * reading and writing its JSON files, and the check for ids used twice. The file tests write
 * palettes, one glTF mesh and model documents into a temporary root, then load them one by one
 * through Assets::Load or together through LoadBaseModels. Rejected files are recognised by their
 * log lines, so a LogCapture has to exist before the load it watches. Palettes are compared by
 * pointer, which works because loading the same path again returns the same asset.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "arena/ArenaAssets.h"
#include "arena/BaseModel.h"
#include "common/EngineFixture.h"
#include "platform/assets/Assets.h"
#include "platform/assets/GltfIO.h"

namespace fs = std::filesystem;

namespace {
// Builds a palette in memory with the given number of cube materials, so valid colour ids run from
// 0 to cubes - 1. The red value rises by 0.1 per cube, which keeps the materials distinct.
ColorGroupPtr Palette(const std::string& name, int cubes) {
  auto g = std::make_shared<ColorGroup>();
  g->name = name;
  g->wallMaterial = std::make_shared<Material>("Wall");
  g->groundMaterial = std::make_shared<Material>("Ground");
  for (int i = 0; i < cubes; ++i) {
    auto m = std::make_shared<Material>(name + " " + std::to_string(i));
    m->SetMainColor(Color(0.1f * i, 0.2f, 0.3f, 1.0f));
    g->cubeMaterials.push_back(m);
  }
  return g;
}

using BaseModelTest = EngineTest;

TEST_F(BaseModelTest, ColorMaterialIsTheFirstEntryForThePalette) {
  auto a = Palette("A", 4), b = Palette("B", 4), c = Palette("C", 4);
  BaseModel::ModelData part;
  // Palette A is listed twice, with ids 1 and 2; the first entry decides, so the lookup gives
  // material 1. A palette that is not listed gives null, and so does a null palette.
  part.ColorRefs = {{a, 1}, {b, 0}, {a, 2}};
  EXPECT_EQ(part.GetColorMaterial(a.get()), a->cubeMaterials[1]);
  EXPECT_EQ(part.GetColorMaterial(b.get()), b->cubeMaterials[0]);
  EXPECT_EQ(part.GetColorMaterial(c.get()), nullptr);
  EXPECT_EQ(part.GetColorMaterial(nullptr), nullptr);
  // A palette with the same name is another asset: identity counts.
  auto twin = Palette("A", 4);
  EXPECT_EQ(part.GetColorMaterial(twin.get()), nullptr);
}

// A part with Count 0 is still a part: there are three parts, and the total is 4 + 0 + 9 = 13.
TEST_F(BaseModelTest, PartsAndCounts) {
  BaseModel model;
  model.name = "Tower";
  std::vector<BaseModel::ModelData> parts(3);
  parts[0].Count = 4;
  parts[1].Count = 0;
  parts[2].Count = 9;
  model.SetModelPosition(parts);
  EXPECT_EQ(model.GetModelCount(), 3);
  EXPECT_EQ(model.GetMaxCount(), 13);
  EXPECT_EQ(model.GetModelData(2)->Count, 9);
  // These are the nearest indexes outside the valid range 0 to 2. Both must give null and an error
  // that names the index.
  for (int index : {-1, 3}) {
    LogCapture log;
    EXPECT_EQ(model.GetModelData(index), nullptr);
    EXPECT_TRUE(log.Contains("part " + std::to_string(index), Log::Level::Error));
  }
  // Setting the parts replaces the old ones and works out the total anew, so an empty list brings
  // it back to 0.
  model.SetModelPosition({});
  EXPECT_EQ(model.GetMaxCount(), 0);
}

// Model files in a temporary asset root, over three palettes ("RGB" 3 cubes, "Color02" 4, "Color03" 3) and
// a short palette that the loader leaves out.
class BaseModelAssetTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    char pattern[] = "/tmp/wobble-base-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    root = pattern;
    fs::create_directories(fs::path(root) / "Base" / "meshes");
    std::string error;
    // The first element spells out std::pair because a bare braced list has no type of its own;
    // the ones after it take their type from the first.
    for (auto [name, cubes] : {std::pair{"RGB", 3}, {"Color02", 4}, {"Color03", 3}, {"Short", 2}})
      ASSERT_TRUE(ArenaAssets::WriteColorGroup(*Palette(name, cubes), root, name, error)) << error;
    GltfIO::Scene meshes;
    GltfIO::Node block;
    block.name = "Block";
    block.mesh = Mesh::Cube(2.0f);
    // This is the name that a model file puts after the # in its mesh reference, as in
    // m.gltf#Block.
    block.mesh->name = "Block";
    meshes.AddNode(block);
    ASSERT_TRUE(GltfIO::Write(root + "/Base/meshes/m.gltf", meshes, GltfIO::BufferMode::EMBEDDED, error)) << error;
    Assets::SetRoot(root);
    RegisterArenaAssetTypes();
  }
  void TearDown() override {
    EngineTest::TearDown();
    // The error code keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  using Refs = std::vector<std::pair<std::string, int>>;
  // One valid id for each palette the loader demands. Color02 uses 3 and Color03 uses 2, the last
  // ids that their 4 and 3 cubes allow.
  static const Refs& AllPalettes() {
    static const Refs refs = {{"Color/RGB", 0}, {"Color/Color02", 3}, {"Color/Color03", 2}};
    return refs;
  }
  // Makes the JSON of one part that is valid by default, so a test changes just the field it is
  // about.
  static nlohmann::json Part(const Refs& refs, int count = 2, const std::string& mesh = "Base/meshes/m.gltf#Block") {
    nlohmann::json colors = nlohmann::json::array();
    for (auto& [ref, id] : refs) colors.push_back({{"Ref", ref}, {"ColorID", id}});
    return {{"Mesh", mesh}, {"ColorRef", colors}, {"Count", count}, {"Position", {0, 1, 0}}, {"Size", {2, 2, 2}}};
  }
  // The stored maxCount is the real sum of the parts, so a document raises no complaint about it
  // unless a test overwrites the field.
  static nlohmann::json Model(int id, std::vector<nlohmann::json> parts) {
    int sum = 0;
    for (auto& p : parts) sum += p["Count"].get<int>();
    return {{"id", id}, {"icon", ""}, {"modelDatas", parts}, {"maxCount", sum}};
  }
  void Put(const std::string& name, const nlohmann::json& doc) { Put(name, doc.dump(2)); }
  // Takes the text as it is, which also allows a file that is not valid JSON.
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(fs::path(root) / "Base" / (name + ".json")) << text;
  }
  // Comparing sets leaves the order in which models are listed out of the checks.
  static std::set<std::string> Names(const std::vector<BaseModelPtr>& models) {
    std::set<std::string> out;
    for (auto& m : models) out.insert(m->name);
    return out;
  }
  std::string root;
};

TEST_F(BaseModelAssetTest, FileRoundTripThroughTheWriter) {
  Put("Tower", Model(3, {Part(AllPalettes(), 4), Part(AllPalettes(), 5)}));
  BaseModelPtr m = Assets::Load<BaseModel>("Base/Tower");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "Tower");
  EXPECT_EQ(m->GetID(), 3);
  EXPECT_EQ(m->GetMaxCount(), 9);
  ASSERT_EQ(m->GetModelCount(), 2);
  const auto* part = m->GetModelData(0);
  EXPECT_EQ(part->Mesh->name, "Block");
  // A cube has 6 faces with 4 vertices each, as corners are not shared between faces.
  EXPECT_EQ(part->Mesh->vertices.size(), 24u);
  EXPECT_EQ(part->Position, Vector3(0, 1, 0));
  ASSERT_EQ(part->ColorRefs.size(), 3u);
  EXPECT_EQ(part->ColorRefs[1].Ref, Assets::Load<ColorGroup>("Color/Color02")) << "palettes are the loaded assets";
  EXPECT_EQ(part->ColorRefs[1].ColorID, 3);

  std::string error;
  // The copy keeps id 3, the same as Tower. Loading by path accepts that; a shared id is refused
  // when LoadBaseModels gathers the whole list.
  ASSERT_TRUE(ArenaAssets::WriteBaseModel(*m, root, "Copy", nullptr, error)) << error;
  BaseModelPtr copy = Assets::Load<BaseModel>("Base/Copy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetMaxCount(), 9);
  EXPECT_EQ(copy->GetModelData(1)->ColorRefs[2].Ref, part->ColorRefs[2].Ref);
  // The writer stores the meshes in a new file for the copy, so the vertices are compared by value
  // and not by pointer.
  EXPECT_EQ(copy->GetModelData(1)->Mesh->vertices, part->Mesh->vertices);
  EXPECT_TRUE(fs::exists(root + "/Base/meshes/Copy.gltf"));
}

TEST_F(BaseModelAssetTest, BadModelsAreReportedByNameAndLeftOut) {
  const Refs all = AllPalettes();
  struct Case {
    const char* name;
    nlohmann::json doc;
    const char* mentions;  // part of the error naming the fault
  };
  // D uses id 3 where three cubes allow 0 to 2. F lists RGB twice, first with 7 and then with a
  // valid id; the first entry is the one used for lookups, so the valid one does not save it. E
  // shares id 1 with A_Good, and the earlier name keeps it.
  const Case bad[] = {
      {"B_NoParts", Model(2, {}), "has no parts"},
      {"C_MissingPalette", Model(3, {Part(all), Part({all[0], all[1]})}),
       "part 1 (\"Block\") has no colour entry for palette \"Color/Color03\""},
      {"D_ColorOutside", Model(4, {Part({all[0], all[1], {"Color/Color03", 3}})}),
       "ColorID 3, outside the 3 cube materials of palette \"Color/Color03\""},
      {"E_SameIdAsGood", Model(1, {Part(all)}), "id 1 is already used by \"Base/A_Good\""},
      {"F_FirstEntryCounts", Model(5, {Part({{"Color/RGB", 7}, all[0], all[1], all[2]})}), "ColorID 7"},
      {"G_BadMesh", Model(6, {Part(all, 2, "Base/meshes/m.gltf#Nope")}), "modelDatas[0].Mesh: no mesh \"Nope\""},
      {"H_MeshOutside", Model(7, {Part(all, 2, "../m.gltf#Block")}), "leaves the asset folder"},
      {"I_NegativeCount", Model(8, {Part(all, -1)}), "modelDatas[0].Count: must not be negative"},
      {"J_NoId", nlohmann::json{{"modelDatas", nlohmann::json::array()}}, "id: missing"},
      {"K_Unknown", nlohmann::json{{"id", 9}, {"modelDatas", nlohmann::json::array()}, {"scale", 2}},
       "scale: unknown field"},
  };
  Put("A_Good", Model(1, {Part(all), Part(all, 3)}));
  nlohmann::json lax = Model(10, {Part(all, 4)});
  // The parts add up to 4. A wrong maxCount is corrected with a warning, and the model stays in
  // the list.
  lax["maxCount"] = 99;
  Put("L_MaxCountOff", lax);
  // Dropping the unknown entry still leaves one for each of the three palettes, so the model
  // remains complete.
  Put("M_UnknownPalette", Model(11, {Part({all[0], {"Color/Gone", 0}, all[1], all[2]})}));
  // The std::string selects the raw text overload. A bare literal converts to a string and to a
  // JSON value equally well, and the call would be ambiguous.
  Put("N_Broken", std::string("{ \"id\": "));
  for (const Case& c : bad) Put(c.name, c.doc);

  LogCapture log;
  std::vector<BaseModelPtr> models = LoadBaseModels();
  EXPECT_EQ(Names(models), (std::set<std::string>{"A_Good", "L_MaxCountOff", "M_UnknownPalette"}));
  for (const Case& c : bad) {
    bool named = false;
    // Level, asset name and reason must appear in the same line; otherwise one file's message
    // could pass for another's.
    for (auto& [level, line] : log.lines)
      named = named || (level == Log::Level::Error && line.find(std::string("Base/") + c.name) != std::string::npos &&
                        line.find(c.mentions) != std::string::npos);
    EXPECT_TRUE(named) << c.name;
  }
  EXPECT_TRUE(log.Contains("Base/N_Broken", Log::Level::Error));
  EXPECT_TRUE(log.Contains("Model \"Base/L_MaxCountOff\": maxCount 99 is not the sum of the parts' Count; using 4",
                           Log::Level::Warning));
  EXPECT_TRUE(log.Contains("palette \"Color/Gone\" cannot be loaded; entry dropped", Log::Level::Warning));
  for (auto& m : models) {
    if (m->name == "L_MaxCountOff") {
      EXPECT_EQ(m->GetMaxCount(), 4);
    }
    if (m->name == "M_UnknownPalette") {
      EXPECT_EQ(m->GetModelData(0)->ColorRefs.size(), 3u);
    }
  }

  // Loading again gives the same list and repeats no report.
  LogCapture again;
  EXPECT_EQ(Names(LoadBaseModels()), Names(models));
  EXPECT_FALSE(again.Contains("left out", Log::Level::Error));
  EXPECT_EQ(again.Count(Log::Level::Warning), 0);
  // Files that do not parse are not loaded assets: the loader tries them again, one error each.
  EXPECT_EQ(again.Count(Log::Level::Error), 6);
}

// Numbers an int cannot hold are refused with the file, the field and the value, never cut down
// (4294967297 read as 1) nor added up past an int (two parts of 2147483647).
TEST_F(BaseModelAssetTest, OutOfRangeNumbersAreRefusedWithFieldAndValue) {
  const Refs all = AllPalettes();
  // The count is passed as a JSON value because an int parameter could not hold the large numbers
  // below.
  auto withCount = [&](nlohmann::json count) {
    nlohmann::json part = Part(all);
    part["Count"] = count;
    return part;
  };
  // Unlike the fixture's Model, this one takes maxCount from the caller. Model reads each Count as
  // an int to add it up, which would already spoil the numbers under test.
  auto model = [](nlohmann::json id, std::vector<nlohmann::json> parts, nlohmann::json maxCount) {
    return nlohmann::json{{"id", id}, {"icon", ""}, {"modelDatas", parts}, {"maxCount", maxCount}};
  };
  nlohmann::json colorFar = Part(all);
  // Cut down to 32 bits this would become 1, a valid colour id, so the mistake would go unnoticed.
  colorFar["ColorRef"][0]["ColorID"] = -4294967295LL;
  struct Case {
    const char* name;
    nlohmann::json doc;
    const char* mentions;
  };
  // The stored values are chosen to look right after a silent cut: 4294967297 would become 1,
  // matching maxCount 1, and 4294967298 would become 2, the part's Count. Two counts of 2147483647
  // add up to 4294967294, which wraps to the stored -2.
  const Case cases[] = {
      {"CountCutDown", model(1, {withCount(4294967297ULL)}, 1), "modelDatas[0].Count: 4294967297 is outside"},
      {"CountsOverflow", model(2, {withCount(2147483647), withCount(2147483647)}, -2),
       "modelDatas[1].Count: 2147483647 brings the parts' Count to 4294967294, more than 2147483647"},
      {"IdCutDown", model(4294967299ULL, {Part(all)}, 2), "id: 4294967299 is outside"},
      {"ColorIdCutDown", model(4, {colorFar}, 2), "modelDatas[0].ColorRef[0].ColorID: -4294967295 is outside"},
      {"MaxCountCutDown", model(5, {Part(all)}, 4294967298ULL), "maxCount: 4294967298 is outside"},
  };
  for (const Case& c : cases) Put(c.name, c.doc);
  LogCapture log;
  EXPECT_TRUE(LoadBaseModels().empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (fs::path(root) / "Base" / (std::string(c.name) + ".json")).string();
    bool named = false;
    for (auto& [level, line] : log.lines)
      named = named || (level == Log::Level::Error && line.find(file) != std::string::npos &&
                        line.find(c.mentions) != std::string::npos);
    EXPECT_TRUE(named);
  }
  // A warning with this text would mean that the sum had wrapped and been taken as the new total.
  EXPECT_FALSE(log.Contains("using -2", Log::Level::Warning));
}

TEST_F(BaseModelAssetTest, SharedIdLogsOncePerCheck) {
  Put("X1", Model(5, {Part(AllPalettes())}));
  Put("X2", Model(5, {Part(AllPalettes())}));
  Put("X3", Model(5, {Part(AllPalettes())}));
  Put("Y", Model(6, {Part(AllPalettes())}));
  // X2 and X3 are not loaded here, so the check has to find them among the stored models by
  // itself.
  BaseModelPtr x1 = Assets::Load<BaseModel>("Base/X1");
  BaseModelPtr y = Assets::Load<BaseModel>("Base/Y");
  ASSERT_TRUE(x1 && y);
  // The second round shows that the message comes again with each check and is not held back after
  // the first.
  for (int check = 0; check < 2; ++check) {
    LogCapture log;
    x1->IDValid();
    ASSERT_EQ(log.Count(Log::Level::Error), 1) << "two others share the id, one message per check";
    EXPECT_EQ(log.lines[0].second, "Invalid ID X1");
  }
  LogCapture log;
  y->IDValid();
  EXPECT_EQ(log.Count(Log::Level::Error), 0);
  // A model being authored under a stored name is that asset, not a rival.
  BaseModel draft;
  // The draft was never loaded, so it is a different object from the stored Y with the same name
  // and id. The name is what ties them together, and the id check must not count Y against it.
  draft.name = "Y";
  draft.id = 6;
  draft.IDValid();
  EXPECT_EQ(log.Count(Log::Level::Error), 0);
}
}  // namespace
