#pragma once
#include <vector>

#include "presentation/JellySkin.h"

// Registers the JSON parser of JellySkin with Assets (folder "Skin"); safe to call again.
//   {"id": 1, "name": "Mint", "requireRV": false, "material": {...material...},
//    "parts": [{"mesh": "Skin/parts/crown.gltf", "offset": [0, 0.9, 0], "material": {...}}],
//    "icon": "Skin/icons/skin01.png", "iconBack": "Skin/icons/back.png"}
void RegisterSkinAssetType();
// Every valid skin of "Skin", by id; a duplicate id is reported by name and left out.
std::vector<JellySkinPtr> LoadSkins();
