/*
 * Turns closed meshes into voxel parts and tests points against them. Voxel() takes the listed
 * colliders in order: InsideCells lays a world-aligned grid around one and keeps the cell centres
 * that WorldTriangles finds inside, then CellsToMesh merges the exposed faces of those cells into
 * quads, and the result joins the model's parts. The inside test counts front faces only, so it
 * depends on a closed surface with consistent outward winding. Casts run in double precision,
 * while cells and finished meshes are in float.
 */
#include "arena/MeshVoxel.h"

#include <array>
#include <cmath>
#include <map>

#include "arena/ArenaAssets.h"
#include "core/Util.h"
#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"

namespace {
// Far end of each inside test. An odd count means "inside" only while this point itself lies
// outside the collider.
const glm::dvec3 OUTSIDE_POINT(0.0, 5000.0, 0.0);
// Doubles as a merge distance: a hit less than this far beyond a counted one is not counted again.
constexpr double RESTART_STEP = 0.001;
constexpr int MAX_CROSSINGS = 100000;  // a guard against degenerate meshes, far above any real count

// The collider's triangles in world space, in double precision: the casts run 5000 units, where a float
// step is already a good part of the 0.001 restart distance.
struct WorldTriangles {
  std::vector<std::array<glm::dvec3, 3>> tris;

  // A renderer without a mesh or transform leaves the list empty, and every point then tests as
  // outside.
  explicit WorldTriangles(const MeshRenderer& r) {
    const MeshPtr& mesh = r.GetMesh();
    const Transform* t = r.GetTransform();
    if (!mesh || !t) return;
    glm::dmat4 m(t->LocalToWorldMatrix());
    std::vector<glm::dvec3> world;
    world.reserve(mesh->vertices.size());
    for (const Vector3& v : mesh->vertices) world.push_back(glm::dvec3(m * glm::dvec4(glm::dvec3(v), 1.0)));
    for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
      uint32_t a = mesh->indices[i], b = mesh->indices[i + 1], c = mesh->indices[i + 2];
      // A triangle that names a vertex past the list is dropped, so `world` is never read out of
      // range.
      if (a >= world.size() || b >= world.size() || c >= world.size()) continue;
      tris.push_back({world[a], world[b], world[c]});
    }
  }

  // Distance along `dir` of the nearest front-facing hit in [tMin, tMax], or a negative value.
  double FirstHit(const glm::dvec3& origin, const glm::dvec3& dir, double tMin, double tMax) const {
    double best = -1.0;
    for (const auto& tri : tris) {
      glm::dvec3 e1 = tri[1] - tri[0], e2 = tri[2] - tri[0];
      glm::dvec3 p = glm::cross(dir, e2);
      double det = glm::dot(e1, p);
      if (det <= 1e-12) continue;  // back face or parallel: a one-sided query, as mesh colliders answer
      glm::dvec3 s = origin - tri[0];
      double u = glm::dot(s, p) / det;
      // The bounds are widened by 1e-9 so that a ray along the edge shared by two triangles does
      // not slip between them. Both may then answer, at practically the same distance, and
      // Crossings counts them once.
      if (u < -1e-9 || u > 1.0 + 1e-9) continue;
      glm::dvec3 q = glm::cross(s, e1);
      double v = glm::dot(dir, q) / det;
      if (v < -1e-9 || u + v > 1.0 + 1e-9) continue;
      double t = glm::dot(e2, q) / det;
      if (t < tMin || t > tMax) continue;
      if (best < 0.0 || t < best) best = t;
    }
    return best;
  }

  int Crossings(const glm::dvec3& from, const glm::dvec3& to) const {
    glm::dvec3 d = to - from;
    double length = glm::length(d);
    // Equal end points have no direction; dividing by this length would give NaNs.
    if (length <= 0.0) return 0;
    d /= length;
    int count = 0;
    double start = 0.0;
    while (count < MAX_CROSSINGS) {
      double t = FirstHit(from, d, start, length);
      if (t < 0.0) break;
      ++count;
      // Distances stay measured from `from`; only the lower limit moves. After a hit at 10 the
      // next search starts at 10.001, so a second triangle hit at 10.0005 belongs to the same
      // crossing.
      start = t + RESTART_STEP;
    }
    return count;
  }

  // Each direction sees only the faces it enters by. For a box spanning y 0 to 2 below the far
  // point, the point (0, 1, 0) gives 1 hit going down and 0 going up, so it is inside; (0, -1, 0)
  // gives 1 and 1, an even total, so it is outside.
  bool Inside(const glm::dvec3& p) const {
    return (Crossings(OUTSIDE_POINT, p) + Crossings(p, OUTSIDE_POINT)) % 2 == 1;
  }
};

