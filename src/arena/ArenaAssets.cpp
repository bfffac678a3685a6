/*
 * Reads palettes and base models from JSON assets, checks them, and writes them back with their
 * meshes and icons. The parsers judge one document at a time and name the field at fault. The load
 * functions then check what spans several assets, such as a usable colour for each valid palette
 * and ids that no two models share. A part's colour entries are matched to palettes by pointer,
 * which rests on the asset loader giving the same object for the same key. The parsers must be
 * registered before either type is loaded, and LoadColorGroups does so first.
 */
#include "arena/ArenaAssets.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/assets/Assets.h"
#include "platform/assets/GltfIO.h"
#include "platform/base/JsonInt.h"
#include "platform/base/Log.h"
#include "platform/render/MaterialJson.h"

namespace fs = std::filesystem;

namespace {
const char* const COLOR_FOLDER = "Color";
const char* const BASE_FOLDER = "Base";
const char* const AUTHORING_PALETTES[] = {"Color/RGB", "Color/Color02", "Color/Color03"};

// "Base/Tower" gives "Tower"; a key without a slash comes back whole.
std::string NameOfKey(const std::string& key) {
  auto slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// A palette built in memory has no asset key, so it gets the one it would have once
// WriteColorGroup has saved it under its name.
std::string KeyOfPalette(const ColorGroup& g) {
  std::string key = Assets::KeyOf(&g);
  return key.empty() ? std::string(COLOR_FOLDER) + "/" + g.name : key;
}

nlohmann::ordered_json VectorJson(const Vector3& v) {
  return {MaterialJson::ShortDecimal(v.x), MaterialJson::ShortDecimal(v.y), MaterialJson::ShortDecimal(v.z)};
}

// Makes a misspelt field fail the load instead of being passed over. With where "modelDatas[2]"
// and a key "Sise" the error reads "modelDatas[2].Sise: unknown field". Callers check first that
// doc is an object.
bool RefuseUnknown(const nlohmann::json& doc, std::initializer_list<const char*> known, const std::string& where,
                   std::string& error) {
  for (auto& [key, value] : doc.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) {
      error = (where.empty() ? "" : where + ".") + key + ": unknown field";
      return false;
    }
  }
  return true;
}

// The field is optional: when absent, out keeps its default and the call succeeds. When present it
// must be exactly three numbers, and out is written only after all three have been checked.
bool ReadVector3(const nlohmann::json& doc, const char* field, const std::string& where, Vector3& out,
                 std::string& error) {
  auto it = doc.find(field);
  if (it == doc.end()) return true;
  bool ok = it->is_array() && it->size() == 3;
  for (size_t i = 0; ok && i < 3; ++i) ok = (*it)[i].is_number();
  if (!ok) {
    error = where + "." + field + ": expected 3 numbers";
    return false;
  }
  out = Vector3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>());
  return true;
}

// Unlike ReadVector3, an absent field is an error here, so a caller with an optional number has to
// test for it first.
bool ReadInt(const nlohmann::json& doc, const char* field, const std::string& where, int& out, std::string& error) {
  auto it = doc.find(field);
  if (it == doc.end()) {
    error = (where.empty() ? "" : where + ".") + field + ": missing";
    return false;
  }
  std::string why;
  if (!JsonInt::Read(*it, out, why)) {
    error = (where.empty() ? "" : where + ".") + field + ": " + why;
    return false;
  }
  return true;
}

// A fault of one loaded asset is reported once, however often the folder is loaded again; a fresh load of the
// asset (after an unload) is a new asset and is reported again.
void ReportOnce(const std::shared_ptr<const void>& asset, Log::Level level, const std::string& message) {
  // Weak references, so that remembering a message does not keep its asset loaded. Entries of
  // unloaded assets are dropped on the next call, which keeps the list from growing with every
  // reload.
  static std::vector<std::pair<std::weak_ptr<const void>, std::string>> seen;
  seen.erase(std::remove_if(seen.begin(), seen.end(), [](auto& e) { return e.first.expired(); }), seen.end());
  // Neither pointer ordering before the other means they share one control block and so are the
  // same asset. Both directions have to be tested for that.
  for (auto& [who, text] : seen)
    if (text == message && !who.owner_before(asset) && !asset.owner_before(who)) return;
  seen.emplace_back(asset, message);
  Log::Write(level, message);
}

