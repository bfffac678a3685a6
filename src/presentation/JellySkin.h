#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Math.h"
#include "platform/render/Material.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Prefab.h"

class MeshRenderer;

// A skin: the jelly's material and the small models attached to it. Read-only asset of the
// resource folder "Skin"; ids run from 1 without gaps.
class JellySkin {
 public:
  struct PartData {
    PrefabPtr Model;
    Vector3 Offset{0.0f};  // resting local position under the jelly's "Skin" node
  };
  using AttachedPart = std::pair<Ref<GameObject>, PartData>;

  int id = 0;
  bool requireRV = false;
  std::string name;
  MaterialPtr material;
  std::vector<PartData> parts;
  std::string icon;
  std::string iconBack;

  int GetID() const { return id; }
  const std::string& GetName() const { return name; }
  bool IsRequireRV() const { return requireRV; }
  const MaterialPtr& GetMaterial() const { return material; }
  const std::vector<PartData>& GetParts() const { return parts; }
  std::pair<std::string, std::string> GetIcon() const { return {icon, iconBack}; }

  // Dresses the jelly drawn by `renderer`: its own copy of the skin material, and the parts
  // under its child "Skin" in place of whatever was there.
  std::vector<AttachedPart> Apply(MeshRenderer* renderer) const;
  // The local position of one part for this frame: its offset pushed in and out along itself
  // by a sine wave running from the material's impact origin toward its model origin.
  static Vector3 GetSkinPartsPosition(MeshRenderer* jellyRender, const PartData& partData);
  // Logs "Invalid ID <name>" when another skin of "Skin" has the same id.
  void IDValid() const;
};
using JellySkinPtr = std::shared_ptr<JellySkin>;
