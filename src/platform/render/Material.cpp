/*
 * Looks properties up with find rather than operator[], so asking for a missing name adds no entry
 * that Colors, Floats or Vectors would then list.
 */
#include "platform/render/Material.h"

bool Material::HasProperty(const std::string& p) const {
  return colors_.count(p) || floats_.count(p) || vectors_.count(p);
}
Color Material::GetColor(const std::string& p) const {
  auto it = colors_.find(p);
  return it == colors_.end() ? Color(1.0f) : it->second;
}
float Material::GetFloat(const std::string& p) const {
  auto it = floats_.find(p);
  return it == floats_.end() ? 0.0f : it->second;
}
Vector4 Material::GetVector(const std::string& p) const {
  auto it = vectors_.find(p);
  return it == vectors_.end() ? Vector4(0.0f) : it->second;
}
