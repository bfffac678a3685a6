/*
 * Keeps the shadow and multisampling values in plain globals that the setters limit, so getters
 * return values already in range. UseDriverDefaults goes through the same setters and overwrites
 * map size, taps and samples, but leaves both shadow distances as they are.
 */
#include "platform/render/QualitySettings.h"

#include <algorithm>

namespace {
float g_shadowDistance = 150.0f;
float g_shadowNearPlaneOffset = 10.0f;
int g_shadowMapSize = 1024;
int g_shadowTaps = 1;
int g_samples = 1;
}  // namespace

namespace QualitySettings {
float ShadowDistance() { return g_shadowDistance; }
void SetShadowDistance(float units) { g_shadowDistance = std::max(units, 1.0f); }
float ShadowNearPlaneOffset() { return g_shadowNearPlaneOffset; }
void SetShadowNearPlaneOffset(float units) { g_shadowNearPlaneOffset = std::max(units, 0.0f); }
int ShadowMapSize() { return g_shadowMapSize; }
int ShadowFilterTaps() { return g_shadowTaps; }
int Multisampling() { return g_samples; }
void SetShadowMap(int size, int taps) {
  g_shadowMapSize = std::clamp(size, 256, 4096);
  // Taps become 4 or 1, nothing between: 3 gives 1, 16 gives 4.
  g_shadowTaps = taps >= 4 ? 4 : 1;
}
void SetMultisampling(int samples) { g_samples = std::clamp(samples, 1, 8); }

// The match is a case-sensitive substring search, so an empty name counts as hardware.
bool IsSoftwareDriver(const std::string& name) {
  for (const char* s : {"llvmpipe", "softpipe", "swrast", "Software", "software"})
    if (name.find(s) != std::string::npos) return true;
  return false;
}

void UseDriverDefaults(const std::string& rendererName) {
  if (IsSoftwareDriver(rendererName)) {
    SetShadowMap(1024, 1);
    SetMultisampling(1);
  } else {
    SetShadowMap(2048, 4);
    SetMultisampling(4);
  }
}
}  // namespace QualitySettings
