/*
 * Turns skin JSON into JellySkin objects and hands out the sorted list of them.
 * RegisterSkinAssetType gives Assets the parser, and LoadSkins then collects what Assets loads
 * from "Skin". ParseSkin stops at the first bad field, returning nullptr with an error that names
 * the field, so a skin is either complete or not made. Its helpers report in the same way, and
 * they leave the output untouched when an optional field is absent.
 */
#include "presentation/SkinAssets.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/assets/Assets.h"
#include "platform/assets/GltfIO.h"
#include "platform/base/JsonInt.h"
#include "platform/base/Log.h"
#include "platform/render/MaterialJson.h"
#include "platform/render/MeshRenderer.h"

namespace {
bool ReadOffset(const nlohmann::json& part, const std::string& where, Vector3& out, std::string& error) {
  auto it = part.find("offset");
  if (it == part.end()) return true;
  bool ok = it->is_array() && it->size() == 3;
  // `ok` in the loop condition keeps a value that is no array, or has the wrong length, from being
  // indexed. [0, 0.9, 0] passes, [0, 0.9] fails on its size, and [0, "a", 0] stops at index 1.
  for (size_t i = 0; ok && i < 3; ++i) ok = (*it)[i].is_number();
  if (!ok) {
    error = where + ".offset: expected 3 numbers";
    return false;
  }
  out = Vector3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>());
  return true;
}

