/*
 * Checks how a skin is put on a jelly and how skins are read from the asset folder. The first
 * tests build skins in memory and apply them to a small jelly, looking at the material, the worn
 * parts and the wave that moves them. The later ones load skins from the project's assets or from
 * a temporary folder of JSON files, where duplicate ids and broken fields must be reported and
 * left out. The asset root is shared by the whole process, so the fixture swaps it for each test
 * and puts it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "common/EngineFixture.h"
#include "platform/PlatformTestUtil.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "presentation/JellySkin.h"
#include "presentation/SkinAssets.h"

namespace {
namespace fs = std::filesystem;

class JellySkinTest : public EngineTest {
 protected:
  // The asset type is registered before a test loads any skin. `Apply` is given only the renderer,
  // and the parts it creates land under the child named "Skin", so the jelly needs that child.
  void SetUp() override {
    EngineTest::SetUp();
    previousRoot = Assets::Root();
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    RegisterSkinAssetType();
    jelly = GameObject::Create("Jelly");
    renderer = jelly->AddComponent<MeshRenderer>();
    skinNode = GameObject::Create("Skin", jelly->GetTransform())->GetTransform();
  }
  void TearDown() override {
    EngineTest::TearDown();
    Assets::SetRoot(previousRoot);
  }

  // Sets the same five properties that the folder test below requires of every loaded skin's
  // material.
  static MaterialPtr WaveMaterial(const std::string& name, float amplitude) {
    auto m = std::make_shared<Material>(name);
    m->SetVector("_ImpactOrigin", Vector4(0.0f, -1.0f, 0.0f, 0.0f));
    m->SetVector("_ModelOrigin", Vector4(0.0f));
    m->SetFloat("_Frequency", 8.0f);
    m->SetFloat("_WaveSpeed", 3.0f);
    m->SetFloat("_Amplitude", amplitude);
    return m;
  }
  // The builder does nothing, because these tests look only at a part's name, parent and position,
  // not at a mesh.
  static PrefabPtr Model(const std::string& name) {
    return std::make_shared<Prefab>(name, [](GameObject&) {});
  }
  static JellySkin Skin(int id, const std::string& name, std::vector<std::pair<std::string, Vector3>> parts,
                        float amplitude = 0.05f) {
    JellySkin s;
    s.id = id;
    s.name = name;
    s.material = WaveMaterial(name, amplitude);
    for (auto& [model, offset] : parts) s.parts.push_back({Model(model), offset});
    return s;
  }
  // Lists the children in order, so a comparison also catches leftovers, missing parts and a
  // changed order.
  std::vector<std::string> Worn() const {
    std::vector<std::string> names;
    for (int i = 0; i < skinNode->ChildCount(); ++i) names.push_back(skinNode->GetChild(i)->GetGameObject()->Name());
    return names;
  }

  // A private asset folder with a "Skin" folder of the given files.
  void SkinFolder(const std::vector<std::pair<std::string, nlohmann::json>>& files) {
    // Call this once per test: `copy_file` throws when the target already exists. The crown is
    // copied because every document from `SkinDoc` refers to it, and without it even the good
    // skins would fail to load.
    fs::create_directories(fs::path(dir.Path()) / "Skin" / "parts");
    fs::copy_file(fs::path(WOBBLE_SOURCE_ASSETS) / "Skin/parts/crown.gltf",
                  fs::path(dir.Path()) / "Skin/parts/crown.gltf");
    // The stream is a temporary that closes at the end of the statement, so each file is complete
    // on disk before anything loads it.
    for (auto& [stem, doc] : files) std::ofstream(fs::path(dir.Path()) / "Skin" / (stem + ".json")) << doc.dump(2);
    Assets::SetRoot(dir.Path());
  }
  // A document that loads as it stands, so a test can spoil one field and know that this field is
  // the cause. The parts use an explicit `array` call to make sure that a list holding a single
  // object stays a list.
  static nlohmann::json SkinDoc(int id, const std::string& name) {
    return {{"id", id},
            {"name", name},
            {"requireRV", false},
            {"material",
             {{"name", name},
              {"shader", "Jelly"},
              {"floats", {{"_Amplitude", 0.05}, {"_Frequency", 8.0}, {"_WaveSpeed", 3.0}}},
              {"vectors", {{"_ImpactOrigin", {0, -1, 0, 0}}, {"_ModelOrigin", {0, 0, 0, 0}}}}}},
            {"parts", nlohmann::json::array({{{"mesh", "Skin/parts/crown.gltf"}, {"offset", {0, 0.9, 0}}}})},
            {"icon", "Skin/icons/a.png"},
            {"iconBack", "Skin/icons/back.png"}};
  }

  std::string previousRoot;
  platform_test::TempDir dir;
  GameObject* jelly = nullptr;
  MeshRenderer* renderer = nullptr;
  Transform* skinNode = nullptr;
};

TEST_F(JellySkinTest, ApplyDressesTheJellyInItsOwnCopyOfTheSkinMaterial) {
  // Two children that no skin put there: even a skin without parts has to clear whatever the node
  // holds.
  GameObject::Create("Old part", skinNode);
  GameObject::Create("Older part", skinNode);
  JellySkin plain = Skin(1, "Plain", {});
  EXPECT_TRUE(plain.Apply(renderer).empty());
  EXPECT_TRUE(Worn().empty());
  ASSERT_NE(renderer->SharedMaterial(), nullptr);
  // The copy matters because a jelly writes to its material in play. With a shared one, a change
  // on one jelly would reach the skin itself and whoever puts it on next.
  EXPECT_NE(renderer->SharedMaterial(), plain.GetMaterial());
  EXPECT_EQ(renderer->SharedMaterial()->Name(), "Plain");
  EXPECT_EQ(renderer->GetMaterial(), renderer->SharedMaterial().get());
  // What the jelly writes stays on the jelly.
  renderer->GetMaterial()->SetFloat("_Amplitude", 0.3f);
  EXPECT_FLOAT_EQ(plain.GetMaterial()->GetFloat("_Amplitude"), 0.05f);
}

TEST_F(JellySkinTest, ApplyingSkinBAfterSkinALeavesOnlyTheStuffOfB) {
  JellySkin a = Skin(1, "A", {{"a0", {0, 1, 0}}, {"a1", {0.5f, 0.5f, 0}}, {"a2", {-0.5f, 0.5f, 0}}});
  JellySkin b = Skin(2, "B", {{"b0", {0, 0.9f, 0.2f}}});
  auto worn = a.Apply(renderer);
  ASSERT_EQ(worn.size(), 3u);
  EXPECT_EQ(Worn(), (std::vector<std::string>{"a0", "a1", "a2"}));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(worn[i].first->GetTransform()->Parent(), skinNode);
    EXPECT_EQ(worn[i].first->GetTransform()->LocalPosition(), a.GetParts()[i].Offset);
    EXPECT_EQ(worn[i].second.Model, a.GetParts()[i].Model);
  }
  auto now = b.Apply(renderer);
  // No frame runs between the two calls, so the old parts must leave the node at once and not at
  // the end of a frame.
  EXPECT_EQ(Worn(), std::vector<std::string>{"b0"});
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].first->GetTransform()->LocalPosition(), Vector3(0, 0.9f, 0.2f));
  // The returned handles notice destruction: those kept from the first skin now test as false
  // instead of dangling.
  for (auto& [obj, data] : worn) EXPECT_FALSE(obj);
  EXPECT_EQ(renderer->SharedMaterial()->Name(), "B");
}

TEST_F(JellySkinTest, PartsRideASineWaveAlongTheirOwnOffsets) {
  const float amplitude = 0.2f;
  // "twin" repeats the offset of "side", so both must move as one. "core" has no offset and so no
  // direction to move in, and must give exact zero, where normalising a zero vector would give
  // NaN.
  JellySkin skin =
      Skin(1, "Wave",
           {{"top", {0, 0.9f, 0}}, {"side", {0.5f, 0.5f, 0.2f}}, {"twin", {0.5f, 0.5f, 0.2f}}, {"core", {0, 0, 0}}},
           amplitude);
  // Needed before any position is asked for, since the wave is computed from the material on the
  // renderer.
  skin.Apply(renderer);
  // A turned and scaled jelly somewhere off the origin, as in a match.
  jelly->GetTransform()->SetLocalScale(Vector3(4.0f));
  jelly->GetTransform()->SetRotation(math::Euler(0, 40, 0));
  jelly->GetTransform()->SetPosition(Vector3(12, 0, -7));
  const auto& parts = skin.GetParts();
  float widest = 0.0f;
  for (int f = 0; f < 120; ++f) {
    Frames(1);
    for (size_t i = 0; i < 3; ++i) {
      Vector3 o = parts[i].Offset;
      Vector3 shift = JellySkin::GetSkinPartsPosition(renderer, parts[i]) - o;
      EXPECT_LE(glm::length(shift), amplitude + 1e-5f);
      // The cross product of parallel vectors is zero, so this holds only while the part slides
      // along the line of its own offset. The check before it bounds how far it goes.
      EXPECT_LT(glm::length(glm::cross(shift, o)), 1e-5f);
      widest = std::max(widest, glm::length(shift));
    }
    EXPECT_EQ(JellySkin::GetSkinPartsPosition(renderer, parts[1]), JellySkin::GetSkinPartsPosition(renderer, parts[2]));
    EXPECT_EQ(JellySkin::GetSkinPartsPosition(renderer, parts[3]), Vector3(0.0f));
    // Only rotation and scale count, not where the jelly stands.
    Vector3 here = JellySkin::GetSkinPartsPosition(renderer, parts[1]);
    // The jelly is moved and put back within one frame, so the wave's time is the same for both
    // readings and only the position differs.
    jelly->GetTransform()->SetPosition(Vector3(-30, 5, 8));
    EXPECT_LT(glm::distance(JellySkin::GetSkinPartsPosition(renderer, parts[1]), here), 1e-5f);
    jelly->GetTransform()->SetPosition(Vector3(12, 0, -7));
  }
  // Without this, a wave that never moved would pass all the checks above. The widest shift has to
  // come above 0.18 of the possible 0.2.
  EXPECT_GT(widest, 0.9f * amplitude);

  // Written to the jelly's own material, so the change shows that the wave follows the renderer
  // and not the skin it came from. With no amplitude the parts rest exactly on their offsets.
  renderer->GetMaterial()->SetFloat("_Amplitude", 0.0f);
  for (int f = 0; f < 10; ++f) {
    Frames(1);
    for (auto& part : parts) EXPECT_EQ(JellySkin::GetSkinPartsPosition(renderer, part), part.Offset);
  }
}

TEST_F(JellySkinTest, TheSkinFolderHoldsSixSkinsWithGaplessIdsTwoForAdverts) {
  auto skins = LoadSkins();
  ASSERT_EQ(skins.size(), 6u);
  int rewarded = 0;
  std::set<std::string> names;
  bool anyParts = false;
  for (size_t i = 0; i < skins.size(); ++i) {
    const JellySkin& s = *skins[i];
    SCOPED_TRACE(s.GetName());
    // The list comes back ordered by id without gaps, so index 0 holds id 1 and index 5 holds id
    // 6.
    EXPECT_EQ(s.GetID(), static_cast<int>(i) + 1);
    rewarded += s.IsRequireRV() ? 1 : 0;
    names.insert(s.GetName());
    ASSERT_NE(s.GetMaterial(), nullptr);
    for (const char* v : {"_ImpactOrigin", "_ModelOrigin"}) EXPECT_EQ(s.GetMaterial()->Vectors().count(v), 1u) << v;
    for (const char* f : {"_Frequency", "_WaveSpeed", "_Amplitude"})
      EXPECT_EQ(s.GetMaterial()->Floats().count(f), 1u) << f;
    EXPECT_LE(s.GetParts().size(), 3u);
    EXPECT_FALSE(s.GetIcon().first.empty());
    // Every part is a model with a mesh to draw.
    auto worn = s.Apply(renderer);
    // All six skins go onto the same renderer in turn, each replacing the last, so the count must
    // match this skin's parts alone.
    ASSERT_EQ(worn.size(), s.GetParts().size());
    for (auto& [obj, data] : worn) {
      auto* r = obj->GetComponent<MeshRenderer>();
      ASSERT_NE(r, nullptr);
      EXPECT_NE(r->GetMesh(), nullptr);
      EXPECT_FALSE(r->GetMesh()->vertices.empty());
    }
    anyParts = anyParts || !worn.empty();
  }
  EXPECT_EQ(rewarded, 2);
  EXPECT_EQ(names.size(), 6u);
  EXPECT_TRUE(anyParts);
}

TEST_F(JellySkinTest, IDValidNamesASkinWhoseIdIsTaken) {
  SkinFolder({{"a", SkinDoc(1, "Alpha")}, {"b", SkinDoc(2, "Beta")}, {"c", SkinDoc(1, "Gamma")}});
  auto all = Assets::LoadAll<JellySkin>("Skin");
  ASSERT_EQ(all.size(), 3u);
  struct Row {
    size_t index;
    const char* reported;  // nullptr: nothing
  };
  // Both holders of id 1 report the clash, whichever was loaded first, while id 2 stays silent.
  for (Row row : {Row{0, "Invalid ID Alpha"}, Row{1, nullptr}, Row{2, "Invalid ID Gamma"}}) {
    SCOPED_TRACE(row.index);
    // A new capture for each row keeps the line count from including an earlier row's message.
    LogCapture log;
    all[row.index]->IDValid();
    if (row.reported) {
      EXPECT_TRUE(log.Contains(row.reported, Log::Level::Error));
      EXPECT_EQ(log.lines.size(), 1u);
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
  }
  // The game's list keeps the first of a duplicate pair and says which one it left out.
  LogCapture log;
  auto kept = LoadSkins();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]->GetName(), "Alpha");
  EXPECT_EQ(kept[1]->GetName(), "Beta");
  EXPECT_TRUE(log.Contains("Gamma", Log::Level::Error));
}

TEST_F(JellySkinTest, ABrokenSkinFileIsLeftOutWithItsFieldNamed) {
  struct Row {
    const char* field;
    std::function<void(nlohmann::json&)> spoil;
  };
  // Each row spoils one field and gives the text that the error must contain. The number
  // 4294967297 is 2^32 + 1, which cut to 32 bits would become 1, the id of the good skin. Four
  // parts are one over the limit of three, and an offset needs three numbers.
  const Row rows[] = {
      {"id", [](nlohmann::json& d) { d.erase("id"); }},
      {"id", [](nlohmann::json& d) { d["id"] = "2"; }},
      {"id: 4294967297 is outside", [](nlohmann::json& d) { d["id"] = 4294967297ULL; }},  // not read as 1
      {"requireRV", [](nlohmann::json& d) { d["requireRV"] = "yes"; }},
      {"name", [](nlohmann::json& d) { d["name"] = 5; }},
      {"material", [](nlohmann::json& d) { d.erase("material"); }},
      {"_Amplitude", [](nlohmann::json& d) { d["material"]["floats"].erase("_Amplitude"); }},
      {"_ModelOrigin", [](nlohmann::json& d) { d["material"]["vectors"].erase("_ModelOrigin"); }},
      {"parts",
       [](nlohmann::json& d) {
         d["parts"] = nlohmann::json::array({d["parts"][0], d["parts"][0], d["parts"][0], d["parts"][0]});
       }},
      {"offset",
       [](nlohmann::json& d) {
         d["parts"][0]["offset"] = {0, 1};
       }},
      {"mesh", [](nlohmann::json& d) { d["parts"][0].erase("mesh"); }},
      {"mesh", [](nlohmann::json& d) { d["parts"][0]["mesh"] = "Skin/parts/none.gltf"; }},
      {"mesh", [](nlohmann::json& d) { d["parts"][0]["mesh"] = "../outside.gltf"; }},
      {"icon", [](nlohmann::json& d) { d["icon"] = 7; }},
      {"iconBack", [](nlohmann::json& d) { d["iconBack"] = nlohmann::json::array(); }},
  };
  std::vector<std::pair<std::string, nlohmann::json>> files{{"good", SkinDoc(1, "Good")}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Ids run from 2 upward, clear of the good skin's 1, so no document is refused as a duplicate
    // instead of for its spoiled field.
    nlohmann::json doc = SkinDoc(static_cast<int>(i) + 2, "Bad " + std::to_string(i));
    rows[i].spoil(doc);
    files.push_back({"bad" + std::to_string(i), doc});
  }
  SkinFolder(files);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].field);
    LogCapture log;
    // Loaded one at a time, so the captured error belongs to this file and not to a neighbour.
    EXPECT_EQ(Assets::Load<JellySkin>("Skin/bad" + std::to_string(i)), nullptr);
    EXPECT_TRUE(log.Contains(rows[i].field, Log::Level::Error));
  }
  LogCapture log;
  // Loading the whole folder must get past every broken file and still return the good skin with
  // its part intact.
  auto kept = LoadSkins();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->GetName(), "Good");
  EXPECT_EQ(kept[0]->GetParts().size(), 1u);
  EXPECT_EQ(kept[0]->GetParts()[0].Offset, Vector3(0, 0.9f, 0));
}
}  // namespace