// Grid index of a cell centre relative to the first cell.
using Cell = std::array<int, 3>;
}  // namespace

bool MeshVoxel::IsInside(const MeshRenderer& collider, const Vector3& point) {
  return WorldTriangles(collider).Inside(glm::dvec3(point));
}

int MeshVoxel::CountCrossings(const MeshRenderer& collider, const Vector3& from, const Vector3& to) {
  return WorldTriangles(collider).Crossings(glm::dvec3(from), glm::dvec3(to));
}

std::vector<Vector3> MeshVoxel::InsideCells(const MeshRenderer& collider) {
  std::vector<Vector3> out;
  const Transform* t = collider.GetTransform();
  if (!collider.GetMesh() || !t) return out;
  // Built once for the whole grid; calling IsInside per cell would transform the mesh again for
  // each one.
  WorldTriangles tris(collider);
  Bounds box = collider.WorldBounds();
  Vector3 pos = t->Position();
  int center[3], half[3];
  for (int a = 0; a < 3; ++a) {
    long c = std::lround(pos[a]);
    // With cells 2 apart, an even centre puts every cell on even world coordinates, so parts from
    // different colliders share one lattice. A position of 3.2 rounds to 3 and becomes 4; -3
    // becomes -2.
    if (c % 2 != 0) c += 1;
    center[a] = static_cast<int>(c);
    // The full width in cells serves as the half-extent, so the grid spans about twice the box and
    // still covers a mesh whose pivot is at its edge. A width of 10 gives 5, hence 11 cells from
    // -5 to 5.
    half[a] = static_cast<int>(std::lround(box.size[a] / CUBE_SIZE));
  }
  for (int x = -half[0]; x <= half[0]; ++x)
    for (int y = -half[1]; y <= half[1]; ++y)
      for (int z = -half[2]; z <= half[2]; ++z) {
        Vector3 p(center[0] + x * CUBE_SIZE, center[1] + y * CUBE_SIZE, center[2] + z * CUBE_SIZE);
        if (tris.Inside(glm::dvec3(p))) out.push_back(p);
      }
  return out;
}

MeshPtr MeshVoxel::CellsToMesh(const std::vector<Vector3>& cells, float cellSize, const Vector3& origin,
                               const std::string& name) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = name;
  if (cells.empty() || cellSize <= 0.0f) {
    mesh->RecalculateBounds();
    return mesh;
  }
  // Dense occupancy over the cells' index box.
  const Vector3 base = cells[0];
  std::vector<Cell> idx;
  // The first cell has index 0 on each axis, so zero is a valid start for both limits.
  Cell lo{0, 0, 0}, hi{0, 0, 0};
  for (const Vector3& c : cells) {
    Cell i;
    // Indices count whole cells from the first one: with size 2 and a base at x = 4, a cell at x =
    // 8 gets index 2. Rounding absorbs float error; duplicate cells simply mark the same slot.
    for (int a = 0; a < 3; ++a) i[a] = static_cast<int>(std::lround((c[a] - base[a]) / cellSize));
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], i[a]);
      hi[a] = std::max(hi[a], i[a]);
    }
    idx.push_back(i);
  }
  Cell dim{hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1};
  std::vector<uint8_t> filled(static_cast<size_t>(dim[0]) * dim[1] * dim[2], 0);
  auto at = [&](int x, int y, int z) -> bool {
    // Outside the index box counts as empty, which is what gives the border cells their outer
    // faces.
    if (x < 0 || y < 0 || z < 0 || x >= dim[0] || y >= dim[1] || z >= dim[2]) return false;
    return filled[(static_cast<size_t>(x) * dim[1] + y) * dim[2] + z] != 0;
  };
  for (const Cell& i : idx)
    filled[(static_cast<size_t>(i[0] - lo[0]) * dim[1] + (i[1] - lo[1])) * dim[2] + (i[2] - lo[2])] = 1;

  // Greedy quads per axis, side and slice.
  for (int d = 0; d < 3; ++d) {
    // The cyclic choice makes u, v and d a right-handed set, so corners running along u and then v
    // are counter-clockwise seen from +d.
    const int u = (d + 1) % 3, v = (d + 2) % 3;
    for (int side : {1, -1}) {
      for (int k = 0; k < dim[d]; ++k) {
        std::vector<uint8_t> mask(static_cast<size_t>(dim[u]) * dim[v], 0);
        for (int b = 0; b < dim[v]; ++b)
          for (int a = 0; a < dim[u]; ++a) {
            Cell c{};
            c[d] = k;
            c[u] = a;
            c[v] = b;
            Cell n = c;
            n[d] += side;
            // A face is needed only where a filled cell meets an empty neighbour on this side.
            mask[static_cast<size_t>(b) * dim[u] + a] = at(c[0], c[1], c[2]) && !at(n[0], n[1], n[2]);
          }
        for (int b = 0; b < dim[v]; ++b)
          for (int a = 0; a < dim[u];) {
            if (!mask[static_cast<size_t>(b) * dim[u] + a]) {
              ++a;
              continue;
            }
            // Grow along u first, then add rows along v while the full width is set. A fully set 3
            // by 2 mask gives w = 3, h = 2: one quad instead of six.
            int w = 1;
            while (a + w < dim[u] && mask[static_cast<size_t>(b) * dim[u] + a + w]) ++w;
            int h = 1;
            while (b + h < dim[v]) {
              bool rowFull = true;
              for (int x = 0; x < w && rowFull; ++x) rowFull = mask[static_cast<size_t>(b + h) * dim[u] + a + x];
              if (!rowFull) break;
              ++h;
            }
            // Covered faces are cleared so that later rows do not emit them again.
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x) mask[static_cast<size_t>(b + y) * dim[u] + a + x] = 0;
            // Corners in cell units, the face plane half a cell out from the cell centres.
            auto corner = [&](int du, int dv) {
              Vector3 p(0.0f);
              p[d] = static_cast<float>(k + lo[d]) + 0.5f * side;
              p[u] = static_cast<float>(a + lo[u] + du) - 0.5f;
              p[v] = static_cast<float>(b + lo[v] + dv) - 0.5f;
              return base + p * cellSize - origin;
            };
            // Each quad gets its own four vertices, since vertices shared around a corner could
            // not carry a flat normal per face.
            uint32_t first = static_cast<uint32_t>(mesh->vertices.size());
            Vector3 normal(0.0f);
            normal[d] = static_cast<float>(side);
            for (auto [du, dv] : {std::pair{0, 0}, std::pair{w, 0}, std::pair{w, h}, std::pair{0, h}}) {
              mesh->vertices.push_back(corner(du, dv));
              mesh->normals.push_back(normal);
            }
            if (side > 0)
              mesh->indices.insert(mesh->indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
            else
              mesh->indices.insert(mesh->indices.end(), {first, first + 2, first + 1, first, first + 3, first + 2});
            a += w;
          }
      }
    }
  }
  mesh->RecalculateBounds();
  return mesh;
}

