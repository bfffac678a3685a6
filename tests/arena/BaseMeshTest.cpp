/*
 * Exercises the step that turns a hierarchy of child parts into stored model data, first in
 * process on the component and then through the command-line tool run as a separate process. The
 * in-process tests hang cubes under one root, let InitData build an entry per child, set counts
 * and colour ids on those entries, and read the result through Write or BuildPreview. The tool
 * tests put glTF and settings files in a temporary folder, run the tool there and inspect its exit
 * status, its output and the assets it wrote. The asset root is shared state, so a tool test must
 * point it at the temporary folder before it loads a result.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "arena/ArenaAssets.h"
#include "arena/BaseMesh.h"
#include "common/EngineFixture.h"
#include "platform/assets/Assets.h"
#include "platform/assets/GltfIO.h"
#include "platform/assets/ImageIO.h"
#include "platform/scene/GameObject.h"

namespace fs = std::filesystem;

namespace {
// The committed palettes "Color/RGB", "Color/Color02" and "Color/Color03" are the ones InitData reads.
class BaseMeshTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // InitData loads its palettes by path, so the root and the asset types have to be in place
    // before a test calls it.
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
    RegisterArenaAssetTypes();
    root = GameObject::Create("Model");
    baseMesh = root->AddComponent<BaseMesh>();
  }
  // The mesh is named after the part with " mesh" added, so a check can tell the object's name
  // from the mesh's name. The size is the cube's edge length, and the local position is also the
  // world position as long as the root is not moved or turned.
  GameObject* AddPart(const std::string& name, const Vector3& local, float size = 2.0f) {
    GameObject* child = GameObject::Create(name, root->GetTransform());
    child->GetTransform()->SetLocalPosition(local);
    auto mesh = Mesh::Cube(size);
    mesh->name = name + " mesh";
    child->AddComponent<MeshRenderer>()->SetMesh(mesh);
    return child;
  }
  // Reads the sibling order of the transforms, which is what SortChild changes; the entries in
  // datas are not looked at.
  std::vector<std::string> ChildOrder() const {
    std::vector<std::string> out;
    for (int i = 0; i < root->GetTransform()->ChildCount(); ++i)
      out.push_back(root->GetTransform()->GetChild(i)->GetGameObject()->Name());
    return out;
  }
  GameObject* root = nullptr;
  BaseMesh* baseMesh = nullptr;
};

// Each case gives children in sibling order and the order expected after the sort. The last part
// turns the root over to separate world height from local height.
TEST_F(BaseMeshTest, SortChildPutsTheLowestFirst) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, float>> children;  // in sibling order: name, world height
    std::vector<std::string> expect;
  };
  // Ties are pinned too: P and Q both stand at 3.0 and go in as P, Q, but come out as Q, P behind
  // Base at 0.0. The gaps of 0.0004 and 0.0006 lie on either side of the 0.0005 limit.
  const Case cases[] = {
      {"shuffled", {{"Mid", 2.0f}, {"Top", 5.0f}, {"Low", -1.0f}}, {"Low", "Mid", "Top"}},
      {"already sorted", {{"A", 0.0f}, {"B", 1.0f}, {"C", 2.0f}}, {"A", "B", "C"}},
      // 0.0004 apart compares equal: the pair keeps no height order (found order reversed here).
      {"closer than 0.0005", {{"Lower", 1.0f}, {"Higher", 1.0004f}}, {"Higher", "Lower"}},
      {"0.0006 apart", {{"Lower", 1.0f}, {"Higher", 1.0006f}}, {"Lower", "Higher"}},
      {"equal heights", {{"P", 3.0f}, {"Q", 3.0f}, {"Base", 0.0f}}, {"Base", "Q", "P"}},
  };
  // The old children go through DestroyImmediate because the inner loop reads ChildCount again
  // after each one. With a destroy put off to the end of the frame the count would not fall and
  // the loop would never end.
  for (const Case& c : cases) {
    while (root->GetTransform()->ChildCount() > 0) DestroyImmediate(root->GetTransform()->GetChild(0)->GetGameObject());
    for (auto& [name, y] : c.children) AddPart(name, Vector3(0.0f, y, 0.0f));
    baseMesh->SortChild();
    EXPECT_EQ(ChildOrder(), c.expect) << c.label;
  }
  // World height decides, not the local one.
  while (root->GetTransform()->ChildCount() > 0) DestroyImmediate(root->GetTransform()->GetChild(0)->GetGameObject());
  // Half a turn about x flips y: local height 4 becomes world height -4 and local height 1 becomes
  // -1. LocalHigh is therefore the lowest in the world and has to come first.
  root->GetTransform()->SetLocalRotation(math::Euler(180.0f, 0.0f, 0.0f));
  AddPart("LocalHigh", Vector3(0.0f, 4.0f, 0.0f));
  AddPart("LocalLow", Vector3(0.0f, 1.0f, 0.0f));
  baseMesh->SortChild();
  EXPECT_EQ(ChildOrder(), (std::vector<std::string>{"LocalHigh", "LocalLow"}));
}

// A fresh entry starts with Count 0 and colour id 0 for each of the three palettes, in a fixed
// palette order. It also takes the child's renderer and position, and the child itself is switched
// off.
TEST_F(BaseMeshTest, InitDataMakesOneEntryPerChild) {
  GameObject* low = AddPart("Low", Vector3(1.0f, 0.0f, 2.0f));
  GameObject* high = AddPart("High", Vector3(0.0f, 4.0f, 0.0f));
  baseMesh->datas.push_back({});  // stale entries are cleared
  baseMesh->InitData();
  // A size of 3 here would mean that the entry pushed by hand had survived.
  ASSERT_EQ(baseMesh->datas.size(), 2u);
  const ColorGroupPtr expectRefs[] = {Assets::Load<ColorGroup>("Color/RGB"), Assets::Load<ColorGroup>("Color/Color02"),
                                      Assets::Load<ColorGroup>("Color/Color03")};
  for (const auto& d : baseMesh->datas) {
    EXPECT_EQ(d.Count, 0);
    ASSERT_EQ(d.ColorRef.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      // Without this check two failed loads would both be null, and the comparison below would
      // pass with no palette at all.
      EXPECT_TRUE(expectRefs[i]);
      EXPECT_EQ(d.ColorRef[i].Ref, expectRefs[i]);
      EXPECT_EQ(d.ColorRef[i].ColorID, 0);
    }
  }
  // Entry i belongs to child i, so the entries follow the sibling order at the time of the call.
  EXPECT_EQ(baseMesh->datas[0].Mesh.Get(), low->GetComponent<MeshRenderer>());
  EXPECT_EQ(baseMesh->datas[0].Position, Vector3(1.0f, 0.0f, 2.0f));
  EXPECT_EQ(baseMesh->datas[1].Mesh.Get(), high->GetComponent<MeshRenderer>());
  EXPECT_FALSE(low->ActiveSelf());
  EXPECT_FALSE(high->ActiveSelf());
}

// A Count above zero marks work that must not be lost: from then on both SortChild and InitData
// leave the children and the entries as they are. Here entry 0 is counted and entry 1 still has 0,
// which already blocks both calls.
TEST_F(BaseMeshTest, CountedModelIsLeftUntouched) {
  AddPart("High", Vector3(0.0f, 4.0f, 0.0f));
  AddPart("Low", Vector3(0.0f, 0.0f, 0.0f));
  // InitData does not sort, so High is still the first child afterwards although it stands higher.
  // That leaves SortChild something to change if it were to run.
  baseMesh->InitData();
  baseMesh->datas[0].Count = 1;  // one counted part is enough
  baseMesh->datas[0].ColorRef[0].ColorID = 2;
  // The first InitData switched the children off. Turning them on again makes a second full run
  // visible, because it would hide them once more.
  for (auto& ch : root->GetTransform()->ChildObjects()) ch->SetActive(true);

  baseMesh->SortChild();
  EXPECT_EQ(ChildOrder(), (std::vector<std::string>{"High", "Low"}));
  // A full run here would set Count back to 0 and the colour id from 2 to 0.
  baseMesh->InitData();
  ASSERT_EQ(baseMesh->datas.size(), 2u);
  EXPECT_EQ(baseMesh->datas[0].Count, 1);
  EXPECT_EQ(baseMesh->datas[0].ColorRef[0].ColorID, 2);
  for (auto& ch : root->GetTransform()->ChildObjects()) EXPECT_TRUE(ch->ActiveSelf());
}

// Positions are matched by object name between the model and the layout. B has a namesake and
// moves, A has none and stays, and Stranger fits no part and has no effect.
TEST_F(BaseMeshTest, ReplacePositionCopiesByName) {
  GameObject* a = AddPart("A", Vector3(0.0f));
  GameObject* b = AddPart("B", Vector3(0.0f, 2.0f, 0.0f));
  baseMesh->InitData();
  baseMesh->ReplacePosition();  // no posRef: nothing happens
  EXPECT_EQ(b->GetTransform()->LocalPosition(), Vector3(0.0f, 2.0f, 0.0f));

  GameObject* layout = GameObject::Create("Layout");
  GameObject::Create("B", layout->GetTransform())->GetTransform()->SetLocalPosition(Vector3(5.0f, 6.0f, 7.0f));
  GameObject::Create("Stranger", layout->GetTransform())->GetTransform()->SetLocalPosition(Vector3(9.0f));
  baseMesh->posRef = layout;
  baseMesh->ReplacePosition();
  EXPECT_EQ(b->GetTransform()->LocalPosition(), Vector3(5.0f, 6.0f, 7.0f));
  // The entry keeps its own copy of the position from InitData, so a move has to update both the
  // transform and the entry. If they drifted apart, the preview and the written model would show
  // the old place.
  EXPECT_EQ(baseMesh->datas[1].Position, Vector3(5.0f, 6.0f, 7.0f));
  EXPECT_EQ(a->GetTransform()->LocalPosition(), Vector3(0.0f));
  EXPECT_EQ(baseMesh->datas[0].Position, Vector3(0.0f));
}

// Follows values set on the entries and transforms into the model: counts, mesh, position, size
// and colour id.
TEST_F(BaseMeshTest, WriteFillsTheModel) {
  AddPart("Low", Vector3(0.0f), 2.0f);
  GameObject* wide = AddPart("Wide", Vector3(0.0f, 3.0f, 0.0f), 2.0f);
  // A different scale on each axis shows a mix-up of axes in the size: an edge of 2 times (3, 1,
  // 2) gives (6, 2, 4).
  wide->GetTransform()->SetLocalScale(Vector3(3.0f, 1.0f, 2.0f));
  baseMesh->InitData();
  baseMesh->datas[0].Count = 4;
  baseMesh->datas[1].Count = 6;
  baseMesh->datas[1].ColorRef[2].ColorID = 1;
  // Write fills the model that baseModel points to, so one has to be assigned first.
  baseMesh->baseModel = std::make_shared<BaseModel>();
  baseMesh->Write();
  const BaseModel& m = *baseMesh->baseModel;
  ASSERT_EQ(m.GetModelCount(), 2);
  // The total is the sum of the part counts, 4 + 6.
  EXPECT_EQ(m.GetMaxCount(), 10);
  EXPECT_EQ(m.GetModelData(1)->Mesh, wide->GetComponent<MeshRenderer>()->GetMesh());
  EXPECT_EQ(m.GetModelData(1)->Position, Vector3(0.0f, 3.0f, 0.0f));
  EXPECT_EQ(m.GetModelData(1)->Size, Vector3(6.0f, 2.0f, 4.0f)) << "the rendered world box";
  EXPECT_EQ(m.GetModelData(1)->ColorRefs[2].ColorID, 1);
  // The lookup goes by palette pointer, so the third entry's palette with colour id 1 must lead to
  // cube material 1 of that same palette.
  EXPECT_EQ(m.GetModelData(1)->GetColorMaterial(m.GetModelData(1)->ColorRefs[2].Ref.get()),
            m.GetModelData(1)->ColorRefs[2].Ref->GetCubeMaterial(1));
}

TEST_F(BaseMeshTest, PreviewShowsThreePaletteCopiesAndLabels) {
  AddPart("Low", Vector3(0.0f), 2.0f);
  AddPart("High", Vector3(0.0f, 4.0f, 0.0f), 4.0f);
  baseMesh->InitData();
  baseMesh->datas[0].Count = 3;
  baseMesh->datas[1].Count = 5;
  baseMesh->datas[1].ColorRef[1].ColorID = 2;
  BaseMesh::Preview p = baseMesh->BuildPreview();
  // Two parts times three palettes give six wires, grouped by part: 0 to 2 are Low and 3 to 5 are
  // High.
  ASSERT_EQ(p.wires.size(), 6u);
  const float w = 2.0f * 4.0f;  // twice the widest part
  // The copies of one part stand side by side along x, one palette each. With a widest part of 4
  // the step is 8, so High appears at x = 0, 8 and 16.
  EXPECT_EQ(p.wires[3].position, Vector3(0.0f, 4.0f, 0.0f));
  EXPECT_EQ(p.wires[4].position, Vector3(w, 4.0f, 0.0f));
  EXPECT_EQ(p.wires[5].position, Vector3(2.0f * w, 4.0f, 0.0f));
  // Wire 4 is High in its second palette, whose colour id was set to 2 above; the other entries
  // still have 0.
  EXPECT_EQ(p.wires[4].color, Assets::Load<ColorGroup>("Color/Color02")->GetCubeMaterial(2)->GetColor("_BaseColor"));
  ASSERT_EQ(p.labels.size(), 3u);
  // A part label holds the entry index, the mesh name and the count, and sits at the part's
  // position. The total, 3 + 5, follows after the last part.
  EXPECT_EQ(p.labels[0].text, "0 Low mesh 3");
  EXPECT_EQ(p.labels[1].text, "1 High mesh 5");
  EXPECT_EQ(p.labels[1].position, Vector3(0.0f, 4.0f, 0.0f));
  EXPECT_EQ(p.labels[2].text, "Total 8");
  // High is centred at y = 4 with an edge of 4, so its top is at 6; the total stands 5 above that.
  EXPECT_EQ(p.labels[2].position.y, 6.0f + 5.0f);
}

// ---- The command-line tool, run as built ----

struct ToolRun {
  // Stays -1 when there is no normal exit code, which matches neither success (0) nor a refusal
  // (2).
  int status = -1;
  std::string output;
};

// Runs the tool through the shell and returns its exit code together with stdout and stderr in one
// text. The arguments are not quoted, so the shell splits them at spaces and a path in them must
// not contain any.
ToolRun RunTool(const std::string& args) {
  const std::string tool = std::string(WOBBLE_BINARY_DIR) + "/wobble_author";
  char pattern[] = "/tmp/wobble-author-out-XXXXXX";
  // mkstemp creates the file and writes its real name into pattern. The descriptor is closed at
  // once because the shell opens the file again by name.
  int fd = ::mkstemp(pattern);
  if (fd >= 0) ::close(fd);
  ToolRun r;
  int raw = std::system((tool + " " + args + " > " + pattern + " 2>&1").c_str());
  // std::system returns a wait status, not the exit code, so it has to be unpacked before it can
  // be compared with 0 or 2.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(pattern);
  std::stringstream s;
  s << in.rdbuf();
  r.output = s.str();
  std::remove(pattern);
  return r;
}

// Gives each test a folder of its own with copies of the palettes, a sample model and its
// settings. The tool writes below this folder, so the source assets stay unchanged and no test
// sees another's models.
class AuthorToolTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(fs::exists(std::string(WOBBLE_BINARY_DIR) + "/wobble_author")) << "build the wobble_author target";
    char pattern[] = "/tmp/wobble-author-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir = pattern;
    assets = dir + "/assets";
    fs::create_directories(assets + "/Color");
    for (auto& e : fs::directory_iterator(fs::path(WOBBLE_SOURCE_ASSETS) / "Color"))
      fs::copy_file(e.path(), fs::path(assets) / "Color" / e.path().filename());
    WriteSample(dir + "/robot.gltf");
    // The counts add up to 12. Body has a general ColorID of 1 and its own value of 3 for the
    // palette Color02, while Head gives no colour at all.
    Save(dir + "/robot.json", R"({"id": 21, "name": "Robo",
      "parts": {"Feet": {"Count": 4, "ColorID": 5}, "Body": {"Count": 6, "ColorID": 1, "ColorIDs": {"Color02": 3}},
                "Head": {"Count": 2}}})");
  }
  void TearDown() override {
    EngineTest::TearDown();
    // With an error code remove_all reports a failure there and does not throw, so cleaning up
    // cannot end the test run.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool is started.
  static void Save(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // A root whose children are the parts, top part first; the head is turned and scaled.
  static void WriteSample(const std::string& path) {
    GltfIO::Scene s;
    GltfIO::Node root;
    root.name = "Robot";
    // AddNode returns the index of the new node, and the parts below pass it on as their parent.
    int r = s.AddNode(root);
    auto part = [&](const char* name, Vector3 pos) {
      GltfIO::Node n;
      n.name = name;
      n.position = pos;
      n.mesh = Mesh::Cube(2.0f);
      n.mesh->name = name;
      return n;
    };
    GltfIO::Node head = part("Head", Vector3(0.0f, 6.0f, 0.0f));
    head.rotation = math::Euler(0.0f, 45.0f, 0.0f);
    head.scale = Vector3(0.5f);
    s.AddNode(head, r);
    s.AddNode(part("Feet", Vector3(0.0f, 1.0f, 0.0f)), r);
    s.AddNode(part("Body", Vector3(0.0f, 3.0f, 0.0f)), r);
    std::string error;
    // A failed assertion leaves just this helper, but it still counts as fatal during SetUp, so
    // the test body is skipped.
    ASSERT_TRUE(GltfIO::Write(path, s, GltfIO::BufferMode::EMBEDDED, error)) << error;
  }
  // An empty Base folder does not count as output; SetUp creates no such folder.
  bool WroteAnything() const {
    std::error_code ec;
    return fs::exists(assets + "/Base", ec) && !fs::is_empty(assets + "/Base", ec);
  }
  std::string dir, assets;
};

// Looks for fragments only, so the wording around them can change without breaking the test.
TEST_F(AuthorToolTest, HelpDescribesBothCommands) {
  ToolRun r = RunTool("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* text :
       {"wobble_author build", "wobble_author voxel", "--posref", "MeshVoxel.Voxel()", "Count = the number of cells"})
    EXPECT_NE(r.output.find(text), std::string::npos) << text;
}

TEST_F(AuthorToolTest, BuildWritesALoadableModel) {
  ToolRun r = RunTool("build --assets " + assets + " --settings " + dir + "/robot.json " + dir + "/robot.gltf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("3 parts, 12 cubes"), std::string::npos) << r.output;

  // The tool had its own process and its own root; this process has to switch separately before it
  // can load the result.
  Assets::SetRoot(assets);
  LogCapture log;
  std::vector<BaseModelPtr> models = LoadBaseModels();
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(log.Count(Log::Level::Error), 0);
  const BaseModel& m = *models[0];
  EXPECT_EQ(m.name, "Robo");
  EXPECT_EQ(m.GetID(), 21);
  EXPECT_EQ(m.GetMaxCount(), 12);
  ASSERT_EQ(m.GetModelCount(), 3);
  const char* order[] = {"Feet", "Body", "Head"};  // sorted lowest first
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.GetModelData(i)->Mesh->name, order[i]);
  const auto& body = *m.GetModelData(1);
  EXPECT_EQ(body.Count, 6);
  EXPECT_EQ(body.Position, Vector3(0.0f, 3.0f, 0.0f));
  ASSERT_EQ(body.ColorRefs.size(), LoadColorGroups().size()) << "an entry for every palette";
  // The value given for one palette wins over the part's general ColorID: Color02 gets 3 and the
  // other palettes get 1.
  for (const auto& ref : body.ColorRefs) EXPECT_EQ(ref.ColorID, ref.Ref->name == "Color02" ? 3 : 1) << ref.Ref->name;
  // The head's turn and half scale are baked into its mesh.
  const auto& head = *m.GetModelData(2);
  // Half scale makes the edge 2 * 0.5 = 1. Turned 45 degrees about y, the cube spans its diagonal
  // along x, about 1.414, while its height stays 1.
  EXPECT_NEAR(head.Size.x, std::sqrt(2.0f), 1e-4f);
  EXPECT_NEAR(head.Size.y, 1.0f, 1e-5f);
  ImageIO::Image icon;
  std::string error;
  ASSERT_TRUE(ImageIO::ReadPng(assets + "/" + m.GetIcon(), icon, error)) << error;
  EXPECT_EQ(icon.width, 64);
}

// The layout needs no meshes, just names and positions. It lists Head alone, so Feet must keep the
// place it has in the model file.
TEST_F(AuthorToolTest, PosRefMovesPartsByName) {
  GltfIO::Scene layout;
  GltfIO::Node root;
  root.name = "Layout";
  int r = layout.AddNode(root);
  GltfIO::Node head;
  head.name = "Head";
  head.position = Vector3(1.0f, 9.0f, -1.0f);
  layout.AddNode(head, r);
  std::string error;
  ASSERT_TRUE(GltfIO::Write(dir + "/layout.gltf", layout, GltfIO::BufferMode::EMBEDDED, error)) << error;
  ToolRun run = RunTool("build --assets " + assets + " --settings " + dir + "/robot.json --posref " + dir +
                        "/layout.gltf " + dir + "/robot.gltf");
  ASSERT_EQ(run.status, 0) << run.output;
  Assets::SetRoot(assets);
  RegisterArenaAssetTypes();
  BaseModelPtr m = Assets::Load<BaseModel>("Base/Robo");
  ASSERT_TRUE(m);
  // Index 2 is Head, which is the highest part both before the move (y = 6) and after it (y = 9).
  EXPECT_EQ(m->GetModelData(2)->Position, Vector3(1.0f, 9.0f, -1.0f));
  EXPECT_EQ(m->GetModelData(0)->Position, Vector3(0.0f, 1.0f, 0.0f));
}

// Builds one model from two files whose part is a top-level node with no root above it, and gives
// id, name, counts and colour as options without a settings file.
TEST_F(AuthorToolTest, FlagsAndSeveralPartFiles) {
  for (const char* name : {"Left", "Right"}) {
    GltfIO::Scene s;
    GltfIO::Node n;
    n.name = name;
    // Left stands at x = -2 and Right at x = 2, both at height 1. Equal heights leave the order
    // open, so the checks below use totals: two parts and 3 + 2 = 5 cubes.
    n.position = Vector3(name[0] == 'L' ? -2.0f : 2.0f, 1.0f, 0.0f);
    n.mesh = Mesh::Cube(2.0f);
    s.AddNode(n);
    std::string error;
    ASSERT_TRUE(GltfIO::Write(dir + "/" + name + ".gltf", s, GltfIO::BufferMode::BIN_FILE, error)) << error;
  }
  ToolRun r =
      RunTool("build --assets " + assets + " --id 30 --name Pair --count Left=3 --count Right=2 --color Right=2 " +
              dir + "/Left.gltf " + dir + "/Right.gltf");
  ASSERT_EQ(r.status, 0) << r.output;
  Assets::SetRoot(assets);
  RegisterArenaAssetTypes();
  BaseModelPtr m = Assets::Load<BaseModel>("Base/Pair");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetMaxCount(), 5);
  EXPECT_EQ(m->GetModelCount(), 2);
}

// A refusal has to exit with 2, name the cause and leave no output behind.
TEST_F(AuthorToolTest, BadInputIsRefusedAndWritesNothing) {
  Save(dir + "/garbage.gltf", "{\"asset\": ");
  // The root has no mesh either, but it holds children and is accepted as a group; Ghost is a part
  // without a mesh and is the one refused.
  GltfIO::Scene noMesh;
  GltfIO::Node root;
  root.name = "Robot";
  int r = noMesh.AddNode(root);
  GltfIO::Node empty;
  empty.name = "Ghost";
  noMesh.AddNode(empty, r);
  GltfIO::Node real;
  real.name = "Real";
  real.mesh = Mesh::Cube(2.0f);
  noMesh.AddNode(real, r);
  std::string error;
  ASSERT_TRUE(GltfIO::Write(dir + "/ghost.gltf", noMesh, GltfIO::BufferMode::EMBEDDED, error)) << error;
  Save(dir + "/bad.json", R"({"id": 1, "parts": {"Feet": {"Count": "four"}}})");

  const std::string base = "build --assets " + assets + " ";
  const std::string robot = dir + "/robot.gltf";
  struct Case {
    std::string args;
    std::string mentions;
  };
  // Each command line is meant to fail for one reason. The missing Count is reported for Feet, the
  // lowest part, although Head comes first in the file.
  const Case cases[] = {
      {base + "--id 1 " + dir + "/missing.gltf", dir + "/missing.gltf: missing file"},
      {base + "--id 1 " + dir + "/garbage.gltf", dir + "/garbage.gltf"},
      {base + "--id 1 --count Real=1 " + dir + "/ghost.gltf", "part \"Ghost\" has no mesh"},
      {base + "--id 1 " + robot, "part \"Feet\" has no Count"},
      {base + "--settings " + dir + "/bad.json " + robot, "parts.Feet.Count"},
      {base + "--settings " + dir + "/nowhere.json " + robot, "nowhere.json: missing file"},
      {base + "--settings " + dir + "/robot.json --color Head=7 " + robot, "ColorID 7 is outside"},
      {base + "--settings " + dir + "/robot.json --count Tail=1 " + robot, "part \"Tail\""},
      {base + "--count Feet=1 --count Body=1 --count Head=1 " + robot, "no model id"},
      {base + "--settings " + dir + "/robot.json --posref " + dir + "/missing.gltf " + robot, "missing.gltf"},
      {"voxel --assets " + assets + " --settings " + dir + "/robot.json " + robot, "one ColorID only"},
      {"paint " + robot, "unknown command"},
      {base + "--frobnicate " + robot, "unknown option"},
  };
  for (const Case& c : cases) {
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.mentions), std::string::npos) << c.args << "\n" << run.output;
    // All cases share one folder, so a case that wrote something would also make this check fail
    // for those after it.
    EXPECT_FALSE(WroteAnything()) << c.args;
  }

  // An id that another stored model has.
  ASSERT_EQ(RunTool(base + "--settings " + dir + "/robot.json " + robot).status, 0);
  // The --name option overrides the name Robo from the settings, but the id stays 21. That makes
  // it a second model with an id already in use.
  ToolRun clash = RunTool(base + "--settings " + dir + "/robot.json --name Other " + robot);
  EXPECT_EQ(clash.status, 2);
  EXPECT_NE(clash.output.find("Invalid ID Other"), std::string::npos) << clash.output;
  EXPECT_FALSE(fs::exists(assets + "/Base/Other.json"));
  // Writing the same asset again is allowed.
  EXPECT_EQ(RunTool(base + "--settings " + dir + "/robot.json " + robot).status, 0);
}
}  // namespace
