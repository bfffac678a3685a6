/*
 * Holds the GLSL ES 3.00 sources as string constants, for meshes, jellies, shadow depth and
 * particles. The vertex stages share one set of inputs and the colour stages one lighting block,
 * both pasted in as macros. The renderer finds uniforms by name and feeds attributes by number, so
 * a renamed uniform quietly stops being set and a changed location reads the wrong data. The lit
 * vertex stage is also linked with the particle fragment stage, so its outputs must suit both.
 */
#include "platform/render/Shaders.h"

namespace Shaders {
namespace {
// Locations 0, 1 and 8 advance per vertex, 2 to 7 per instance, as the renderer sets up in Upload
// and DrawInstanced. These are macros because neighbouring string literals join at compile time,
// which lets each shader keep its #version on the very first line, where GLSL requires it.
#define INSTANCE_INPUTS                       \
  "layout(location = 0) in vec3 aPosition;\n" \
  "layout(location = 1) in vec3 aNormal;\n"   \
  "layout(location = 2) in vec4 iModel0;\n"   \
  "layout(location = 3) in vec4 iModel1;\n"   \
  "layout(location = 4) in vec4 iModel2;\n"   \
  "layout(location = 5) in vec4 iModel3;\n"   \
  "layout(location = 6) in vec4 iColor;\n"    \
  "layout(location = 7) in vec4 iParams;\n"   \
  "layout(location = 8) in vec4 aColor;\n"

// Shared lighting: the sun with its shadow, the sky/ground ambient and the fog.
#define LIGHTING                                                                                                \
  "uniform highp sampler2DShadow uShadowMap;\n"                                                                 \
  "uniform vec3 uToLight;\n"                                                                                    \
  "uniform vec3 uLightColor;\n"                                                                                 \
  "uniform vec3 uSkyAmbient;\n"                                                                                 \
  "uniform vec3 uGroundAmbient;\n"                                                                              \
  "uniform vec3 uFogColor;\n"                                                                                   \
  "uniform vec2 uFogRange;\n"                                                                                   \
  "uniform vec3 uEye;\n"                                                                                        \
  "uniform vec3 uFocus;\n"                                                                                      \
  "uniform float uShadowTexel;\n"                                                                               \
  "uniform int uShadowTaps;\n"                                                                                  \
  "uniform float uShadowOn;\n"                                                                                  \
  "float Shadow(vec4 lightPos, float ndl) {\n"                                                                  \
  "  vec3 p = lightPos.xyz / lightPos.w * 0.5 + 0.5;\n"                                                         \
  "  if (uShadowOn < 0.5 || p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0)\n"              \
  "    return 1.0;\n"                                                                                           \
  "  float bias = uShadowTexel * (1.0 + 2.0 * (1.0 - ndl));\n"                                                  \
  "  vec3 q = vec3(p.xy, p.z - bias);\n"                                                                        \
  "  if (uShadowTaps < 4) return texture(uShadowMap, q);\n"                                                     \
  "  float d = uShadowTexel * 0.75;\n"                                                                          \
  "  return 0.25 * (texture(uShadowMap, q + vec3(-d, -d, 0.0)) + texture(uShadowMap, q + vec3(d, -d, 0.0)) +\n" \
  "                 texture(uShadowMap, q + vec3(-d, d, 0.0)) + texture(uShadowMap, q + vec3(d, d, 0.0)));\n"   \
  "}\n"                                                                                                         \
  "vec3 Ambient(vec3 n) { return mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5); }\n"                        \
  "vec3 Fog(vec3 c, vec3 world) {\n"                                                                            \
  "  float f = smoothstep(uFogRange.x, uFogRange.y, distance(world.xz, uFocus.xz));\n"                          \
  "  return mix(c, uFogColor, f);\n"                                                                            \
  "}\n"
}  // namespace

// Normals are divided by the squared scale and then multiplied by the model matrix: with scale (2,
// 1, 1), a normal along (1, 1, 0) becomes (0.25, 1, 0), then (0.5, 1, 0), which is perpendicular
// to the stretched surface. Its length is left to the fragment stage. vBox runs from -1 to 1
// across the mesh's bounds.
const char* const LIT_VERTEX = "#version 300 es\n" INSTANCE_INPUTS R"(
uniform mat4 uViewProjection;
uniform mat4 uLightViewProjection;
uniform vec3 uBoundsCenter;
uniform vec3 uBoundsHalf;
out vec3 vNormal;
out vec3 vWorld;
out vec3 vBox;
out vec4 vColor;
out vec4 vLightPos;
out float vEdge;
void main() {
  mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
  vec4 world = model * vec4(aPosition, 1.0);
  // The inverse transpose of rotation times scale, without an inverse per vertex.
  vec3 s2 = vec3(dot(model[0].xyz, model[0].xyz), dot(model[1].xyz, model[1].xyz), dot(model[2].xyz, model[2].xyz));
  vNormal = mat3(model) * (aNormal / max(s2, vec3(1e-8)));
  vWorld = world.xyz;
  vBox = (aPosition - uBoundsCenter) / uBoundsHalf;
  vColor = iColor * aColor;
  vEdge = iParams.x;
  vLightPos = uLightViewProjection * world;
  gl_Position = uViewProjection * world;
}
)";