// Meshes of the model's glTF files, each file read once per model.
class MeshFiles {
 public:
  // Splits at the first '#', so a mesh name may contain one but a file name may not. A missing '#'
  // or nothing on either side of it is refused. On failure the result is nullptr and error says
  // why, prefixed with where.
  MeshPtr Find(const std::string& ref, const std::string& where, std::string& error) {
    auto hash = ref.find('#');
    if (hash == std::string::npos || hash == 0 || hash + 1 == ref.size()) {
      error = where + ": expected \"<file>#<mesh name>\", got \"" + ref + "\"";
      return nullptr;
    }
    std::string file = ref.substr(0, hash), meshName = ref.substr(hash + 1);
    // Tested before the path is joined to the asset root, since the reference comes straight from
    // the document.
    if (!Assets::IsSafeKey(file)) {
      error = where + ": \"" + file + "\" leaves the asset folder";
      return nullptr;
    }
    auto it = files_.find(file);
    if (it == files_.end()) {
      GltfIO::Scene scene;
      std::string loadError;
      if (!GltfIO::Load((fs::path(Assets::Root()) / file).string(), scene, loadError)) {
        error = where + ": " + loadError;
        return nullptr;
      }
      it = files_.emplace(file, std::move(scene)).first;
    }
    // Mesh names are tried over all nodes before node names, so a node that happens to bear the
    // wanted name cannot hide a mesh that really has it. Within each pass the first match wins.
    for (auto& n : it->second.nodes)
      if (n.mesh && n.mesh->name == meshName) return n.mesh;
    for (auto& n : it->second.nodes)
      if (n.mesh && n.name == meshName) return n.mesh;
    error = where + ": no mesh \"" + meshName + "\" in " + file;
    return nullptr;
  }

 private:
  // Keyed by file as written in the reference. The meshes handed out are shared pointers, so they
  // outlive this map.
  std::map<std::string, GltfIO::Scene> files_;
};

// Flat-shaded orthographic rasteriser for the icons, 4 samples per pixel side.
class IconCanvas {
 public:
  // A size of 64 gives 256 samples a side and 65536 entries in each buffer. The depth starts far
  // behind any model, so the first surface on a sample is taken.
  explicit IconCanvas(int size) : size_(size), n_(size * SAMPLES) {
    depth_.assign(static_cast<size_t>(n_) * n_, -1e30f);
    color_.assign(static_cast<size_t>(n_) * n_, Vector3(0.0f));
    covered_.assign(static_cast<size_t>(n_) * n_, 0);
  }

  // Screen position (x right, y down, in samples) and depth (larger is nearer) of world points.
  void Fit(const std::vector<Vector3>& points) {
    // Must run before Triangle, since Project uses the scale and centre set here. The longer side
    // of the projected bounds fills 86% of the canvas: an extent of 2 on 256 samples gives a scale
    // of 110.08, so the model spans about 220 samples. A single point has no extent and keeps a
    // scale of 1.
    if (points.empty()) return;
    Vector2 lo(1e30f), hi(-1e30f);
    for (auto& p : points) {
      Vector2 s(glm::dot(p, right_), glm::dot(p, up_));
      lo = glm::min(lo, s);
      hi = glm::max(hi, s);
    }
    float extent = std::max(hi.x - lo.x, hi.y - lo.y);
    scale_ = extent > 0.0f ? (n_ * 0.86f) / extent : 1.0f;
    center_ = (lo + hi) * 0.5f;
  }

