/*
 * Simulates a colour vision deficiency and measures colour difference. Both paths first undo the
 * sRGB curve, because the matrices work on linear light.
 */
#include "platform/render/ColourVision.h"

#include <cmath>

namespace {
float ToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float ToSrgb(float c) {
  // The simulation matrix can leave the 0 to 1 range: pure red yields a blue of -0.01182, which
  // becomes 0 here.
  c = glm::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
Vector3 Linear(const Color& srgb) { return {ToLinear(srgb.x), ToLinear(srgb.y), ToLinear(srgb.z)}; }
float LabF(float t) {
  constexpr float d = 6.0f / 29.0f;
  // The straight piece avoids the cube root's steep slope near zero. At t = 0 it gives 4/29, so
  // black gets a lightness of 116 * 4/29 - 16 = 0.
  return t > d * d * d ? std::cbrt(t) : t / (3.0f * d * d) + 4.0f / 29.0f;
}
}  // namespace

Color ColourVision::SimulateDeuteranopia(const Color& srgb) {
  // glm is column-major: each line below is one column of the row-major published matrix.
  const glm::mat3 m(0.367322f, 0.280085f, -0.011820f,  //
                    0.860646f, 0.672501f, 0.042940f,   //
                    -0.227968f, 0.047413f, 0.968881f);
  const Vector3 l = m * Linear(srgb);
  return {ToSrgb(l.x), ToSrgb(l.y), ToSrgb(l.z), srgb.w};
}

Vector3 ColourVision::ToLab(const Color& srgb) {
  const Vector3 l = Linear(srgb);
  // Linear sRGB to XYZ, each divided by the D65 white.
  const float x = (0.4124f * l.x + 0.3576f * l.y + 0.1805f * l.z) / 0.95047f;
  // These weights sum to 1, so white needs no division.
  const float y = 0.2126f * l.x + 0.7152f * l.y + 0.0722f * l.z;
  const float z = (0.0193f * l.x + 0.1192f * l.y + 0.9505f * l.z) / 1.08883f;
  const float fx = LabF(x), fy = LabF(y), fz = LabF(z);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// Alpha plays no part; black against white gives about 100.
float ColourVision::DeltaE76(const Color& a, const Color& b) { return glm::distance(ToLab(a), ToLab(b)); }
