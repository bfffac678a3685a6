#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/base/Math.h"

// Named shader properties (colours, floats, vectors) and a render queue. Assets share one
// Material; a renderer that writes its material works on its own copy.
class Material {
 public:
  Material() = default;
  explicit Material(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  void SetName(const std::string& n) { name_ = n; }
  const std::string& ShaderName() const { return shader_; }
  void SetShaderName(const std::string& s) { shader_ = s; }

  bool HasProperty(const std::string& prop) const;
  Color GetColor(const std::string& prop) const;  // "_BaseColor" etc.; white when missing
  void SetColor(const std::string& prop, const Color& c) { colors_[prop] = c; }
  float GetFloat(const std::string& prop) const;  // 0 when missing
  void SetFloat(const std::string& prop, float v) { floats_[prop] = v; }
  Vector4 GetVector(const std::string& prop) const;  // zero when missing
  void SetVector(const std::string& prop, const Vector4& v) { vectors_[prop] = v; }
  // The main colour, "_BaseColor".
  Color MainColor() const { return GetColor("_BaseColor"); }
  void SetMainColor(const Color& c) { SetColor("_BaseColor", c); }

  int RenderQueue() const { return renderQueue_; }
  void SetRenderQueue(int q) { renderQueue_ = q; }

  const std::map<std::string, Color>& Colors() const { return colors_; }
  const std::map<std::string, float>& Floats() const { return floats_; }
  const std::map<std::string, Vector4>& Vectors() const { return vectors_; }

 private:
  std::string name_;
  std::string shader_ = "Lit";
  std::map<std::string, Color> colors_;
  std::map<std::string, float> floats_;
  std::map<std::string, Vector4> vectors_;
  int renderQueue_ = 2000;
};
using MaterialPtr = std::shared_ptr<Material>;