  void Triangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& color) {
    Vector3 pa = Project(a), pb = Project(b), pc = Project(c);
    // The area is signed, and dividing the edge values by it makes the weights positive inside for
    // either winding. So triangles facing away are drawn too, and depth settles what is seen.
    // Slivers are left out before that division.
    float area = Edge(pa, pb, pc);
    if (std::abs(area) < 1e-8f) return;
    // The bounds are clamped to the canvas, so the loops below cannot index outside the buffers.
    int x0 = std::max(0, static_cast<int>(std::floor(std::min({pa.x, pb.x, pc.x}))));
    int x1 = std::min(n_ - 1, static_cast<int>(std::ceil(std::max({pa.x, pb.x, pc.x}))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min({pa.y, pb.y, pc.y}))));
    int y1 = std::min(n_ - 1, static_cast<int>(std::ceil(std::max({pa.y, pb.y, pc.y}))));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        // Tests the middle of the sample, hence the half added to each coordinate.
        Vector3 p(x + 0.5f, y + 0.5f, 0.0f);
        float w0 = Edge(pb, pc, p) / area, w1 = Edge(pc, pa, p) / area, w2 = Edge(pa, pb, p) / area;
        if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
        // Linear blending of depth is exact here because the projection is orthographic.
        float z = w0 * pa.z + w1 * pb.z + w2 * pc.z;
        size_t i = static_cast<size_t>(y) * n_ + x;
        // At equal depth the triangle drawn first keeps the sample.
        if (z <= depth_[i]) continue;
        depth_[i] = z;
        color_[i] = color;
        covered_[i] = 1;
      }
  }

  // Averages the colour over the covered samples alone and puts the coverage into alpha, so edges
  // fade out instead of darkening. With 4 of 16 samples covered, alpha is 255 * 4 / 16 = 63.75,
  // stored as 64.
  ImageIO::Image Resolve() const {
    ImageIO::Image img(size_, size_);
    for (int y = 0; y < size_; ++y)
      for (int x = 0; x < size_; ++x) {
        Vector3 sum(0.0f);
        int count = 0;
        for (int sy = 0; sy < SAMPLES; ++sy)
          for (int sx = 0; sx < SAMPLES; ++sx) {
            size_t i = static_cast<size_t>(y * SAMPLES + sy) * n_ + (x * SAMPLES + sx);
            if (!covered_[i]) continue;
            sum += color_[i];
            ++count;
          }
        uint8_t* px = img.At(x, y);
        if (count == 0) continue;
        Vector3 c = sum / static_cast<float>(count);
        for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(std::lround(math::Clamp01(c[k]) * 255.0f));
        px[3] = static_cast<uint8_t>(std::lround(255.0f * count / (SAMPLES * SAMPLES)));
      }
    return img;
  }

  // Light from above, a little from the viewer's side, so the three visible box faces differ.
  static float Shade(const Vector3& normal) {
    // The result runs from 0.5 for a face turned away from the light to 1 for one facing it, so no
    // face goes black.
    const Vector3 light = glm::normalize(Vector3(0.3f, 1.0f, 0.6f));
    return 0.5f + 0.5f * std::max(0.0f, glm::dot(math::Normalized(normal), light));
  }

 private:
  static constexpr int SAMPLES = 4;
  // Twice the signed area of the triangle a, b, p: its sign tells on which side of the line from a
  // to b the point lies, and 0 means on the line.
  static float Edge(const Vector3& a, const Vector3& b, const Vector3& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  }
  Vector3 Project(const Vector3& p) const {
    // Maps the fitted centre to the middle of the canvas. The vertical part is subtracted the
    // other way round because up_ points up while rows count downwards.
    Vector2 s(glm::dot(p, right_), glm::dot(p, up_));
    return Vector3((s.x - center_.x) * scale_ + n_ * 0.5f, (center_.y - s.y) * scale_ + n_ * 0.5f, glm::dot(p, eye_));
  }

  int size_, n_;
  // Seen from the (+x, +y, +z) corner.
  Vector3 eye_ = glm::normalize(Vector3(1.0f, 1.0f, 1.0f));
  // The three view axes are at right angles, or the picture would be skewed: (1, 0, -1) and (-1,
  // 2, -1) each give 0 when dotted with (1, 1, 1) and with each other. Change them together.
  Vector3 right_ = glm::normalize(Vector3(1.0f, 0.0f, -1.0f));
  Vector3 up_ = glm::normalize(Vector3(-1.0f, 2.0f, -1.0f));
  float scale_ = 1.0f;
  Vector2 center_{0.0f};
  std::vector<float> depth_;
  std::vector<Vector3> color_;
  std::vector<uint8_t> covered_;
};

