#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "arena/BaseModel.h"
#include "arena/ColorGroup.h"
#include "platform/assets/ImageIO.h"

// The arena's data assets and their file forms.
//
// A palette, <root>/Color/<name>.json (materials in the form of MaterialJson):
//   {"wallMaterial": {...}, "groundMaterial": {...}, "cubeMaterials": [{...}, {...}, {...}]}
// A voxel model, <root>/Base/<name>.json:
//   {"id": 1, "icon": "Base/icons/<name>.png",
//    "modelDatas": [{"Mesh": "Base/meshes/<name>.gltf#<mesh name>",
//                    "ColorRef": [{"Ref": "Color/RGB", "ColorID": 0}, ...],
//                    "Count": 12, "Position": [x, y, z], "Size": [x, y, z]}, ...],
//    "maxCount": 12}
// Asset paths inside files are relative to the asset root and may not leave it. Unknown fields are refused.

// Registers the JSON parsers of ColorGroup and BaseModel with Assets; safe to call again.
void RegisterArenaAssetTypes();

// The valid palettes of "Color", in file-name order: a palette needs its wall and ground materials and at
// least 3 cube materials (the jellies read entries 0 to 2). Others are reported by name and left out.
std::vector<ColorGroupPtr> LoadColorGroups();

// The valid models of "Base", in file-name order. Left out, each reported by name as an error:
//  - a model without parts;
//  - a part whose first colour entry for some valid palette of "Color" is missing, or whose ColorID lies
//    outside that palette's cube list;
//  - a model whose id an earlier file (in name order) already uses; both names are given.
// A "maxCount" that disagrees with the sum of the parts' Count is not fatal: the sum wins (the plate builds
// part by part on Count) and the load warns. Colour entries naming a palette that cannot be loaded are
// dropped with a warning. Each fault is reported once per loaded asset, not on every call.
std::vector<BaseModelPtr> LoadBaseModels();

// The palettes the authoring tools write colour entries for: "Color/RGB", "Color/Color02" and
// "Color/Color03" first (the order of BaseMesh::InitData), then the other valid palettes in name order.
std::vector<ColorGroupPtr> AuthoringPalettes();

namespace ArenaAssets {
nlohmann::ordered_json ColorGroupToJson(const ColorGroup& group);
// `key` is the asset key ("Color/RGB"); the asset's name is its last part.
ColorGroupPtr ColorGroupFromJson(const nlohmann::json& doc, const std::string& key, std::string& error);
BaseModelPtr BaseModelFromJson(const nlohmann::json& doc, const std::string& key, std::string& error);

// Writes <root>/Color/<name>.json.
bool WriteColorGroup(const ColorGroup& group, const std::string& root, const std::string& name, std::string& error);
// Writes the model as <root>/Base/<name>.json with its part meshes in <root>/Base/meshes/<name>.gltf (one node
// per part, named after the part's mesh, made unique) and, when `icon` is given, <root>/Base/icons/<name>.png,
// which then becomes the model's icon. All files or none: they are written aside and renamed at the end.
bool WriteBaseModel(const BaseModel& model, const std::string& root, const std::string& name,
                    const ImageIO::Image* icon, std::string& error);

// A picture of the finished model for the lobby: its part meshes seen from above at a corner, orthographic,
// flat-shaded in the "_BaseColor" of each part's first colour entry, on a transparent background.
ImageIO::Image RenderIcon(const BaseModel& model, int size);

// Writes every (path, bytes) pair, or none of them.
bool WriteFilesTogether(const std::vector<std::pair<std::string, std::string>>& files, std::string& error);
}  // namespace ArenaAssets
