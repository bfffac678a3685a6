#pragma once

// The GLSL ES 3.00 sources of the renderer's programs. Instanced attributes: 0 position,
// 1 normal, 2–5 the model matrix's columns, 6 colour, 7 parameters (x: edge darkening); per
// vertex 8, a colour (white when the mesh has none).
namespace Shaders {
extern const char* const LIT_VERTEX;
extern const char* const LIT_FRAGMENT;
extern const char* const JELLY_VERTEX;
extern const char* const JELLY_FRAGMENT;
extern const char* const DEPTH_VERTEX;
extern const char* const DEPTH_FRAGMENT;
extern const char* const PARTICLE_FRAGMENT;
}  // namespace Shaders