// For process 1234, "Tower.json" becomes ".Tower.json.part1234". The process id keeps two running
// writers from using the same temporary file.
std::string AsideName(const fs::path& p) { return "." + p.filename().string() + ".part" + std::to_string(::getpid()); }
}  // namespace

void RegisterArenaAssetTypes() {
  Assets::RegisterParser<ColorGroup>("ColorGroup", &ArenaAssets::ColorGroupFromJson);
  Assets::RegisterParser<BaseModel>("BaseModel", &ArenaAssets::BaseModelFromJson);
}

std::vector<ColorGroupPtr> LoadColorGroups() {
  RegisterArenaAssetTypes();
  std::vector<std::string> keys;
  auto all = Assets::LoadAll<ColorGroup>(COLOR_FOLDER, &keys);
  std::vector<ColorGroupPtr> out;
  for (size_t i = 0; i < all.size(); ++i) {
    const ColorGroupPtr& g = all[i];
    // Too few materials drop the whole palette, while a material without "_BaseColor" is only
    // warned about and the palette stays. Indexing with i works because LoadAll fills keys in step
    // with its result.
    if (g->GetCubeMaterialCount() < 3) {
      ReportOnce(g, Log::Level::Error,
                 "Palette \"" + keys[i] + "\": " + std::to_string(g->GetCubeMaterialCount()) +
                     " cube materials, at least 3 are needed; left out");
      continue;
    }
    for (int m = 0; m < g->GetCubeMaterialCount(); ++m)
      if (!g->cubeMaterials[m]->Colors().count("_BaseColor"))
        ReportOnce(g, Log::Level::Warning,
                   "Palette \"" + keys[i] + "\": cube material " + std::to_string(m) + " has no \"_BaseColor\"");
    out.push_back(g);
  }
  return out;
}

std::vector<BaseModelPtr> LoadBaseModels() {
  // Loaded first because each part is checked against each of these palettes. A palette that was
  // left out asks nothing of the models.
  std::vector<ColorGroupPtr> palettes = LoadColorGroups();
  std::vector<std::string> keys;
  auto all = Assets::LoadAll<BaseModel>(BASE_FOLDER, &keys);
  std::vector<BaseModelPtr> out;
  std::map<int, std::string> idOwner;
  for (size_t i = 0; i < all.size(); ++i) {
    const BaseModelPtr& model = all[i];
    const std::string who = "Model \"" + keys[i] + "\": ";
    // Holds the first fault found. The checks after it run only while it is empty, so a model is
    // reported for one thing at a time.
    std::string fault;
    if (model->modelDatas.empty()) fault = "has no parts";
    for (size_t p = 0; fault.empty() && p < model->modelDatas.size(); ++p) {
      const auto& part = model->modelDatas[p];
      std::string partName = "part " + std::to_string(p) + (part.Mesh ? " (\"" + part.Mesh->name + "\")" : "");
      for (const ColorGroupPtr& palette : palettes) {
        // When a part lists the same palette twice, the first entry is the one checked.
        const BaseModel::ColorRef* first = nullptr;
        for (const auto& ref : part.ColorRefs)
          if (ref.Ref == palette) {
            first = &ref;
            break;
          }
        std::string paletteKey = KeyOfPalette(*palette);
        if (!first) {
          fault = partName + " has no colour entry for palette \"" + paletteKey + "\"";
          break;
        }
        // ColorID indexes the cube materials: with 3 of them, 0 to 2 pass and 3 is refused.
        if (first->ColorID < 0 || first->ColorID >= palette->GetCubeMaterialCount()) {
          fault = partName + " has ColorID " + std::to_string(first->ColorID) + ", outside the " +
                  std::to_string(palette->GetCubeMaterialCount()) + " cube materials of palette \"" + paletteKey + "\"";
          break;
        }
      }
    }
    if (fault.empty()) {
      // Only a model that passed the other checks claims its id, so a faulty one cannot push out a
      // good one. Of two good models with the same id, the first in load order stays.
      auto owner = idOwner.find(model->id);
      if (owner != idOwner.end())
        fault = "id " + std::to_string(model->id) + " is already used by \"" + owner->second + "\"";
      else
        idOwner[model->id] = keys[i];
    }
    if (!fault.empty()) {
      ReportOnce(model, Log::Level::Error, who + fault + "; left out");
      continue;
    }
    out.push_back(model);
  }
  return out;
}

