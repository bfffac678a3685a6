#include "arena/BaseModel.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "arena/ArenaAssets.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"

MaterialPtr BaseModel::ModelData::GetColorMaterial(const ColorGroup* group) const {
  if (!group) return nullptr;
  for (const ColorRef& ref : ColorRefs)
    if (ref.Ref.get() == group) return group->GetCubeMaterial(ref.ColorID);
  return nullptr;
}

const BaseModel::ModelData* BaseModel::GetModelData(int index) const {
  if (index < 0 || index >= GetModelCount()) {
    Log::Error("BaseModel \"" + name + "\": part " + std::to_string(index) + " is outside 0.." +
               std::to_string(GetModelCount() - 1));
    return nullptr;
  }
  return &modelDatas[index];
}

void BaseModel::SetModelPosition(std::vector<ModelData> data) {
  modelDatas = std::move(data);
  // Added up wide: a sum past an int's range stops at its largest value (loaders refuse such models).
  int64_t sum = 0;
  for (const ModelData& d : modelDatas) sum += d.Count;
  maxCount = static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}

void BaseModel::IDValid() const {
  RegisterArenaAssetTypes();
  for (const BaseModelPtr& other : Assets::LoadAll<BaseModel>("Base")) {
    // The same asset (by identity, or the stored copy of the model being authored) is no conflict.
    if (other.get() == this || other->name == name) continue;
    if (other->id == id) {
      Log::Error("Invalid ID " + name);
      return;
    }
  }
}
