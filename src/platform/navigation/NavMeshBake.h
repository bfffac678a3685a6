#pragma once
// The bake of a navigation mesh cut into a few parts of similar cost, so that a caller can run one
// part per frame. The mesh is only handed out whole; dropping the bake half-way frees all of it.
#include <memory>
#include <string>

#include "platform/navigation/NavMesh.h"

class NavMeshBake {
 public:
  // Voxels and filters; compact heightfield and erosion; distance field; regions; the polygons, their
  // detail and the query mesh.
  static constexpr int kParts = 5;

  NavMeshBake(NavGeometry geometry, const NavMeshConfig& config);
  ~NavMeshBake();
  NavMeshBake(const NavMeshBake&) = delete;
  NavMeshBake& operator=(const NavMeshBake&) = delete;

  // Runs the next part; nothing once finished. A failing part finishes the bake.
  void Step();
  bool Finished() const;
  bool Failed() const;
  const std::string& Error() const;
  int PartsDone() const;
  // The whole mesh once the bake has finished without failing; an empty one before or after a failure.
  NavMesh TakeMesh();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