// The palettes named in AUTHORING_PALETTES come first and in that order, then the remaining valid
// ones in load order. A named palette that is absent or was left out is skipped.
std::vector<ColorGroupPtr> AuthoringPalettes() {
  std::vector<ColorGroupPtr> valid = LoadColorGroups();
  std::vector<ColorGroupPtr> out;
  for (const char* key : AUTHORING_PALETTES)
    for (auto& g : valid)
      if (Assets::KeyOf(g.get()) == key) out.push_back(g);
  for (auto& g : valid)
    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  return out;
}

namespace ArenaAssets {
nlohmann::ordered_json ColorGroupToJson(const ColorGroup& group) {
  nlohmann::ordered_json j;
  j["wallMaterial"] = group.wallMaterial ? MaterialJson::ToJson(*group.wallMaterial) : nlohmann::ordered_json();
  j["groundMaterial"] = group.groundMaterial ? MaterialJson::ToJson(*group.groundMaterial) : nlohmann::ordered_json();
  nlohmann::ordered_json cubes = nlohmann::ordered_json::array();
  // A null material is written as JSON null rather than skipped, so the ones after it keep the
  // positions that ColorID refers to.
  for (auto& m : group.cubeMaterials) cubes.push_back(m ? MaterialJson::ToJson(*m) : nlohmann::ordered_json());
  j["cubeMaterials"] = cubes;
  return j;
}

// Accepts any number of cube materials, even none; LoadColorGroups applies the minimum. One
// material that cannot be read refuses the whole palette, since dropping it would shift the
// indexes behind it.
ColorGroupPtr ColorGroupFromJson(const nlohmann::json& doc, const std::string& key, std::string& error) {
  if (!doc.is_object()) {
    error = "expected a palette object";
    return nullptr;
  }
  if (!RefuseUnknown(doc, {"wallMaterial", "groundMaterial", "cubeMaterials"}, "", error)) return nullptr;
  auto g = std::make_shared<ColorGroup>();
  g->name = NameOfKey(key);
  // Pairs each field name with the member it fills, so both required materials go through the same
  // checks.
  for (auto [field, slot] :
       {std::pair{"wallMaterial", &g->wallMaterial}, std::pair{"groundMaterial", &g->groundMaterial}}) {
    auto it = doc.find(field);
    if (it == doc.end()) {
      error = std::string(field) + ": missing";
      return nullptr;
    }
    *slot = MaterialJson::FromJson(*it, error, field);
    if (!*slot) return nullptr;
  }
  auto cubes = doc.find("cubeMaterials");
  if (cubes == doc.end() || !cubes->is_array()) {
    error = "cubeMaterials: expected a list of materials";
    return nullptr;
  }
  for (size_t i = 0; i < cubes->size(); ++i) {
    MaterialPtr m = MaterialJson::FromJson((*cubes)[i], error, "cubeMaterials[" + std::to_string(i) + "]");
    if (!m) return nullptr;
    g->cubeMaterials.push_back(m);
  }
  return g;
}

// Most faults return nullptr with the error set. Three are only logged and the model is still
// built: an icon that is not a file, a palette that cannot be loaded and a maxCount that differs
// from the parts' sum. Whether the colours cover the palettes is left to LoadBaseModels.
BaseModelPtr BaseModelFromJson(const nlohmann::json& doc, const std::string& key, std::string& error) {
  if (!doc.is_object()) {
    error = "expected a model object";
    return nullptr;
  }
  if (!RefuseUnknown(doc, {"id", "icon", "modelDatas", "maxCount"}, "", error)) return nullptr;
  auto model = std::make_shared<BaseModel>();
  model->name = NameOfKey(key);
  if (!ReadInt(doc, "id", "", model->id, error)) return nullptr;
  if (auto it = doc.find("icon"); it != doc.end()) {
    if (!it->is_string()) {
      error = "icon: expected a sprite key";
      return nullptr;
    }
    model->icon = it->get<std::string>();
    // With an error_code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    if (!model->icon.empty() &&
        (!Assets::IsSafeKey(model->icon) || !fs::is_regular_file(fs::path(Assets::Root()) / model->icon, ec)))
      Log::Warning("Model \"" + key + "\": icon \"" + model->icon + "\" is not a file under the asset folder");
  }
  auto parts = doc.find("modelDatas");
  if (parts == doc.end() || !parts->is_array()) {
    error = "modelDatas: expected a list of parts";
    return nullptr;
  }
  MeshFiles files;
  std::map<std::string, ColorGroupPtr> palettes;  // each named palette loaded once per model
  std::vector<BaseModel::ModelData> datas;
  int64_t cubes = 0;  // the parts' Count added up, which the plate counts in an int
  for (size_t i = 0; i < parts->size(); ++i) {
    const nlohmann::json& p = (*parts)[i];
    std::string where = "modelDatas[" + std::to_string(i) + "]";
    if (!p.is_object()) {
      error = where + ": expected a part object";
      return nullptr;
    }
    if (!RefuseUnknown(p, {"Mesh", "ColorRef", "Count", "Position", "Size"}, where, error)) return nullptr;
    BaseModel::ModelData d;
    auto mesh = p.find("Mesh");
    if (mesh == p.end() || !mesh->is_string()) {
      error = where + ".Mesh: expected \"<file>#<mesh name>\"";
      return nullptr;
    }
    d.Mesh = files.Find(mesh->get<std::string>(), where + ".Mesh", error);
    if (!d.Mesh) return nullptr;
    if (!ReadInt(p, "Count", where, d.Count, error)) return nullptr;
    if (d.Count < 0) {
      error = where + ".Count: must not be negative";
      return nullptr;
    }
    cubes += d.Count;
    // Tested after each part, so the 64-bit sum is never more than one int past the limit. Counts
    // of 2000000000 and 500000000 add up to 2500000000, above 2147483647, and the second part is
    // refused.
    if (cubes > INT_MAX) {
      error = where + ".Count: " + std::to_string(d.Count) + " brings the parts' Count to " + std::to_string(cubes) +
              ", more than " + std::to_string(INT_MAX);
      return nullptr;
    }
    if (!ReadVector3(p, "Position", where, d.Position, error) || !ReadVector3(p, "Size", where, d.Size, error))
      return nullptr;
    auto refs = p.find("ColorRef");
    if (refs == p.end() || !refs->is_array()) {
      error = where + ".ColorRef: expected a list of colour entries";
      return nullptr;
    }
    for (size_t r = 0; r < refs->size(); ++r) {
      const nlohmann::json& e = (*refs)[r];
      std::string rw = where + ".ColorRef[" + std::to_string(r) + "]";
      if (!e.is_object()) {
        error = rw + ": expected {\"Ref\": <palette key>, \"ColorID\": <index>}";
        return nullptr;
      }
      if (!RefuseUnknown(e, {"Ref", "ColorID"}, rw, error)) return nullptr;
      auto ref = e.find("Ref");
      if (ref == e.end() || !ref->is_string()) {
        error = rw + ".Ref: expected a palette key";
        return nullptr;
      }
      BaseModel::ColorRef out;
      if (!ReadInt(e, "ColorID", rw, out.ColorID, error)) return nullptr;
      std::string paletteKey = ref->get<std::string>();
      auto known = palettes.find(paletteKey);
      // A failed load is stored as a null pointer too, so a bad key is tried once per model,
      // though each entry naming it is warned about.
      if (known == palettes.end()) known = palettes.emplace(paletteKey, Assets::Load<ColorGroup>(paletteKey)).first;
      out.Ref = known->second;
      if (!out.Ref) {
        Log::Warning("Model \"" + key + "\": " + rw + ": palette \"" + paletteKey +
                     "\" cannot be loaded; entry dropped");
        continue;
      }
      d.ColorRefs.push_back(out);
    }
    datas.push_back(std::move(d));
  }
  // Has to come before the maxCount check, which compares the document's number with the one the
  // model holds by then.
  model->SetModelPosition(std::move(datas));
  // The field is optional and never overrides the model's own number: a different value only
  // warns, but one that is not a readable integer refuses the model.
  if (doc.contains("maxCount")) {
    int maxCount = 0;
    if (!ReadInt(doc, "maxCount", "", maxCount, error)) return nullptr;
    if (maxCount != model->maxCount)
      Log::Warning("Model \"" + key + "\": maxCount " + std::to_string(maxCount) +
                   " is not the sum of the parts' Count; using " + std::to_string(model->maxCount));
  }
  return model;
}