// An optional text field; anything but a string is an error, not the library's exception.
bool ReadText(const nlohmann::json& doc, const char* field, std::string& out, std::string& error) {
  auto it = doc.find(field);
  // An absent field is a success and leaves the caller's default in `out`.
  if (it == doc.end()) return true;
  if (!it->is_string()) {
    error = std::string(field) + ": not a text";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// A part model: its mesh from a glTF file under the asset folder, drawn with its material.
PrefabPtr PartTemplate(const std::string& meshKey, MaterialPtr material, const std::string& where, std::string& error) {
  // Checked before the key is joined to the asset root, since an absolute path on the right of `/`
  // would replace the root altogether.
  if (!meshKey.ends_with(".gltf") || !Assets::IsSafeKey(meshKey)) {
    error = where + ".mesh: not a .gltf file inside the asset folder: " + meshKey;
    return nullptr;
  }
  GltfIO::Scene scene;
  std::string path = (std::filesystem::path(Assets::Root()) / meshKey).string();
  if (!GltfIO::Load(path, scene, error)) {
    error = where + ".mesh: " + error;
    return nullptr;
  }
  MeshPtr mesh;
  // The first node with a mesh supplies the part; meshes on later nodes are ignored.
  for (auto& node : scene.nodes)
    if (!mesh && node.mesh) mesh = node.mesh;
  if (!mesh) {
    error = where + ".mesh: " + meshKey + " holds no mesh";
    return nullptr;
  }
  std::string name = std::filesystem::path(meshKey).stem().string();
  // The builder runs after this function has returned, so it captures the mesh and material
  // pointers by value. Instances of the template share both.
  return std::make_shared<Prefab>(name, [mesh, material](GameObject& root) {
    auto* r = root.AddComponent<MeshRenderer>();
    r->SetMesh(mesh);
    r->SetSharedMaterial(material);
  });
}

JellySkinPtr ParseSkin(const nlohmann::json& doc, const std::string& key, std::string& error) {
  if (!doc.is_object()) {
    error = "expected an object";
    return nullptr;
  }
  auto skin = std::make_shared<JellySkin>();
  if (!doc.contains("id")) {
    error = "id: missing";
    return nullptr;
  }
  if (std::string why; !JsonInt::Read(doc["id"], skin->id, why)) {
    error = "id: " + why;
    return nullptr;
  }
  // The last piece of the key is the fallback name, set first so that ReadText replaces it only
  // when the document has a "name".
  skin->name = std::filesystem::path(key).filename().string();
  if (!ReadText(doc, "name", skin->name, error)) return nullptr;
  // The type is checked here because value() below throws when the field exists but is not a
  // boolean.
  if (doc.contains("requireRV") && !doc["requireRV"].is_boolean()) {
    error = "requireRV: not true or false";
    return nullptr;
  }
  skin->requireRV = doc.value("requireRV", false);
  if (!doc.contains("material")) {
    error = "material: missing";
    return nullptr;
  }
  skin->material = MaterialJson::FromJson(doc["material"], error, "material");
  if (!skin->material) return nullptr;
  // These vectors and the floats below must be listed in the skin's own material; one without them
  // is refused even though it parsed.
  for (const char* prop : {"_ImpactOrigin", "_ModelOrigin"})
    if (!skin->material->Vectors().count(prop)) {
      error = std::string("material.vectors.") + prop + ": missing";
      return nullptr;
    }
  for (const char* prop : {"_Frequency", "_WaveSpeed", "_Amplitude"})
    if (!skin->material->Floats().count(prop)) {
      error = std::string("material.floats.") + prop + ": missing";
      return nullptr;
    }
  if (doc.contains("parts")) {
    // Leaving "parts" out and giving an empty list both mean a skin without parts.
    if (!doc["parts"].is_array() || doc["parts"].size() > 3) {
      error = "parts: expected a list of at most 3 parts";
      return nullptr;
    }
    int i = 0;
    for (auto& part : doc["parts"]) {
      // The index counts from 0 and moves on as the label is built, so an error in the second part
      // reads "parts[1]".
      std::string where = "parts[" + std::to_string(i++) + "]";
      if (!part.is_object() || !part.contains("mesh") || !part["mesh"].is_string()) {
        error = where + ".mesh: missing";
        return nullptr;
      }
      // A part without a material of its own uses the body's.
      MaterialPtr partMaterial = skin->material;
      if (part.contains("material")) {
        partMaterial = MaterialJson::FromJson(part["material"], error, where + ".material");
        if (!partMaterial) return nullptr;
      }
      JellySkin::PartData data;
      if (!ReadOffset(part, where, data.Offset, error)) return nullptr;
      data.Model = PartTemplate(part["mesh"].get<std::string>(), partMaterial, where, error);
      if (!data.Model) return nullptr;
      skin->parts.push_back(data);
    }
  }
  // The `||` stops at the first failure, so `error` describes the field that caused it.
  if (!ReadText(doc, "icon", skin->icon, error) || !ReadText(doc, "iconBack", skin->iconBack, error)) return nullptr;
  return skin;
}
}  // namespace

void RegisterSkinAssetType() {
  Assets::RegisterParser<JellySkin>("JellySkin", [](const nlohmann::json& doc, const std::string& key,
                                                    std::string& error) { return ParseSkin(doc, key, error); });
}

std::vector<JellySkinPtr> LoadSkins() {
  std::vector<std::string> keys;
  // `keys` runs parallel to `all`: keys[i] is the asset key of all[i], needed for the message
  // about duplicates.
  auto all = Assets::LoadAll<JellySkin>("Skin", &keys);
  std::vector<JellySkinPtr> out;
  std::map<int, std::string> seen;
  for (size_t i = 0; i < all.size(); ++i) {
    // emplace does not overwrite, so the first skin with an id wins and `it` points to its name
    // for the message. Ids 3, 1, 3 leave 3 and 1, which the sort turns into 1, 3.
    auto [it, fresh] = seen.emplace(all[i]->id, all[i]->name);
    if (!fresh) {
      Log::Error("Skin " + all[i]->name + " (" + keys[i] + ") has the id " + std::to_string(all[i]->id) + " of " +
                 it->second + "; left out");
      continue;
    }
    out.push_back(all[i]);
  }
  std::sort(out.begin(), out.end(), [](const JellySkinPtr& a, const JellySkinPtr& b) { return a->id < b->id; });
  return out;
}
