/*
 * Builds look rotations, blends rotations and parses HTML colours, with all results returned or
 * written to `out` and no state kept.
 */
#include "platform/base/Math.h"

#include <cctype>

namespace math {
Quaternion LookRotation(const Vector3& dir, const Vector3& up) {
  Vector3 f = Normalized(dir);
  if (f == Vector3(0.0f)) return Quaternion(1, 0, 0, 0);
  Vector3 u = up;
  // With `up` almost parallel to the direction the cross product below would be near zero and
  // could not be normalised. Looking along (0,1,0) with the default up, f.y is 1, so x serves as
  // up instead.
  if (std::abs(glm::dot(f, Normalized(u))) > 0.9999f) u = std::abs(f.y) < 0.9f ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
  Vector3 r = glm::normalize(glm::cross(u, f));
  Vector3 u2 = glm::cross(f, r);
  glm::mat3 m(r, u2, f);
  return glm::normalize(glm::quat_cast(m));
}

Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) {
  t = Clamp01(t);
  // q and -q are the same rotation; flipping b when the dot is negative takes the shorter way.
  Quaternion bb = glm::dot(a, b) < 0.0f ? -b : b;
  Quaternion q(a.w + (bb.w - a.w) * t, a.x + (bb.x - a.x) * t, a.y + (bb.y - a.y) * t, a.z + (bb.z - a.z) * t);
  return glm::normalize(q);
}

static int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseHtmlColor(const std::string& text, Color& out) {
  if (text.empty() || text[0] != '#') return false;
  std::string h = text.substr(1);
  // Every digit is checked before `out` is written, so Hex cannot give -1 below.
  for (char c : h)
    if (Hex(c) < 0) return false;
  auto byte = [&](size_t i) { return (Hex(h[i]) * 16 + Hex(h[i + 1])) / 255.0f; };
  if (h.size() == 3) {
    // Times 17 doubles a digit: 8 becomes 136, which is 0x88.
    out = Color(Hex(h[0]) * 17 / 255.0f, Hex(h[1]) * 17 / 255.0f, Hex(h[2]) * 17 / 255.0f, 1.0f);
    return true;
  }
  if (h.size() == 6 || h.size() == 8) {
    out = Color(byte(0), byte(2), byte(4), h.size() == 8 ? byte(6) : 1.0f);
    return true;
  }
  return false;
}
}  // namespace math
