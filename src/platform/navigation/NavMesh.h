#pragma once
// A navigation mesh for ground agents, baked from boxes and triangles. The navigation library stays
// behind a pimpl so game code never sees its headers.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Math.h"

// Triangles for the bake. A triangle is walkable when its slope is within the limit and it faces up,
// i.e. (b - a) x (c - a) points to +y (counter-clockwise seen from above).
struct NavTriangleMesh {
  std::vector<Vector3> vertices;
  std::vector<int> indices;  // three per triangle
};

struct NavGeometry {
  std::vector<Bounds> walkable;   // boxes whose top faces can be walked on (the ground)
  std::vector<Bounds> obstacles;  // solid boxes that block, inside and on top
  std::vector<NavTriangleMesh> meshes;
  // When its ground size is not zero, the bake covers only this part of the ground plane (in whole
  // cells, one more around it): the caller knows nothing outside can be reached.
  Bounds bakeArea;
};

struct NavMeshConfig {
  float cellSize = 1.0f;    // voxel size on the ground plane
  float cellHeight = 0.5f;  // voxel size along y
  float agentRadius = 3.0f;
  float agentHeight = 4.0f;
  float maxClimb = 1.0f;
  float maxSlopeDegrees = 45.0f;
  float minRegionSize = 8.0f;     // in cells; smaller islands are dropped
  float mergeRegionSize = 20.0f;  // in cells; smaller regions merge into neighbours
  float maxEdgeLength = 24.0f;    // world units; 0 leaves contour edges unsplit
  float maxEdgeError = 1.3f;      // in cells
};

enum class PathStatus {
  Success,  // the path reaches the goal (snapped to the mesh)
  Partial,  // the goal is unreachable; the path ends at the nearest reachable point
  NotBuilt,
  NoStartPoly,  // nothing walkable near the start
  NoEndPoly,    // nothing walkable near the goal
  NoPath,
};

inline bool Succeeded(PathStatus s) { return s == PathStatus::Success || s == PathStatus::Partial; }
std::string_view PathStatusMessage(PathStatus s);

class NavMeshBake;

class NavMesh {
 public:
  NavMesh();
  ~NavMesh();
  NavMesh(NavMesh&&) noexcept;
  NavMesh& operator=(NavMesh&&) noexcept;
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  // Replaces any previous mesh, baked in one go (NavMeshBake spreads it out). On failure the mesh is
  // left empty and `error` says why.
  bool Build(const NavGeometry& geometry, const NavMeshConfig& config = {}, std::string* error = nullptr);
  void Clear();
  bool IsBuilt() const;
  int PolyCount() const;
  int VertexCount() const;
  // A hash of the baked mesh data: equal meshes give equal paths, so a cheaper bake must keep it.
  std::uint64_t Fingerprint() const;
  const NavMeshConfig& Config() const;

  // Way-points: the start (snapped to the mesh), the corners, then the goal (or, for a partial path, the
  // reachable point nearest to it). Points off the mesh, e.g. inside an obstacle, snap to the nearest polygon.
  // `waypoints` is cleared on error. Not safe to call concurrently: queries share search buffers.
  PathStatus FindPath(Vector3 start, Vector3 end, std::vector<Vector3>& waypoints);
  // For tests: the path from the navigation library's own look-ups alone, without the recent answers
  // or the short look for a point's polygon, to compare FindPath with.
  PathStatus FindPathPlainly(Vector3 start, Vector3 end, std::vector<Vector3>& waypoints);

 private:
  friend class NavMeshBake;
  // Takes the baked data (freed here on failure too).
  bool Load(const NavMeshConfig& config, unsigned char* data, int size, int polys, int vertices, std::string& error);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};
