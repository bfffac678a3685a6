#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arena/BaseModel.h"

// The authoring steps over a model's part meshes, shared by the command-line tool and the content generator:
// glTF parts -> a BaseMesh hierarchy -> SortChild, InitData, counts and colour ids, ReplacePosition, Write ->
// a BaseModel asset; or glTF closed meshes -> MeshVoxel::Voxel -> a BaseModel asset.
namespace ModelAuthoring {
// Exit statuses of the steps.
constexpr int OK = 0;
constexpr int WRITE_FAILED = 1;
constexpr int BAD_INPUT = 2;

struct PartSetting {
  std::optional<int> count;             // cubes the part takes
  std::optional<int> colorID;           // for every palette without its own entry below
  std::map<std::string, int> colorIDs;  // palette name ("RGB", "Color02", ...) -> ColorID
};

// What the designer fills in, by part (node) name. The side file has the form
//   {"id": 3, "name": "03_Rocket",
//    "parts": {"Fins": {"Count": 8, "ColorID": 0, "ColorIDs": {"Color02": 2}}, ...}}
// with every field optional.
struct Settings {
  std::optional<int> id;
  std::string name;
  std::map<std::string, PartSetting> parts;
};
bool ParseSettings(const std::string& path, Settings& out, std::string& error);
// Reads "NAME=VALUE" (the part names may hold '='; the last one splits).
bool ParseAssignment(const std::string& text, std::string& name, int& value, std::string& error);

struct Request {
  std::vector<std::string> inputs;  // one glTF whose root's children are the parts, or several part files
  std::string posRef;               // optional glTF whose root's children give the parts' positions
  Settings settings;
  std::string assetsRoot;  // where Color/ is read and Base/ written
  int iconSize = 64;
};

// Runs the BaseMesh steps and writes the model; returns OK, BAD_INPUT (nothing written) or WRITE_FAILED.
// `report` receives a one-line summary on success, or the error.
int BuildModel(const Request& request, std::string& report);
// Runs MeshVoxel::Voxel over the inputs' parts (one collider each, ColorID from the settings, default 0) and
// writes the model; Count settings are refused, since the cells decide them.
int VoxelModel(const Request& request, std::string& report);
}  // namespace ModelAuthoring
