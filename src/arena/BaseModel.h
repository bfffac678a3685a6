#pragma once
#include <memory>
#include <string>
#include <vector>

#include "arena/ColorGroup.h"
#include "platform/base/Math.h"
#include "platform/render/Mesh.h"

// A voxel model that a team plate builds part by part. Read-only asset of the folder "Base".
class BaseModel {
 public:
  struct ColorRef {
    ColorGroupPtr Ref;  // a palette
    int ColorID = 0;    // index into that palette's cube materials
  };
  struct ModelData {
    MeshPtr Mesh;
    std::vector<ColorRef> ColorRefs;  // the part's colour in each palette
    int Count = 0;                    // delivered cubes the part takes
    Vector3 Position{0.0f};           // in the model, local to its root
    Vector3 Size{0.0f};               // rendered box size when authored
    // The part's material for a palette (the first entry naming it), or nullptr.
    MaterialPtr GetColorMaterial(const ColorGroup* group) const;
  };

  int id = 0;
  std::string icon;  // sprite key of the finished model's picture
  std::vector<ModelData> modelDatas;
  int maxCount = 0;
  std::string name;  // the asset's name

  int GetModelCount() const { return static_cast<int>(modelDatas.size()); }
  // An index outside the list is an error: logged, and nullptr.
  const ModelData* GetModelData(int index) const;
  int GetMaxCount() const { return maxCount; }
  const std::string& GetIcon() const { return icon; }
  int GetID() const { return id; }
  void SetModelPosition(std::vector<ModelData> data);
  // Logs "Invalid ID <name>" when another model of "Base" has the same id.
  void IDValid() const;
};
using BaseModelPtr = std::shared_ptr<BaseModel>;
