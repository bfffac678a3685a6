#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/render/Material.h"

// A palette: the materials of the walls, the ground and the loose cubes. Read-only asset
// of the resource folder "Color".
class ColorGroup {
 public:
  MaterialPtr wallMaterial;
  MaterialPtr groundMaterial;
  std::vector<MaterialPtr> cubeMaterials;
  std::string name;  // the asset's name ("RGB", "Color02", ...)

  const MaterialPtr& WallMaterial() const { return wallMaterial; }
  const MaterialPtr& GroundMaterial() const { return groundMaterial; }
  // One of the cube materials, drawn anew on every read (integer draw in [0, count)).
  MaterialPtr CubeMaterial() const;
  int GetCubeMaterialCount() const { return static_cast<int>(cubeMaterials.size()); }
  // An index outside the list is an error: logged, and nullptr.
  MaterialPtr GetCubeMaterial(int index) const;
};
using ColorGroupPtr = std::shared_ptr<ColorGroup>;