// Works in two passes: every file is first written in full beside its target, and only then are
// they renamed in the order given. A failed write, on a full disk for instance, therefore leaves
// all the old files untouched. If a rename fails, the targets already renamed stay replaced and
// the remaining temporary files are removed.
bool WriteFilesTogether(const std::vector<std::pair<std::string, std::string>>& files, std::string& error) {
  std::vector<std::pair<fs::path, fs::path>> moves;
  std::error_code ec;
  auto cleanup = [&] {
    // After some renames a few of these paths no longer exist; removing a missing file is not an
    // error.
    for (auto& [aside, target] : moves) fs::remove(aside, ec);
  };
  for (auto& [path, bytes] : files) {
    fs::path target(path);
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Its result is not looked at: without the directory the file cannot be opened, and the stream
    // test below reports that.
    fs::create_directories(dir, ec);
    fs::path aside = dir / AsideName(target);
    // Noted before the writing starts, so that a half-written file is cleaned up as well.
    moves.emplace_back(aside, target);
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test because buffered bytes may reach the disk only here, and their
    // failure shows only afterwards.
    out.close();
    if (!out) {
      error = path + ": cannot write";
      cleanup();
      return false;
    }
  }
  for (auto& [aside, target] : moves) {
    // Both paths are in the same directory, so the rename stays within one file system and
    // replaces the old file in a single step.
    fs::rename(aside, target, ec);
    if (ec) {
      error = target.string() + ": cannot write";
      cleanup();
      return false;
    }
  }
  return true;
}