// The sum less the largest and smallest coordinate leaves the middle one. At (1, 0.9, 0.2) that is
// 0.9, and smoothstep gives about 0.57, so vEdge = 0.5 darkens by about 28%; at a face's centre
// (1, 0, 0) it is 0 and nothing changes. In Shadow, points outside the map count as lit, and the
// depth bias grows from one texel facing the sun to three at a grazing angle.
const char* const LIT_FRAGMENT = "#version 300 es\nprecision highp float;\n" LIGHTING R"(
in vec3 vNormal;
in vec3 vWorld;
in vec3 vBox;
in vec4 vColor;
in vec4 vLightPos;
in float vEdge;
out vec4 outColor;
void main() {
  vec3 n = normalize(vNormal);
  float ndl = max(dot(n, uToLight), 0.0);
  // Faces turned from the sun need no look into the shadow map.
  float lit = ndl > 0.0 ? ndl * Shadow(vLightPos, ndl) : 0.0;
  vec3 c = vColor.rgb * (Ambient(n) + uLightColor * lit);
  // The edges of a box: where the second largest of the box coordinates nears 1.
  vec3 a = abs(vBox);
  float second = a.x + a.y + a.z - max(a.x, max(a.y, a.z)) - min(a.x, min(a.y, a.z));
  c *= 1.0 - vEdge * smoothstep(0.78, 1.0, second);
  outColor = vec4(Fog(c, vWorld), vColor.a);
}
)";

// Each vertex moves along the line from the model's origin by uAmplitude · sin(phase): with
// amplitude 0.1, one at radius 1 swings between 0.9 and 1.1. The two fallbacks avoid normalising a
// zero vector, when impact and origin coincide or a vertex sits at the origin. The normal is that
// of the resting shape, so shading does not follow the ripples.
const char* const JELLY_VERTEX = "#version 300 es\n" INSTANCE_INPUTS R"(
uniform mat4 uViewProjection;
uniform mat4 uLightViewProjection;
uniform float uTime;
uniform float uFrequency;
uniform float uAmplitude;
uniform float uWaveSpeed;
uniform vec3 uImpactOrigin;
uniform vec3 uModelOrigin;
out vec3 vNormal;
out vec3 vWorld;
out vec4 vLightPos;
void main() {
  mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
  // The wobble: a wave running from the impact toward the model's origin pushes the surface
  // in and out along its radius (the skin parts ride the same wave).
  vec3 dir = uModelOrigin - uImpactOrigin;
  dir = dot(dir, dir) > 1e-8 ? normalize(dir) : vec3(0.0, 1.0, 0.0);
  float phase = uFrequency * dot(dir, aPosition - uImpactOrigin) + uWaveSpeed * uTime;
  vec3 radial = dot(aPosition, aPosition) > 1e-8 ? normalize(aPosition) : aNormal;
  vec3 p = aPosition + uAmplitude * sin(phase) * radial;
  vec4 world = model * vec4(p, 1.0);
  vNormal = normalize(mat3(model) * aNormal);
  vWorld = world.xyz;
  vLightPos = uLightViewProjection * world;
  gl_Position = uViewProjection * world;
}
)";

// With a main alpha of 0.5, a spot facing the eye has alpha 0.4, and the silhouette, where rim is
// 1, has 0.9, before any highlight. The highlight is scaled by `lit`, so it fades out in shadow.
// uOpacity is applied after the clamp, so it fades rim and highlight along with the body.
const char* const JELLY_FRAGMENT = "#version 300 es\nprecision highp float;\n" LIGHTING R"(
uniform vec4 uMainColor;
uniform vec4 uInnerColor;
uniform float uOpacity;
uniform vec3 uRimColor;
in vec3 vNormal;
in vec3 vWorld;
in vec4 vLightPos;
out vec4 outColor;
void main() {
  vec3 n = normalize(vNormal);
  vec3 v = normalize(uEye - vWorld);
  float ndl = max(dot(n, uToLight), 0.0);
  float lit = ndl * Shadow(vLightPos, ndl);
  float facing = max(dot(n, v), 0.0);
  // Fresnel: bright toward the silhouette, clear in the middle where the cubes inside show.
  float rim = pow(1.0 - facing, 3.0);
  vec3 body = uMainColor.rgb * (Ambient(n) * 0.9 + uLightColor * lit * 0.7);
  body = mix(body, uInnerColor.rgb, 0.25 * facing);
  vec3 h = normalize(uToLight + v);
  float spec = pow(max(dot(n, h), 0.0), 48.0) * 0.6 * lit;
  vec3 c = body + uRimColor * rim * 0.75 + vec3(spec);
  float alpha = clamp(uMainColor.a * 0.8 + rim * 0.5 + spec, 0.0, 1.0);
  outColor = vec4(Fog(c, vWorld), alpha * uOpacity);
}
)";

// Here uViewProjection receives the light's matrix. Every caster goes through this stage, which
// has no wobble, so a jelly casts the shadow of its resting shape.
const char* const DEPTH_VERTEX = "#version 300 es\n" INSTANCE_INPUTS R"(
uniform mat4 uViewProjection;
void main() {
  gl_Position = uViewProjection * mat4(iModel0, iModel1, iModel2, iModel3) * vec4(aPosition, 1.0);
}
)";

// The colour goes nowhere, since the shadow framebuffer has no colour buffer; the depth is written
// by the pipeline itself.
const char* const DEPTH_FRAGMENT = R"(#version 300 es
precision mediump float;
out vec4 outColor;
void main() { outColor = vec4(1.0); }
)";

// Particles: lit by the sun and the sky, never shadowed, no fog (they are near and small).
const char* const PARTICLE_FRAGMENT = "#version 300 es\nprecision highp float;\n" LIGHTING R"(
in vec3 vNormal;
in vec3 vWorld;
in vec3 vBox;
in vec4 vColor;
in vec4 vLightPos;
in float vEdge;
out vec4 outColor;
void main() {
  vec3 n = normalize(vNormal);
  float ndl = max(dot(n, uToLight), 0.0);
  vec3 c = vColor.rgb * (0.55 + 0.25 * n.y + 0.45 * ndl);
  outColor = vec4(c, vColor.a);
}
)";
}  // namespace Shaders
