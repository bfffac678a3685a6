// Authoring tool for voxel models: runs the BaseMesh or MeshVoxel steps over glTF part meshes and writes a
// BaseModel asset (its JSON, its part meshes as glTF and its icon) under the asset root.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "arena/ModelAuthoring.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"

namespace {
// A raw string literal, so line breaks and quotes print exactly as typed. It ends at the first
// closing parenthesis directly followed by a double quote, so the text must not contain that pair.
const char* const HELP = R"(wobble_author: makes a voxel model asset (Base/<name>.json) from glTF 2.0 meshes.

Usage:
  wobble_author build [options] MODEL.gltf          the root node's children are the parts
  wobble_author build [options] PART.gltf PART.gltf  or one part per file (each file's root nodes)
  wobble_author voxel [options] SHAPES.gltf          voxelises closed meshes into parts
  wobble_author --help

Example:
  wobble_author build --assets assets --settings rocket.json --posref rocket_layout.gltf rocket.gltf

build runs the BaseMesh steps in order: SortChild (parts ordered lowest first, so the model is built from
the bottom up), InitData (colour entries for Color/RGB, Color/Color02, Color/Color03), then fills in each
part's Count and ColorIDs from the settings, adds an entry for every other valid palette of Color/,
ReplacePosition when --posref is given, and Write. A part's node rotation and scale are baked into its mesh;
its translation becomes the part's Position. Every part needs a Count.

voxel runs MeshVoxel.Voxel(): each part mesh is a collider (a closed surface, counter-clockwise faces). The
cells of a 2-unit grid (centred on the collider's position rounded to even coordinates, reaching its box
size / 2 cells each way) whose centres are inside the mesh - by an odd count of surface crossings along the
segment from (0, 5000, 0), cast once each way - become one part per collider, in file order: a mesh of those
cubes (outer faces only), Count = the number of cells, the collider's ColorID in an entry for every valid
palette, Position = the centre of the cells' bottom face, Size = the cells' box. Colliders with no cell
inside are skipped with a warning.

Both write, all or nothing:
  <assets>/Base/<name>.json          the model (id, icon, parts, maxCount)
  <assets>/Base/meshes/<name>.gltf   the part meshes, one node per part
  <assets>/Base/icons/<name>.png     a picture of the finished model in its Color/RGB colours

Options:
  --assets DIR      asset root: palettes are read from DIR/Color, the model goes to DIR/Base
                    (default: the game's asset folder)
  --settings FILE   side file: {"id": 3, "name": "03_Rocket",
                      "parts": {"Fins": {"Count": 8, "ColorID": 0, "ColorIDs": {"Color02": 2}}}}
                    ColorIDs sets one palette (by name), ColorID every other; both default to 0
  --id N            the model's id (unique among the models of Base/)
  --name NAME       the asset name (default: the first input file's name)
  --count PART=N    the cubes part PART takes (build only; repeatable)
  --color PART=ID   the part's ColorID in every palette (repeatable)
  --posref FILE     build only: a glTF whose root's children, by name, give the parts' positions
  --icon-size N     icon side in pixels (default 64)

Exit status: 0 written; 2 bad input (a missing or malformed file, a part without a mesh, a missing Count,
a ColorID outside a palette, an id already used), nothing written; 1 the files could not be written.
)";

// Prints to stderr and hands back the exit status, so main can write return Fail(...) at any point
// before the model is built.
int Fail(const std::string& message) {
  std::fprintf(stderr, "wobble_author: %s\n", message.c_str());
  return ModelAuthoring::BAD_INPUT;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Looks at every argument before anything is parsed, so --help works in any position, even after
  // an otherwise invalid command line, and exits with 0.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(HELP, stdout);
      return 0;
    }
  // The same help text goes to stderr here and ends with the bad input status, unlike an explicit
  // --help.
  if (args.empty()) return Fail(std::string("no command given\n\n") + HELP);
  // The command has to be the first argument; an option placed before it is taken as an unknown
  // command.
  const std::string command = args[0];
  if (command != "build" && command != "voxel") return Fail("unknown command \"" + command + "\" (build or voxel)");

  ModelAuthoring::Request request;
  // Set before the loop so that --assets simply overwrites it.
  request.assetsRoot = Assets::FindDefaultRoot(argc > 0 ? argv[0] : "wobble_author");
  std::string settingsFile;
  // Held back until the side file has been read, because flags must be applied on top of it
  // wherever they stand on the command line.
  std::vector<std::pair<std::string, int>> counts, colors;
  // Optional rather than a plain int, so that --id 0 can be told from no --id at all.
  std::optional<int> id;
  std::string name;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option and moves i onto it, so the loop's own ++i then steps
    // past it. With build --name Rocket a.gltf, i goes from 1 to 2 here and the next pass starts
    // at 3, the input file. A following argument that starts with dashes is still taken as the
    // value.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    // Each option listed here needs its own branch below. The last else takes whatever is left as
    // --count or --color, so an option added only to this list would be parsed as a PART=N colour.
    if (a == "--assets" || a == "--settings" || a == "--id" || a == "--name" || a == "--count" || a == "--color" ||
        a == "--posref" || a == "--icon-size") {
      if (!value(v)) return Fail(a + " needs a value");
      std::string part, error;
      int number = 0;
      if (a == "--assets") {
        request.assetsRoot = v;
      } else if (a == "--settings") {
        settingsFile = v;
      } else if (a == "--name") {
        name = v;
      } else if (a == "--posref") {
        if (command != "build") return Fail("--posref belongs to build");
        request.posRef = v;
      } else if (a == "--id" || a == "--icon-size") {
        // Borrows the PART=N parser for a plain number: --id 3 is parsed as n=3 and the part name
        // is ignored.
        if (!ModelAuthoring::ParseAssignment("n=" + v, part, number, error)) return Fail(a + ": " + error);
        if (a == "--id")
          id = number;
        else if (number < 8 || number > 1024)
          return Fail("--icon-size: between 8 and 1024 pixels");
        else
          request.iconSize = number;
      } else {
        // The order given is kept, so when a part is repeated the last value wins once the lists
        // are applied.
        if (!ModelAuthoring::ParseAssignment(v, part, number, error)) return Fail(a + ": " + error);
        (a == "--count" ? counts : colors).emplace_back(part, number);
      }
    } else if (a.rfind("--", 0) == 0) {
      // Only a double dash marks an option; an argument such as -x falls through and becomes an
      // input path.
      return Fail("unknown option " + a);
    } else {
      request.inputs.push_back(a);
    }
  }
  // Runs after the loop, so --settings may come before or after the flags that override it.
  if (!settingsFile.empty()) {
    std::string error;
    if (!ModelAuthoring::ParseSettings(settingsFile, request.settings, error)) return Fail(error);
  }
  // Flags win over the side file.
  if (id) request.settings.id = id;
  // An empty name counts as not given and leaves the side file's name in place.
  if (!name.empty()) request.settings.name = name;
  for (auto& [part, n] : counts) {
    // Zero passes this check; only values below it are refused.
    if (n < 0) return Fail("--count " + part + ": must not be negative");
    request.settings.parts[part].count = n;
  }
  for (auto& [part, n] : colors) request.settings.parts[part].colorID = n;

  std::string report;
  // Both calls fill report, which serves as the error text on failure and as the closing message
  // on success. A failing status becomes the exit code unchanged.
  int status =
      command == "build" ? ModelAuthoring::BuildModel(request, report) : ModelAuthoring::VoxelModel(request, report);
  if (status != ModelAuthoring::OK) {
    std::fprintf(stderr, "wobble_author: %s\n", report.c_str());
    return status;
  }
  std::printf("wobble_author: %s\n", report.c_str());
  return 0;
}
