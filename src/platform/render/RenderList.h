#pragma once
#include <cstdint>
#include <vector>

#include "platform/base/Math.h"
#include "platform/render/Mesh.h"

class GameObject;
class Material;
class SceneManager;

// One frame's drawing, worked out from the scenes without GL (so tests see it headless):
// what is visible, in which pass and order, and batched into instanced draws.
struct RenderList {
  enum class Shader { Lit, Jelly };
  // Per-instance data as the shaders read it.
  struct Instance {
    Matrix4 model{1.0f};
    Color color{1.0f};
    Vector4 params{0.0f};  // x: edge darkening (0 none)
  };
  struct Batch {
    MeshPtr mesh;
    Shader shader = Shader::Lit;
    int queue = 2000;
    bool blended = false;
    const Material* material = nullptr;  // a jelly's, for its own uniforms
    int first = 0, count = 0;            // into instances
  };
  // The view, as the renderer projects it.
  struct View {
    Matrix4 viewProjection{1.0f};
    Vector3 eye{0.0f};
    Vector3 forward{0.0f, 0.0f, 1.0f};
    // Bit n set: objects on layer n are gathered.
    uint32_t layers = ~0u;
    // Opacity of everything gathered (a fading widget's models); below 1 all is blended.
    float alpha = 1.0f;
  };

  std::vector<Instance> instances;
  // In drawing order: render queues ascending; in each queue the opaque batches (unsorted),
  // then the blended ones (alpha below 1, jellies) from far to near.
  std::vector<Batch> main;
  // Shadow casters in the light's box, by mesh.
  std::vector<Batch> shadow;
  // Particles, drawn blended after everything else, each a small cube.
  int particleFirst = 0, particleCount = 0;
  // Renderers in `main`.
  int renderers = 0;

  // Gathers everything active in `scenes`: the main passes culled to `view`, casters to
  // `lightViewProjection` (none when it is nullptr).
  void Build(SceneManager& scenes, const View& view, const Matrix4* lightViewProjection);
  // The same for what lies under `roots` (each included).
  void Build(const std::vector<const GameObject*>& roots, const View& view, const Matrix4* lightViewProjection);
  void Clear();
};

// True when the box can be seen through the frustum of `viewProjection` (a conservative test:
// a box near a corner outside it may pass).
bool BoxInFrustum(const Matrix4& viewProjection, const Bounds& box);