void MeshVoxel::Voxel() {
  if (!baseModel) return;
  Transform* self = GetTransform();
  const Vector3 rootPos = self ? self->Position() : Vector3(0.0f);
  std::vector<ColorGroupPtr> palettes = AuthoringPalettes();
  // Works on a copy that already holds the model's parts, so a second run appends again. Handing
  // it to SetModelPosition is what brings maxCount up to date.
  std::vector<BaseModel::ModelData> parts = baseModel->modelDatas;
  for (const MeshData& md : meshes) {
    MeshRenderer* r = md.Collider.Get();
    if (!r || !r->GetMesh()) {
      Log::Warning("MeshVoxel: a listed collider has no mesh; skipped");
      continue;
    }
    const std::string name = r->GetGameObject()->Name();
    std::vector<Vector3> cells = InsideCells(*r);
    if (cells.empty()) {
      Log::Warning("MeshVoxel: no cell lies inside \"" + name + "\"; skipped");
      continue;
    }
    // Only the root's position is taken out; its rotation and scale are not undone.
    for (Vector3& c : cells) c -= rootPos;
    Vector3 lo = cells[0], hi = cells[0];
    for (const Vector3& c : cells) {
      lo = glm::min(lo, c);
      hi = glm::max(hi, c);
    }
    BaseModel::ModelData d;
    // lo and hi are cell centres, so the bottom face lies half a cube below lo.y. A single cell at
    // (0, 2, 0) gives the position (0, 1, 0).
    d.Position = Vector3((lo.x + hi.x) * 0.5f, lo.y - CUBE_SIZE * 0.5f, (lo.z + hi.z) * 0.5f);
    d.Mesh = CellsToMesh(cells, CUBE_SIZE, d.Position, name);
    d.Count = static_cast<int>(cells.size());
    // One cube is added because centres span one cube less than the box: centres from 0 to 4 give
    // a size of 6.
    d.Size = hi - lo + Vector3(CUBE_SIZE);
    for (const ColorGroupPtr& p : palettes) d.ColorRefs.push_back({p, md.ColorID});
    parts.push_back(std::move(d));
  }
  baseModel->SetModelPosition(std::move(parts));
}

void MeshVoxel::DrawGizmos() const {
  for (const MeshData& md : meshes)
    if (MeshRenderer* r = md.Collider.Get())
      Util::GizmoText(std::to_string(md.ColorID) + " - " + r->GetGameObject()->Name(), r->GetTransform()->Position(),
                      Color(1.0f), 14);
}
