/*
 * Builds BaseModel assets from glTF files, without a designer at the editor. BuildModel keeps the
 * input meshes as parts through BaseMesh, and VoxelModel turns them into cubes through MeshVoxel.
 * Both first collect and check the parts, name and settings, then open a Session on the requested
 * asset root, set up a small scene, let the component fill a new model and pass it to Finish,
 * which checks the id, renders the icon and writes the asset. A problem ends the run with a result
 * code and its text in `report`, which also carries the success message.
 */
#include "arena/ModelAuthoring.h"

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "arena/ArenaAssets.h"
#include "arena/BaseMesh.h"
#include "arena/MeshVoxel.h"
#include "platform/assets/Assets.h"
#include "platform/assets/GltfIO.h"
#include "platform/base/JsonInt.h"
#include "platform/base/Log.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"

namespace fs = std::filesystem;

namespace ModelAuthoring {
namespace {
struct SourcePart {
  std::string file;
  GltfIO::Node node;
};

// The nodes of a file that stand for parts: the children of its single root, else its roots.
std::vector<int> PartNodes(const GltfIO::Scene& s) {
  // A lone root with children is taken as a mere container. A lone root without children is itself
  // the one part.
  if (s.roots.size() == 1 && !s.nodes[s.roots[0]].children.empty()) return s.nodes[s.roots[0]].children;
  return s.roots;
}

// Appends parts in file order, then node order. It stops at the first problem, and `parts` may
// then hold what was read before it.
bool CollectParts(const std::vector<std::string>& files, std::vector<SourcePart>& parts, std::string& error) {
  if (files.empty()) {
    error = "no input glTF file given";
    return false;
  }
  // Names must be unique across all the files, because settings and reference positions find their
  // part by name alone.
  std::map<std::string, std::string> seen;  // part name -> file
  for (const std::string& file : files) {
    GltfIO::Scene s;
    if (!GltfIO::Load(file, s, error)) return false;
    std::vector<int> ids = PartNodes(s);
    if (ids.empty()) {
      error = file + ": has no nodes";
      return false;
    }
    for (int id : ids) {
      const GltfIO::Node& n = s.nodes[id];
      if (n.name.empty()) {
        error = file + ": part node " + std::to_string(id) + " has no name";
        return false;
      }
      if (!n.mesh) {
        error = file + ": part \"" + n.name + "\" has no mesh";
        return false;
      }
      if (n.mesh->indices.empty()) {
        error = file + ": part \"" + n.name + "\" has an empty mesh";
        return false;
      }
      if (auto dup = seen.find(n.name); dup != seen.end()) {
        error = file + ": part \"" + n.name + "\" is also a part of " + dup->second;
        return false;
      }
      if (!n.children.empty())
        Log::Warning(file + ": the nodes under part \"" + n.name + "\" are ignored (a part is one mesh)");
      seen[n.name] = file;
      parts.push_back({file, n});
    }
  }
  return true;
}

// A model part has a position only, so the node's rotation and scale go into a copy of its mesh.
MeshPtr BakeRotationAndScale(const GltfIO::Node& n) {
  // With nothing to bake, the loaded mesh itself is returned and shared; otherwise a copy is
  // changed, so the source node keeps its mesh.
  if (n.rotation == Quaternion(1.0f, 0.0f, 0.0f, 0.0f) && n.scale == Vector3(1.0f)) return n.mesh;
  auto m = std::make_shared<Mesh>(*n.mesh);
  glm::mat3 scale(Vector3(n.scale.x, 0.0f, 0.0f), Vector3(0.0f, n.scale.y, 0.0f), Vector3(0.0f, 0.0f, n.scale.z));
  // Scale applies first, then rotation, as in the node's own transform.
  glm::mat3 linear = glm::mat3_cast(n.rotation) * scale;
  // Under uneven scale a normal moved by `linear` would no longer stand at right angles to its
  // face; the inverse transpose keeps it so. The length changes, hence the normalizing below.
  glm::mat3 normalMatrix = glm::transpose(glm::inverse(linear));
  for (auto& v : m->vertices) v = linear * v;
  for (auto& nn : m->normals) nn = math::Normalized(normalMatrix * nn);
  if (glm::determinant(linear) < 0.0f)  // a mirror turns the faces inside out
    for (size_t i = 0; i + 2 < m->indices.size(); i += 3) std::swap(m->indices[i + 1], m->indices[i + 2]);
  m->RecalculateBounds();
  return m;
}

// A fresh engine and asset state over the given root, put back as they were afterwards.
class Session {
 public:
  // The old root is saved before the body replaces it. Cached assets are dropped first, so that
  // nothing loaded from the previous root answers for the new one.
  explicit Session(const std::string& root) : previousRoot_(Assets::Root()) {
    Assets::UnloadAll();
    Assets::SetRoot(root);
    RegisterArenaAssetTypes();
  }
  ~Session() {
    // Reset by hand because members are destroyed only after this body: the engine and its scene
    // must go while the session's assets and root are still in place.
    engine_.reset();
    Assets::UnloadAll();
    Assets::SetRoot(previousRoot_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  std::string previousRoot_;
  std::unique_ptr<Engine> engine_ = std::make_unique<Engine>();
};

// Must run after CollectParts, which refuses an empty input list; front() below relies on that.
// Without a name in the settings, "models/tower.glb" gives "tower".
bool CheckName(const Request& request, std::string& name, std::string& error) {
  name = request.settings.name.empty() ? fs::path(request.inputs.front()).stem().string() : request.settings.name;
  // The name becomes a file directly under Base/, so a slash, which would lead into a subfolder,
  // is refused as well.
  if (name.empty() || !Assets::IsSafeKey(name) || name.find('/') != std::string::npos) {
    error = "\"" + name + "\" is not a plain asset name";
    return false;
  }
  if (!request.settings.id) {
    error = "no model id: give --id N or \"id\" in the side file";
    return false;
  }
  return true;
}

// Settings are looked up by part name, so a misspelt name would otherwise have no effect and go
// unnoticed.
bool CheckSettingsNameParts(const Settings& settings, const std::vector<SourcePart>& parts, std::string& error) {
  for (auto& [name, setting] : settings.parts) {
    bool found = false;
    for (auto& p : parts) found = found || p.node.name == name;
    if (!found) {
      error = "the settings name part \"" + name + "\", which no input file has";
      return false;
    }
  }
  return true;
}

// The same id on another asset of "Base" would make the loader leave one of them out.
bool CheckIdFree(const BaseModel& model, std::string& error) {
  std::error_code ec;
  // The error code overload does not throw; a folder that cannot be examined is treated like one
  // that does not exist.
  if (!fs::is_directory(fs::path(Assets::Root()) / "Base", ec)) return true;  // the first model
  for (const BaseModelPtr& other : Assets::LoadAll<BaseModel>("Base")) {
    // An asset of the same name is the one about to be replaced, so a model can be written again
    // under its own id.
    if (other->name == model.name || other->id != model.id) continue;
    error =
        "Invalid ID " + model.name + ": id " + std::to_string(model.id) + " is already the id of Base/" + other->name;
    return false;
  }
  return true;
}

// Needs an open Session, since the id check reads Base through the current asset root. It comes
// before rendering and writing, so a conflict leaves the stored assets untouched.
int Finish(BaseModel& model, const Request& request, std::string& report) {
  if (!CheckIdFree(model, report)) return BAD_INPUT;
  ImageIO::Image icon = ArenaAssets::RenderIcon(model, request.iconSize);
  if (!ArenaAssets::WriteBaseModel(model, request.assetsRoot, model.name, &icon, report)) return WRITE_FAILED;
  report = "wrote Base/" + model.name + ".json: id " + std::to_string(model.id) + ", " +
           std::to_string(model.GetModelCount()) + " parts, " + std::to_string(model.GetMaxCount()) + " cubes";
  return OK;
}
}  // namespace

bool ParseAssignment(const std::string& text, std::string& name, int& value, std::string& error) {
  // The last '=' divides the text, so a part name may contain one: "a=b=3" gives the name "a=b"
  // and the value 3. An empty name or number is refused.
  auto eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
    error = "expected NAME=NUMBER, got \"" + text + "\"";
    return false;
  }
  name = text.substr(0, eq);
  std::string number = text.substr(eq + 1);
  size_t used = 0;
  try {
    value = std::stoi(number, &used);
  } catch (const std::exception&) {
    // stoi throws on text without a number and on values outside an int. Zero never equals the
    // size of the non-empty number, so both end in the error below, as does "3x", where only 1 of
    // 2 characters is used.
    used = 0;
  }
  if (used != number.size()) {
    error = "expected a whole number after '=' in \"" + text + "\"";
    return false;
  }
  return true;
}

// Writes into `out` while reading: fields the file leaves out keep their values, and a failure
// leaves those already read in place. Unknown fields are errors, while part and palette names are
// accepted here and checked later against the real parts and palettes.
bool ParseSettings(const std::string& path, Settings& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": missing file";
    return false;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  // Parsing runs with exceptions off; broken text comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(buf.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = path + ": not a JSON object";
    return false;
  }
  // Returns false so that a caller can report and leave in one statement. The field path, such as
  // "parts.roof.Count", points to the faulty entry.
  auto fail = [&](const std::string& field, const std::string& why) {
    error = path + ": " + field + ": " + why;
    return false;
  };
  for (auto& [key, value] : doc.items()) {
    if (key == "id") {
      int id = 0;
      if (std::string why; !JsonInt::Read(value, id, why)) return fail("id", why);
      out.id = id;
    } else if (key == "name") {
      if (!value.is_string()) return fail("name", "expected a text");
      out.name = value.get<std::string>();
    } else if (key == "parts") {
      if (!value.is_object()) return fail("parts", "expected an object keyed by part name");
      for (auto& [part, s] : value.items()) {
        std::string where = "parts." + part;
        if (!s.is_object()) return fail(where, "expected an object");
        // An entry is created even for an empty object, so a part listed without fields still has
        // to exist in the input.
        PartSetting& setting = out.parts[part];
        for (auto& [field, v] : s.items()) {
          if (field == "Count") {
            int count = 0;
            if (std::string why; !JsonInt::Read(v, count, why)) return fail(where + ".Count", why);
            if (count < 0) return fail(where + ".Count", "expected a whole number >= 0");
            setting.count = count;
          } else if (field == "ColorID") {
            // The range depends on the palettes, which are not loaded at this point; BuildModel
            // and VoxelModel check it.
            int colorID = 0;
            if (std::string why; !JsonInt::Read(v, colorID, why)) return fail(where + ".ColorID", why);
            setting.colorID = colorID;
          } else if (field == "ColorIDs") {
            if (!v.is_object()) return fail(where + ".ColorIDs", "expected an object keyed by palette name");
            for (auto& [palette, id] : v.items()) {
              int colorID = 0;
              if (std::string why; !JsonInt::Read(id, colorID, why)) return fail(where + ".ColorIDs." + palette, why);
              setting.colorIDs[palette] = colorID;
            }
          } else {
            return fail(where + "." + field, "unknown field");
          }
        }
      }
    } else {
      return fail(key, "unknown field");
    }
  }
  return true;
}

// Stands in for the designer's steps on a BaseMesh: children, sorting, data, counts and colours,
// optional positions, then Write. Each part needs a Count from the settings, and nothing is
// written until all of them have passed the checks.
int BuildModel(const Request& request, std::string& report) {
  std::vector<SourcePart> parts;
  std::string name;
  // The order matters: the later checks use the inputs and parts that CollectParts has accepted.
  if (!CollectParts(request.inputs, parts, report) || !CheckName(request, name, report) ||
      !CheckSettingsNameParts(request.settings, parts, report))
    return BAD_INPUT;
  GltfIO::Scene posScene;
  if (!request.posRef.empty() && !GltfIO::Load(request.posRef, posScene, report)) return BAD_INPUT;

  // Declared before the palettes and the model, so it is destroyed after them and the asset state
  // is restored last.
  Session session(request.assetsRoot);
  std::vector<ColorGroupPtr> palettes = AuthoringPalettes();

  GameObject* root = GameObject::Create(name);
  BaseMesh* baseMesh = root->AddComponent<BaseMesh>();
  for (const SourcePart& p : parts) {
    GameObject* child = GameObject::Create(p.node.name, root->GetTransform());
    child->GetTransform()->SetLocalPosition(p.node.position);
    // The child carries the position alone; rotation and scale go into the mesh, since a stored
    // part has no field for them.
    child->AddComponent<MeshRenderer>()->SetMesh(BakeRotationAndScale(p.node));
  }
  // Sorting comes first because InitData takes the children in sibling order. Both must precede
  // the counts filled in below, as they do nothing once a part is counted.
  baseMesh->SortChild();
  baseMesh->InitData();

  // What the designer fills in: counts and colour ids, with an entry for every palette of "Color".
  int64_t cubes = 0;
  for (BaseMesh::Data& d : baseMesh->datas) {
    const std::string partName = d.Mesh->GetGameObject()->Name();
    auto it = request.settings.parts.find(partName);
    // A missing Count is an error, but an explicit 0 is accepted.
    if (it == request.settings.parts.end() || !it->second.count) {
      report = "part \"" + partName + "\" has no Count: give it in the side file or as --count " + partName + "=N";
      return BAD_INPUT;
    }
    const PartSetting& s = it->second;
    d.Count = *s.count;
    cubes += d.Count;
    // The sum is kept in 64 bits so that passing an int's range can be seen: 2147483647 plus 1 is
    // reported as 2147483648. Without this check SetModelPosition would silently cap the total.
    if (cubes > INT_MAX) {
      report = "part \"" + partName + "\": its Count " + std::to_string(d.Count) + " brings the model's cubes to " +
               std::to_string(cubes) + ", more than " + std::to_string(INT_MAX);
      return BAD_INPUT;
    }
    // Palettes are compared by identity. Those beyond the three that InitData sets up are added,
    // so the part has a colour in each one.
    for (const ColorGroupPtr& p : palettes) {
      bool listed = false;
      for (auto& ref : d.ColorRef) listed = listed || ref.Ref == p;
      if (!listed) d.ColorRef.push_back({p, 0});
    }
    for (auto& ref : d.ColorRef) {
      // An entry is null when its palette could not be loaded. This must be caught before the name
      // lookups here and in the loop below.
      if (!ref.Ref) {
        report = "the palettes Color/RGB, Color/Color02 and Color/Color03 are needed under " + request.assetsRoot;
        return BAD_INPUT;
      }
      auto own = s.colorIDs.find(ref.Ref->name);
      // The palette's own id wins, then the part's general ColorID, then 0. With ColorID 2 and
      // ColorIDs {"RGB": 5}, RGB gets 5 and the other palettes get 2.
      ref.ColorID = own != s.colorIDs.end() ? own->second : s.colorID.value_or(0);
      if (ref.ColorID < 0 || ref.ColorID >= ref.Ref->GetCubeMaterialCount()) {
        report = "part \"" + partName + "\": ColorID " + std::to_string(ref.ColorID) + " is outside the " +
                 std::to_string(ref.Ref->GetCubeMaterialCount()) + " cube materials of palette " + ref.Ref->name;
        return BAD_INPUT;
      }
    }
    // An id for a palette that does not exist would never be picked up above, so it is refused.
    for (auto& [palette, id] : s.colorIDs) {
      bool known = false;
      for (auto& ref : d.ColorRef) known = known || ref.Ref->name == palette;
      if (!known) {
        report = "part \"" + partName + "\": no valid palette \"" + palette + "\" in Color/";
        return BAD_INPUT;
      }
    }
  }

  if (!request.posRef.empty()) {
    GameObject* refRoot = GameObject::Create("PosRef");
    for (int id : PartNodes(posScene)) {
      const GltfIO::Node& n = posScene.nodes[id];
      GameObject::Create(n.name, refRoot->GetTransform())->GetTransform()->SetLocalPosition(n.position);
      // Only a warning: an extra node changes nothing, and a part that the reference does not name
      // keeps its own position.
      if (!root->GetTransform()->Find(n.name))
        Log::Warning(request.posRef + ": node \"" + n.name + "\" names no part; its position is not used");
    }
    baseMesh->posRef = refRoot;
    // Runs before Write so that the new positions are stored. The parts are not sorted again and
    // keep the order of their original heights.
    baseMesh->ReplacePosition();
  }

  auto model = std::make_shared<BaseModel>();
  // CheckName has already made sure that an id is present.
  model->id = *request.settings.id;
  model->name = name;
  baseMesh->baseModel = model;
  baseMesh->Write();
  return Finish(*model, request, report);
}

// Follows the same course as BuildModel, but MeshVoxel makes the part meshes, counts and
// positions, so a part's settings may give a single ColorID and nothing else.
int VoxelModel(const Request& request, std::string& report) {
  std::vector<SourcePart> parts;
  std::string name;
  if (!CollectParts(request.inputs, parts, report) || !CheckName(request, name, report) ||
      !CheckSettingsNameParts(request.settings, parts, report))
    return BAD_INPUT;
  for (auto& [part, s] : request.settings.parts)
    if (s.count || !s.colorIDs.empty()) {
      report = "part \"" + part + "\": a voxel part takes one ColorID only; its Count is its number of cells";
      return BAD_INPUT;
    }

  Session session(request.assetsRoot);
  std::vector<ColorGroupPtr> palettes = AuthoringPalettes();
  // Voxel parts take their colours from these palettes alone; without one they would have no
  // colour entry.
  if (palettes.empty()) {
    report = "no valid palette in " + (fs::path(request.assetsRoot) / "Color").string();
    return BAD_INPUT;
  }
  GameObject* root = GameObject::Create(name);
  MeshVoxel* voxel = root->AddComponent<MeshVoxel>();
  for (const SourcePart& p : parts) {
    GameObject* child = GameObject::Create(p.node.name, root->GetTransform());
    child->GetTransform()->SetLocalPosition(p.node.position);
    // Unlike in BuildModel, the full transform stays on the child, because the voxel test works on
    // the mesh in world space.
    child->GetTransform()->SetLocalRotation(p.node.rotation);
    child->GetTransform()->SetLocalScale(p.node.scale);
    auto* r = child->AddComponent<MeshRenderer>();
    r->SetMesh(p.node.mesh);
    int colorID = 0;
    if (auto it = request.settings.parts.find(p.node.name); it != request.settings.parts.end())
      colorID = it->second.colorID.value_or(0);
    // Voxel() writes the same id for each palette, so it must fit the smallest one: with palettes
    // of 6 and 4 materials, id 5 is refused. A part without settings uses 0.
    for (const ColorGroupPtr& g : palettes)
      if (colorID < 0 || colorID >= g->GetCubeMaterialCount()) {
        report = "part \"" + p.node.name + "\": ColorID " + std::to_string(colorID) + " is outside the " +
                 std::to_string(g->GetCubeMaterialCount()) + " cube materials of palette " + g->name;
        return BAD_INPUT;
      }
    voxel->meshes.push_back({r, colorID});
  }
  auto model = std::make_shared<BaseModel>();
  model->id = *request.settings.id;
  model->name = name;
  voxel->baseModel = model;
  voxel->Voxel();
  // Voxel() only warns about a single part with no cells and leaves it out; the run fails when no
  // part is left at all.
  if (model->GetModelCount() == 0) {
    report = "no cell centre lies inside any of the meshes (are they closed and wound counter-clockwise?)";
    return BAD_INPUT;
  }
  return Finish(*model, request, report);
}
}  // namespace ModelAuthoring
