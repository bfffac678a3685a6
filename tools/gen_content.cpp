// Generator of the committed arena content: the palettes of assets/Color and the voxel models of assets/Base.
// The models' part meshes are made here as glTF and then go through the same authoring steps as
// wobble_author build (BaseMesh: SortChild, InitData, counts and colour ids, Write). Same output every run.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arena/ArenaAssets.h"
#include "arena/MeshVoxel.h"
#include "arena/ModelAuthoring.h"
#include "platform/assets/GltfIO.h"
#include "platform/render/MaterialJson.h"

namespace fs = std::filesystem;

namespace {
const char* const HELP = R"(gen_content: writes the arena palettes (Color/) and voxel models (Base/) of the game.

Usage:
  gen_content [--out DIR]     DIR is the asset root (default: the source tree's assets/)

Writes Color/RGB.json, Color/Color02.json, Color/Color03.json, Color/Color04.json and, for the models
01_House ... 08_Castle (ids 1 to 8), Base/<name>.json, Base/meshes/<name>.gltf and Base/icons/<name>.png,
by the same steps as "wobble_author build". The output is the same, byte for byte, on every run.
)";

// ---- Palettes ----
// Every palette lists its cube colours in the same roles, so one ColorID suits a part in any palette:
// 0 warm accent, 1 cool accent, 2 yellow, 3 green, 4 light, 5 dark, 6 wood.
struct Swatch {
  const char* name;
  const char* hex;
};
struct PaletteDef {
  const char* name;
  Swatch wall, ground;
  std::array<Swatch, 7> cubes;
};
// The order of each cubes list is the meaning of a ColorID: entry 6 is "Wood" in RGB and "Caramel"
// in Color02. Moving an entry recolours every part that uses its number.
const PaletteDef PALETTES[] = {
    {"RGB",
     {"Slate", "#3B4A6B"},
     {"Mist", "#E6EBF2"},
     {{{"Red", "#E8453C"},
       {"Blue", "#2F7DE1"},
       {"Yellow", "#F7C531"},
       {"Green", "#3DBB5C"},
       {"White", "#F2F2EE"},
       {"Charcoal", "#3A3A46"},
       {"Wood", "#9A6234"}}}},
    {"Color02",
     {"Plum Wall", "#7A5C8E"},
     {"Blush", "#FBEFF3"},
     {{{"Coral", "#FF7F7A"},
       {"Sky", "#6EC3F4"},
       {"Lemon", "#FFE27A"},
       {"Mint", "#7FDDB0"},
       {"Cream", "#FFF5E3"},
       {"Plum", "#5B4B6E"},
       {"Caramel", "#C98F5E"}}}},
    {"Color03",
     {"Moss", "#44553A"},
     {"Meadow Path", "#E3DCC2"},
     {{{"Rust", "#C8553D"},
       {"Teal", "#2A9D8F"},
       {"Mustard", "#E9C46A"},
       {"Leaf", "#6A994E"},
       {"Sand", "#F2E8CF"},
       {"Bark", "#4A3B32"},
       {"Walnut", "#7F5A3A"}}}},
    {"Color04",
     {"Deep Sea", "#264653"},
     {"Shell", "#F6EBDD"},
     {{{"Tangerine", "#F4845F"},
       {"Ocean", "#3D7EA6"},
       {"Gold", "#F6BD60"},
       {"Seafoam", "#5FBF9F"},
       {"Ivory", "#FAF3E0"},
       {"Ink", "#2E2C3A"},
       {"Driftwood", "#8C6A4F"}}}},
};
// Indexes into PaletteDef::cubes, so the values must follow the order of those lists.
enum Role { WARM = 0, COOL = 1, YELLOW = 2, GREEN = 3, LIGHT = 4, DARK = 5, WOOD = 6 };

MaterialPtr MakeMaterial(const std::string& name, const char* hex, float smoothness) {
  auto m = std::make_shared<Material>(name);
  Color c;
  MaterialJson::HexToColor(hex, c);
  m->SetColor("_BaseColor", c);
  m->SetFloat("_Smoothness", smoothness);
  return m;
}

// Stops at the first palette that cannot be written; palettes written before it stay on disk. Cube
// materials are added in list order, which keeps their index equal to the ColorID.
bool WritePalettes(const std::string& root, std::string& error) {
  for (const PaletteDef& p : PALETTES) {
    ColorGroup g;
    g.name = p.name;
    // The palette name goes in front, giving names such as "RGB Slate", so materials of different
    // palettes do not share a name.
    g.wallMaterial = MakeMaterial(std::string(p.name) + " " + p.wall.name, p.wall.hex, 0.1f);
    g.groundMaterial = MakeMaterial(std::string(p.name) + " " + p.ground.name, p.ground.hex, 0.05f);
    for (const Swatch& s : p.cubes)
      g.cubeMaterials.push_back(MakeMaterial(std::string(p.name) + " " + s.name, s.hex, 0.35f));
    if (!ArenaAssets::WriteColorGroup(g, root, p.name, error)) return false;
  }
  return true;
}

// ---- Models, in cells of one cube: x right, y up (0 = the bottom layer), z toward the viewer ----
using Cell = std::array<int, 3>;
using Cells = std::vector<Cell>;

// Both ends of each range are included: Box(-2, 2, 0, 0, -2, 2) is 5 x 1 x 5 = 25 cells. A range
// whose end is below its start gives no cells.
Cells Box(int x0, int x1, int y0, int y1, int z0, int z1) {
  Cells out;
  for (int x = x0; x <= x1; ++x)
    for (int y = y0; y <= y1; ++y)
      for (int z = z0; z <= z1; ++z) out.push_back({x, y, z});
  return out;
}
// The outer ring of a box, seen from above.
Cells Ring(int x0, int x1, int y0, int y1, int z0, int z1) {
  // Only x and z decide, so each layer is an open ring with no floor or lid. Ring(-2, 2, 1, 2, -2,
  // 2) keeps 16 of 25 cells per layer, 32 in all.
  Cells out;
  for (const Cell& c : Box(x0, x1, y0, y1, z0, z1))
    if (c[0] == x0 || c[0] == x1 || c[2] == z0 || c[2] == z1) out.push_back(c);
  return out;
}
// A flat disc of cells with x^2 + z^2 <= r2 at height y.
Cells Disc(int y, int r, int r2) {
  // r bounds the search and r2 shapes the disc, so r must reach the root of r2 or the disc is cut
  // square. Disc(3, 2, 5) drops just the corners (4 + 4 = 8 > 5) and leaves 21 cells.
  Cells out;
  for (int x = -r; x <= r; ++x)
    for (int z = -r; z <= r; ++z)
      if (x * x + z * z <= r2) out.push_back({x, y, z});
  return out;
}
// Plain concatenation: a cell found in two of the lists appears twice, and CheckDef then refuses
// the model.
Cells Join(std::initializer_list<Cells> parts) {
  Cells out;
  for (const Cells& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Keeps the order of a. Cells of b that are not in a are ignored, so a mistyped hole goes
// unnoticed here and shows up as a cell shared by two parts.
Cells Minus(const Cells& a, const Cells& b) {
  std::set<Cell> drop(b.begin(), b.end());
  Cells out;
  for (const Cell& c : a)
    if (!drop.count(c)) out.push_back(c);
  return out;
}

// One separately coloured piece of a model. The name ties the mesh node to its settings in
// BuildModel, so it must be unique within the model.
struct PartDef {
  std::string name;
  Cells cells;
  int colorID;
  // The key is a palette name as in PALETTES and the value a Role. A palette that is not listed
  // uses colorID.
  std::map<std::string, int> colorIDs = {};  // palettes where the part takes another role
};
struct ModelDef {
  int id;
  std::string name;
  std::vector<PartDef> parts;  // bottom to top: the order the plate builds them in
};

// The shapes as data. Parts of one model may touch but not overlap, so wherever one part sits
// inside another its cells are first cut out with Minus. CheckDef tests the result; the totals run
// from 42 cubes (robot) to 151 (castle).
std::vector<ModelDef> Models() {
  std::vector<ModelDef> m;
  {
    // The door's cell is taken out of the front wall, leaving 31 of 32 cells, and the Door part
    // fills the gap.
    Cells walls = Minus(Ring(-2, 2, 1, 2, -2, 2), {{0, 1, 2}});
    m.push_back({1,
                 "01_House",
                 {{"Floor", Box(-2, 2, 0, 0, -2, 2), DARK, {{"Color02", WOOD}}},
                  {"Walls", walls, LIGHT},
                  {"Door", {{0, 1, 2}}, WOOD},
                  {"Roof", Box(-2, 2, 3, 3, -2, 2), WARM},
                  {"Ridge", Join({Box(-1, 1, 4, 4, -1, 1), {{0, 5, 0}}}), WARM, {{"Color03", WOOD}}},
                  {"Chimney", Box(2, 2, 4, 5, -2, -2), DARK}}});
  }
  {
    // A square without its four corners, 21 cells, which makes the foliage look rounder. The layer
    // above repeats it at y = 5.
    Cells low = Minus(Box(-2, 2, 4, 4, -2, 2), {{-2, 4, -2}, {-2, 4, 2}, {2, 4, -2}, {2, 4, 2}});
    Cells mid = Minus(Box(-2, 2, 5, 5, -2, 2), {{-2, 5, -2}, {-2, 5, 2}, {2, 5, -2}, {2, 5, 2}});
    m.push_back({2,
                 "02_Tree",
                 {{"Roots", {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}}, WOOD},
                  {"Trunk", Box(0, 0, 1, 3, 0, 0), WOOD},
                  {"Leaves", low, GREEN},
                  {"Crown", mid, GREEN},
                  {"Top", Join({Box(-1, 1, 6, 6, -1, 1), {{0, 7, 0}}}), GREEN, {{"Color02", YELLOW}}}}});
  }
  {
    // Four fins of two cells each, standing against the sides of the engine, which covers -1 to 1.
    // Both parts start at layer 0, which the order rule allows.
    Cells fins = Join({Box(-2, -2, 0, 1, 0, 0), Box(2, 2, 0, 1, 0, 0), Box(0, 0, 0, 1, -2, -2), Box(0, 0, 0, 1, 2, 2)});
    m.push_back({3,
                 "03_Rocket",
                 {{"Fins", fins, WARM},
                  {"Engine", Box(-1, 1, 0, 2, -1, 1), LIGHT},
                  {"Window", Box(-1, 1, 3, 3, -1, 1), COOL},
                  {"Hull", Box(-1, 1, 4, 5, -1, 1), LIGHT, {{"Color04", YELLOW}}},
                  {"Nose", Join({Disc(6, 1, 1), {{0, 7, 0}}}), WARM}}});
  }
  {
    m.push_back({4,
                 "04_Duck",
                 {{"Feet", {{-1, 0, 0}, {1, 0, 0}, {-1, 0, 1}, {1, 0, 1}}, WARM},
                  {"Body", Box(-2, 2, 1, 2, -2, 1), YELLOW},
                  {"Wings", Join({Box(-3, -3, 2, 2, -1, 0), Box(3, 3, 2, 2, -1, 0)}), YELLOW, {{"Color03", LIGHT}}},
                  {"Head", Join({Box(-1, 1, 3, 5, -1, 1), {{0, 6, 0}}}), YELLOW},
                  {"Beak", Join({Box(-1, 1, 4, 4, 2, 2), {{0, 4, 3}}}), WARM}}});
  }
  {
    // The arms stand at x = -2 and 2, just outside the torso's -1 to 1, so nothing has to be cut
    // out.
    m.push_back({5,
                 "05_Robot",
                 {{"Legs", Join({Box(-1, -1, 0, 1, 0, 0), Box(1, 1, 0, 1, 0, 0)}), DARK},
                  {"Torso", Box(-1, 1, 2, 4, -1, 0), COOL, {{"Color03", GREEN}}},
                  {"Arms", Join({Box(-2, -2, 2, 4, 0, 0), Box(2, 2, 2, 4, 0, 0)}), LIGHT},
                  {"Head", Box(-1, 1, 5, 6, -1, 0), LIGHT},
                  {"Antenna", {{0, 7, 0}, {0, 8, 0}}, WARM}}});
  }
  {
    // Four cells on the edge of the cap's lower layer and one at its top. They are cut from the
    // cap and come back as a part of their own, so they can have another colour.
    Cells spots = {{2, 5, 0}, {-2, 5, 0}, {0, 5, 2}, {0, 5, -2}, {0, 6, 0}};
    m.push_back({6,
                 "06_Mushroom",
                 {{"Stem", Box(-1, 1, 0, 2, -1, 1), LIGHT},
                  {"Gills", Disc(3, 2, 5), LIGHT, {{"Color04", YELLOW}}},
                  {"Rim", Disc(4, 3, 10), WARM},
                  {"Cap", Minus(Join({Disc(5, 2, 5), Disc(6, 1, 2)}), spots), WARM},
                  {"Spots", spots, LIGHT}}});
  }
  {
    Cells wheels =
        Join({Box(-2, -2, 0, 0, -3, -2), Box(2, 2, 0, 0, -3, -2), Box(-2, -2, 0, 0, 2, 3), Box(2, 2, 0, 0, 2, 3)});
    // The two front corners of the body's layer, cut from the body below for the same reason as
    // the mushroom's spots.
    Cells lights = {{-2, 2, 3}, {2, 2, 3}};
    m.push_back({7,
                 "07_Car",
                 {{"Wheels", wheels, DARK},
                  {"Chassis", Box(-2, 2, 1, 1, -3, 3), DARK, {{"Color02", COOL}}},
                  {"Body", Minus(Box(-2, 2, 2, 2, -3, 3), lights), WARM},
                  {"Lights", lights, YELLOW},
                  {"Windows", Box(-2, 2, 3, 3, -1, 1), COOL, {{"Color02", LIGHT}}},
                  {"Roof", Box(-2, 2, 4, 4, -1, 1), WARM}}});
  }
  {
    // Both layers of the middle of the front wall, at z = 3.
    Cells gate = {{0, 1, 3}, {0, 2, 3}};
    Cells towers =
        Join({Box(-3, -3, 3, 4, -3, -3), Box(-3, -3, 3, 4, 3, 3), Box(3, 3, 3, 4, -3, -3), Box(3, 3, 3, 4, 3, 3)});
    Cells battlements;
    // Takes every second cell of the ring, 12 of 24. The corners have even sums (-6, 0, 6) and are
    // left to the towers, which start on the same layer. The test is "!= 0" because an odd
    // negative sum has remainder -1 in C++.
    for (const Cell& c : Ring(-3, 3, 3, 3, -3, 3))
      if ((c[0] + c[2]) % 2 != 0) battlements.push_back(c);
    Cells caps = {{-3, 5, -3}, {-3, 5, 3}, {3, 5, -3}, {3, 5, 3}};
    m.push_back({8,
                 "08_Castle",
                 {{"Foundation", Box(-3, 3, 0, 0, -3, 3), DARK},
                  {"Walls", Minus(Ring(-3, 3, 1, 2, -3, 3), gate), LIGHT, {{"Color04", WOOD}}},
                  {"Gate", gate, WOOD},
                  {"Keep", Box(-1, 1, 1, 3, -1, 1), LIGHT},
                  {"Towers", towers, LIGHT},
                  {"Battlements", battlements, DARK},
                  {"Flag", {{0, 4, 0}, {0, 5, 0}, {1, 5, 0}}, WARM},
                  {"Caps", caps, COOL}}});
  }
  return m;
}

// A cell's centre in model space: cubes of 2 units, the bottom layer standing on y = 0.
Vector3 CellCenter(const Cell& c) {
  // The half cube is added to y only: cell (1, 0, -1) has its centre at (2, 1, -2), so its
  // underside lies at 0, while x and z are centred on the cell number.
  return Vector3(c[0] * MeshVoxel::CUBE_SIZE, c[1] * MeshVoxel::CUBE_SIZE + MeshVoxel::CUBE_SIZE * 0.5f,
                 c[2] * MeshVoxel::CUBE_SIZE);
}

// The model's source glTF: a root whose children are the parts, each placed at the centre of its bottom face.
// They are written top part first, so SortChild has real work to do.
GltfIO::Scene SourceScene(const ModelDef& def) {
  GltfIO::Scene scene;
  GltfIO::Node root;
  root.name = def.name;
  int rootIndex = scene.AddNode(root);
  for (auto it = def.parts.rbegin(); it != def.parts.rend(); ++it) {
    std::vector<Vector3> centers;
    for (const Cell& c : it->cells) centers.push_back(CellCenter(c));
    // Taking the first centre needs a part with at least one cell; CheckDef has made sure of that
    // before BuildModel comes here.
    Vector3 lo = centers[0], hi = centers[0];
    for (const Vector3& p : centers) {
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    GltfIO::Node part;
    part.name = it->name;
    // lo and hi are cube centres, so y needs half a cube off to reach the bottom face; in x and z
    // the halves cancel out. The house's chimney, cells (2, 4, -2) and (2, 5, -2), has centres at
    // y = 9 and 11 and is placed at (4, 8, -4).
    part.position = Vector3((lo.x + hi.x) * 0.5f, lo.y - MeshVoxel::CUBE_SIZE * 0.5f, (lo.z + hi.z) * 0.5f);
    part.mesh = MeshVoxel::CellsToMesh(centers, MeshVoxel::CUBE_SIZE, part.position, it->name);
    scene.AddNode(part, rootIndex);
  }
  return scene;
}

// Checks a model against the content rules before anything is written.
bool CheckDef(const ModelDef& def, std::string& error) {
  // Shared by all parts of the model, so an overlap is found whichever two parts cause it.
  std::set<Cell> used;
  int total = 0;
  // One below the bottom layer, so a first part standing on layer 0 passes the order check.
  int lastBottom = -1;
  for (const PartDef& p : def.parts) {
    if (p.cells.empty()) {
      error = def.name + ": part " + p.name + " has no cells";
      return false;
    }
    int bottom = p.cells[0][1];
    for (const Cell& c : p.cells) {
      bottom = std::min(bottom, c[1]);
      // insert reports false for a cell already present. That includes a cell listed twice within
      // the same part, as from a Join of overlapping boxes.
      if (!used.insert(c).second) {
        error = def.name + ": part " + p.name + " shares a cell with an earlier part";
        return false;
      }
    }
    // Only the lowest cell of each part counts, and equal heights are allowed: the house's walls
    // and door both start at layer 1.
    if (bottom < lastBottom) {
      error = def.name + ": part " + p.name + " starts below the part before it";
      return false;
    }
    lastBottom = bottom;
    total += static_cast<int>(p.cells.size());
  }
  // Reached only when each part has passed on its own, so total counts distinct cells.
  if (def.parts.size() < 2 || total < 30 || total > 200) {
    error = def.name + ": " + std::to_string(def.parts.size()) + " parts and " + std::to_string(total) +
            " cubes; a model needs several parts and 30 to 200 cubes";
    return false;
  }
  return true;
}

// Checks the definition, writes its source glTF to the scratch folder and hands that file to
// ModelAuthoring together with the settings. A definition that fails the check leaves no file
// behind.
bool BuildModel(const ModelDef& def, const std::string& root, const fs::path& scratch, std::string& error) {
  if (!CheckDef(def, error)) return false;
  std::string source = (scratch / (def.name + ".gltf")).string();
  if (!GltfIO::Write(source, SourceScene(def), GltfIO::BufferMode::EMBEDDED, error)) return false;
  ModelAuthoring::Request request;
  request.inputs = {source};
  request.assetsRoot = root;
  request.settings.id = def.id;
  request.settings.name = def.name;
  for (const PartDef& p : def.parts) {
    // The key is the same name SourceScene gives the part's node. count is the number of cells,
    // one cube for each.
    ModelAuthoring::PartSetting& s = request.settings.parts[p.name];
    s.count = static_cast<int>(p.cells.size());
    s.colorID = p.colorID;
    s.colorIDs = p.colorIDs;
  }
  // Filled on both outcomes: it becomes the error text on failure and the progress line on
  // success.
  std::string report;
  if (ModelAuthoring::BuildModel(request, report) != ModelAuthoring::OK) {
    error = def.name + ": " + report;
    return false;
  }
  std::printf("gen_content: %s\n", report.c_str());
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::string root = WOBBLE_SOURCE_ASSETS;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(HELP, stdout);
      return 0;
    }
    // An --out without a folder after it fails this test and is treated as an unexpected argument,
    // with exit code 2.
    if (a == "--out" && i + 1 < argc) {
      root = argv[++i];
    } else {
      std::fprintf(stderr, "gen_content: unexpected argument \"%s\"\n\n%s", a.c_str(), HELP);
      return 2;
    }
  }
  std::error_code ec;
  fs::create_directories(fs::path(root) / "Color", ec);
  // The process id in the name keeps two runs at the same time out of each other's scratch files.
  fs::path scratch = fs::temp_directory_path(ec) / ("wobble-gen-content-" + std::to_string(::getpid()));
  fs::create_directories(scratch, ec);
  std::string error;
  bool ok = WritePalettes(root, error);
  // The first failure stops the run, whether it came from the palettes or a model, so error still
  // holds its message below.
  for (const ModelDef& def : Models()) {
    if (!ok) break;
    ok = BuildModel(def, root, scratch, error);
  }
  // Done before the result is looked at, so the scratch folder is removed after a failure too.
  fs::remove_all(scratch, ec);
  if (!ok) {
    std::fprintf(stderr, "gen_content: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
