#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Math.h"

// Triangle mesh with its local bounds.
class Mesh {
 public:
  std::string name;
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;
  // Per-vertex colours times the material's (none: white).
  std::vector<Color> colors;
  std::vector<uint32_t> indices;

  // Recomputed from the vertices; an empty mesh has a zero box at the origin.
  void RecalculateBounds();
  const Bounds& GetBounds() const { return bounds_; }

  static std::shared_ptr<Mesh> Cube(float size = 1.0f);
  static std::shared_ptr<Mesh> Sphere(float diameter = 1.0f, int segments = 16, int rings = 12);
  static std::shared_ptr<Mesh> Plane(float width, float depth);

 private:
  Bounds bounds_;
};
using MeshPtr = std::shared_ptr<Mesh>;
