/*
 * Hands out a palette's cube materials, either a random one or one by index; an empty list or a
 * bad index is logged and gives nullptr, so the result can be null.
 */
#include "arena/ColorGroup.h"

#include "platform/base/Log.h"
#include "platform/base/Random.h"

MaterialPtr ColorGroup::CubeMaterial() const {
  if (cubeMaterials.empty()) {
    Log::Error("ColorGroup \"" + name + "\": has no cube materials");
    return nullptr;
  }
  return cubeMaterials[Random::Range(0, GetCubeMaterialCount())];
}

MaterialPtr ColorGroup::GetCubeMaterial(int index) const {
  if (index < 0 || index >= GetCubeMaterialCount()) {
    Log::Error("ColorGroup \"" + name + "\": cube material " + std::to_string(index) + " is outside 0.." +
               std::to_string(GetCubeMaterialCount() - 1));
    return nullptr;
  }
  return cubeMaterials[index];
}
