#pragma once
// Math types shared by the engine and the game: positions y up, rotations as quaternions,
// colours RGBA in [0, 1].
#include <string>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4 = glm::mat4;
using Color = glm::vec4;

// Axis-aligned box by centre and size.
struct Bounds {
  Vector3 center{0.0f};
  Vector3 size{0.0f};

  Vector3 Extents() const { return size * 0.5f; }
  Vector3 Min() const { return center - size * 0.5f; }
  Vector3 Max() const { return center + size * 0.5f; }
  // Touching faces count as intersecting.
  bool Intersects(const Bounds& o) const {
    Vector3 a0 = Min(), a1 = Max(), b0 = o.Min(), b1 = o.Max();
    return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
  }
  bool Contains(const Vector3& p) const {
    Vector3 a = Min(), b = Max();
    return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y && p.z >= a.z && p.z <= b.z;
  }
  void Encapsulate(const Vector3& p) {
    Vector3 a = glm::min(Min(), p), b = glm::max(Max(), p);
    center = (a + b) * 0.5f;
    size = b - a;
  }
  static Bounds FromMinMax(const Vector3& a, const Vector3& b) { return {(a + b) * 0.5f, b - a}; }
};

namespace math {
inline Quaternion Euler(float xDeg, float yDeg, float zDeg) {
  // Applied z, then x, then y (yaw last), so that a yaw turns the whole tilted object.
  Quaternion qx = glm::angleAxis(glm::radians(xDeg), Vector3(1, 0, 0));
  Quaternion qy = glm::angleAxis(glm::radians(yDeg), Vector3(0, 1, 0));
  Quaternion qz = glm::angleAxis(glm::radians(zDeg), Vector3(0, 0, 1));
  return qy * qx * qz;
}
inline Quaternion AngleAxis(float deg, const Vector3& axis) { return glm::angleAxis(glm::radians(deg), glm::normalize(axis)); }
// Rotation whose forward (+z) looks along dir, with up kept as close to `up` as possible.
Quaternion LookRotation(const Vector3& dir, const Vector3& up = Vector3(0, 1, 0));
// Normalised, or zero for vectors of length 1e-5 or less.
inline Vector3 Normalized(const Vector3& v) {
  float l = glm::length(v);
  return l > 1e-5f ? v / l : Vector3(0.0f);
}
inline Vector2 Normalized(const Vector2& v) {
  float l = glm::length(v);
  return l > 1e-5f ? v / l : Vector2(0.0f);
}
inline Vector3 ClampMagnitude(const Vector3& v, float maxLen) {
  float l = glm::length(v);
  return l > maxLen && l > 0.0f ? v * (maxLen / l) : v;
}
inline Vector2 ClampMagnitude(const Vector2& v, float maxLen) {
  float l = glm::length(v);
  return l > maxLen && l > 0.0f ? v * (maxLen / l) : v;
}
inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
// Normalised linear interpolation of rotations (shortest way).
Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
// Parses "#RGB", "#RRGGBB" or "#RRGGBBAA"; false on anything else.
bool ParseHtmlColor(const std::string& text, Color& out);
}  // namespace math