bool WriteColorGroup(const ColorGroup& group, const std::string& root, const std::string& name, std::string& error) {
  // The name becomes part of a file name, so a slash would put the file in another folder.
  if (!Assets::IsSafeKey(name) || name.find('/') != std::string::npos) {
    error = "\"" + name + "\" is not a plain asset name";
    return false;
  }
  std::string path = (fs::path(root) / COLOR_FOLDER / (name + ".json")).string();
  return WriteFilesTogether({{path, ColorGroupToJson(group).dump(2) + "\n"}}, error);
}

// Builds the mesh file, the icon and the model document in memory and hands them over in one go,
// so a missing mesh or a failed encoding returns before anything on disk has changed. With a null
// icon no picture is written and the model keeps its present icon key.
bool WriteBaseModel(const BaseModel& model, const std::string& root, const std::string& name,
                    const ImageIO::Image* icon, std::string& error) {
  if (!Assets::IsSafeKey(name) || name.find('/') != std::string::npos) {
    error = "\"" + name + "\" is not a plain asset name";
    return false;
  }
  const std::string meshKey = std::string(BASE_FOLDER) + "/meshes/" + name + ".gltf";
  const std::string iconKey = std::string(BASE_FOLDER) + "/icons/" + name + ".png";

  // One node per distinct mesh, named after it; names are made unique since the model refers to them.
  GltfIO::Scene scene;
  GltfIO::Node rootNode;
  rootNode.name = name;
  int rootIndex = scene.AddNode(rootNode);
  // Keyed by the mesh's address: parts that share a mesh refer to one node, while two separate
  // meshes with equal content are both written.
  std::map<const Mesh*, std::string> written;
  std::set<std::string> used;
  nlohmann::ordered_json parts = nlohmann::ordered_json::array();
  for (size_t i = 0; i < model.modelDatas.size(); ++i) {
    const auto& d = model.modelDatas[i];
    if (!d.Mesh) {
      error = "part " + std::to_string(i) + " has no mesh";
      return false;
    }
    auto found = written.find(d.Mesh.get());
    if (found == written.end()) {
      std::string meshName = d.Mesh->name.empty() ? "Part" : d.Mesh->name;
      // Two different meshes both named "Brick" are written as "Brick" and "Brick 2".
      // MeshFiles::Find takes the first match, so with equal names the second part would load the
      // wrong mesh.
      for (int n = 2; used.count(meshName); ++n) meshName = d.Mesh->name + " " + std::to_string(n);
      used.insert(meshName);
      MeshPtr mesh = d.Mesh;
      if (mesh->name != meshName) {
        // Renames a copy, since the caller's model still uses the original.
        mesh = std::make_shared<Mesh>(*d.Mesh);
        mesh->name = meshName;
      }
      GltfIO::Node node;
      node.name = meshName;
      node.mesh = mesh;
      scene.AddNode(node, rootIndex);
      found = written.emplace(d.Mesh.get(), meshName).first;
    }
    nlohmann::ordered_json refs = nlohmann::ordered_json::array();
    for (const auto& r : d.ColorRefs) {
      // An entry without a palette has no key to write, and the parser would refuse it without
      // one.
      if (!r.Ref) continue;
      refs.push_back({{"Ref", KeyOfPalette(*r.Ref)}, {"ColorID", r.ColorID}});
    }
    nlohmann::ordered_json part;
    part["Mesh"] = meshKey + "#" + found->second;
    part["ColorRef"] = refs;
    part["Count"] = d.Count;
    part["Position"] = VectorJson(d.Position);
    part["Size"] = VectorJson(d.Size);
    parts.push_back(part);
  }
  std::string gltf;
  if (!GltfIO::WriteToString(scene, gltf, error)) return false;
  nlohmann::ordered_json doc;
  doc["id"] = model.id;
  doc["icon"] = icon ? iconKey : model.icon;
  doc["modelDatas"] = parts;
  doc["maxCount"] = model.maxCount;

  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back((fs::path(root) / meshKey).string(), gltf);
  if (icon) {
    std::vector<uint8_t> png;
    if (!ImageIO::EncodePng(*icon, png, error)) return false;
    files.emplace_back((fs::path(root) / iconKey).string(), std::string(png.begin(), png.end()));
  }
  // The model last, so a reader never finds it before its meshes.
  files.emplace_back((fs::path(root) / BASE_FOLDER / (name + ".json")).string(), doc.dump(2) + "\n");
  return WriteFilesTogether(files, error);
}

