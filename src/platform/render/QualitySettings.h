#pragma once
#include <string>

// What the renderer may spend: the shadow range the game writes as its jelly grows, and the
// shadow map and multisampling that suit the GL driver (chosen when the first renderer starts).
namespace QualitySettings {
// World units from the camera's aim within which shadows are drawn.
float ShadowDistance();
void SetShadowDistance(float units);
// How far the shadow camera's near plane is pulled back toward the light, so casters just
// outside the shadowed range still throw their shadows into it.
float ShadowNearPlaneOffset();
void SetShadowNearPlaneOffset(float units);

// Shadow map side in texels, and its filter: 1 tap (the driver's 2 × 2 comparison filter) or 4.
int ShadowMapSize();
int ShadowFilterTaps();
// Samples per pixel of the window's 3D view (1: none).
int Multisampling();
void SetShadowMap(int size, int taps);
void SetMultisampling(int samples);

// A software rasteriser (Mesa's llvmpipe and kin) by its GL_RENDERER text.
bool IsSoftwareDriver(const std::string& rendererName);
// Software: a 1024² map, 1 tap, no multisampling (each costs frame rate the phone aim cannot
// spare there); hardware: 2048², 4 taps, 4 samples.
void UseDriverDefaults(const std::string& rendererName);
}  // namespace QualitySettings
