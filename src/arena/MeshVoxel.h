#pragma once
#include <string>
#include <vector>

#include "arena/BaseModel.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

// Authoring aid that turns closed meshes into voxel parts of CUBE_SIZE cubes. The game never runs it.
//
// Voxel() writes, for each listed collider in order, one part appended to baseModel: the grid cells whose
// centres lie inside the collider's mesh, as one mesh of cubes (outer faces only), Count = number of those
// cells, the collider's ColorID in a colour entry for every authoring palette (AuthoringPalettes()),
// Position = the centre of the cells' bottom face in this object's space, Size = the cells' box. A collider
// with no cell inside adds nothing and is reported.
class MeshVoxel : public Component {
 public:
  static constexpr float CUBE_SIZE = 2.0f;

  struct MeshData {
    // The mesh that acts as the collider: a closed surface, triangles wound counter-clockwise seen from
    // outside, under its object's transform.
    Ref<MeshRenderer> Collider;
    int ColorID = 0;
  };

  BaseModelPtr baseModel;
  std::vector<MeshData> meshes;

  void Voxel();

  // Inside test: counts the surface crossings along the segment between (0, 5000, 0) and the point, cast once
  // each way. A cast takes the first front-facing hit on the collider, restarts 0.001 beyond it towards the
  // end and stops when nothing more is hit; an odd total means inside.
  static bool IsInside(const MeshRenderer& collider, const Vector3& point);
  // Front-facing hits of one cast from `from` to `to` (the count that IsInside adds up).
  static int CountCrossings(const MeshRenderer& collider, const Vector3& from, const Vector3& to);
  // The cells of a collider's grid whose centres are inside, in x, then y, then z order (world space). The grid:
  // half-extent per axis = the world box size / CUBE_SIZE, rounded; centre = the collider's position with each
  // coordinate rounded to an integer and raised by 1 when odd; cells CUBE_SIZE apart.
  static std::vector<Vector3> InsideCells(const MeshRenderer& collider);

  // One mesh of cubes of `cellSize` centred on `cells`, outer faces only with coplanar neighbours merged into
  // larger quads, counter-clockwise seen from outside, vertices relative to `origin`.
  static MeshPtr CellsToMesh(const std::vector<Vector3>& cells, float cellSize, const Vector3& origin,
                             const std::string& name);

  // Labels "{ColorID} - {collider name}" at each collider, handed to Util::GizmoText in white, size 14.
  void DrawGizmos() const;
};