// Goes over the parts twice, because the scale has to be fitted to all vertices before the first
// triangle is drawn. Each vertex is moved by its part's Position; Size plays no role in the
// picture. A model without meshes gives an image with nothing drawn.
ImageIO::Image RenderIcon(const BaseModel& model, int size) {
  IconCanvas canvas(size);
  std::vector<Vector3> points;
  for (const auto& d : model.modelDatas)
    if (d.Mesh)
      for (const auto& v : d.Mesh->vertices) points.push_back(v + d.Position);
  canvas.Fit(points);
  for (const auto& d : model.modelDatas) {
    if (!d.Mesh) continue;
    // Grey stands in when the part has no usable colour. Otherwise the first colour entry decides,
    // so the icon shows the part in the palette it lists first.
    Vector3 base(0.7f);
    if (!d.ColorRefs.empty() && d.ColorRefs[0].Ref) {
      const ColorGroup& g = *d.ColorRefs[0].Ref;
      int id = d.ColorRefs[0].ColorID;
      if (id >= 0 && id < g.GetCubeMaterialCount() && g.cubeMaterials[id])
        base = Vector3(g.cubeMaterials[id]->MainColor());
    }
    const auto& v = d.Mesh->vertices;
    const auto& idx = d.Mesh->indices;
    // Leftover indices that do not make up a triangle are ignored: 7 indices give 2 triangles.
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
      // A triangle that points past the vertices is skipped, so the reads below stay in range.
      if (idx[i] >= v.size() || idx[i + 1] >= v.size() || idx[i + 2] >= v.size()) continue;
      Vector3 a = v[idx[i]] + d.Position, b = v[idx[i + 1]] + d.Position, c = v[idx[i + 2]] + d.Position;
      // The normal comes from the order of the corners, so the winding decides which side of a
      // face counts as lit. The whole triangle gets one colour.
      canvas.Triangle(a, b, c, base * IconCanvas::Shade(glm::cross(b - a, c - a)));
    }
  }
  return canvas.Resolve();
}
}  // namespace ArenaAssets
