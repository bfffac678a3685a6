/*
 * Builds the stock shapes and measures a mesh's box. The box is a stored value: each shape ends
 * with RecalculateBounds, and code that changes vertices itself has to call it again, or GetBounds
 * goes on giving the old box.
 */
#include "platform/render/Mesh.h"

#include <cmath>

void Mesh::RecalculateBounds() {
  if (vertices.empty()) {
    bounds_ = Bounds{};
    return;
  }
  // Starting from a vertex instead of zero keeps the origin out of the box of a mesh that lies
  // away from it.
  Vector3 lo = vertices[0], hi = vertices[0];
  for (auto& v : vertices) {
    lo = glm::min(lo, v);
    hi = glm::max(hi, v);
  }
  bounds_ = Bounds::FromMinMax(lo, hi);
}

std::shared_ptr<Mesh> Mesh::Cube(float size) {
  auto m = std::make_shared<Mesh>();
  m->name = "Cube";
  const float h = size * 0.5f;
  const Vector3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; ++f) {
    Vector3 nn = n[f];
    // An axis at right angles to the normal, so the cross product is never zero. Corners 0 to 3
    // then run counter-clockwise seen from outside; for size 1 and normal +x, corner 0 is (0.5,
    // -0.5, -0.5).
    Vector3 u = std::abs(nn.y) > 0.5f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    Vector3 v = glm::cross(nn, u);
    uint32_t base = static_cast<uint32_t>(m->vertices.size());
    for (int i = 0; i < 4; ++i) {
      float su = (i == 0 || i == 3) ? -1.0f : 1.0f;
      float sv = (i < 2) ? -1.0f : 1.0f;
      m->vertices.push_back((nn + u * su + v * sv) * h);
      m->normals.push_back(nn);
    }
    m->indices.insert(m->indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  m->RecalculateBounds();
  return m;
}

std::shared_ptr<Mesh> Mesh::Sphere(float diameter, int segments, int rings) {
  auto m = std::make_shared<Mesh>();
  m->name = "Sphere";
  const float r = diameter * 0.5f;
  for (int y = 0; y <= rings; ++y) {
    float v = static_cast<float>(y) / rings;
    float phi = v * 3.14159265f;
    // The last column repeats the first, so a row has segments + 1 vertices.
    for (int x = 0; x <= segments; ++x) {
      float u = static_cast<float>(x) / segments;
      float theta = u * 2.0f * 3.14159265f;
      Vector3 n(std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta));
      m->vertices.push_back(n * r);
      m->normals.push_back(n);
    }
  }
  for (int y = 0; y < rings; ++y)
    for (int x = 0; x < segments; ++x) {
      // b lies one row below a: with 16 segments, a = 0 gives b = 17.
      uint32_t a = y * (segments + 1) + x, b = a + segments + 1;
      m->indices.insert(m->indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  m->RecalculateBounds();
  return m;
}

std::shared_ptr<Mesh> Mesh::Plane(float width, float depth) {
  auto m = std::make_shared<Mesh>();
  m->name = "Plane";
  float w = width * 0.5f, d = depth * 0.5f;
  m->vertices = {{-w, 0, -d}, {w, 0, -d}, {w, 0, d}, {-w, 0, d}};
  m->normals.assign(4, Vector3(0, 1, 0));
  // Both triangles run counter-clockwise seen from above, to match the +y normals.
  m->indices = {0, 2, 1, 0, 3, 2};
  m->RecalculateBounds();
  return m;
}
