#include "arena/NavScan.h"

#include <cmath>

#include "arena/StageSetting.h"
#include "core/GameLayers.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"

namespace {
// The physical box when there is one, else the rendered one.
Bounds BoxOf(GameObject* obj, const MeshRenderer* render) {
  if (obj)
    if (auto* c = obj->GetComponent<Collider>()) return c->WorldBounds();
  return render ? render->WorldBounds() : Bounds{};
}

// The ground inside the outer wall, when every border cell holds a block that fills it and stands
// taller than a jelly: nothing past it can be reached, so the scan skips it. Else nothing (bake all).
Bounds InsideOuterWall(const Bounds& ground, int n, const std::vector<Bounds>& walls, float agentHeight) {
  const float cell = StageSetting::CELL_SIZE;
  const float tiny = 1e-3f;
  if (n < 3 || std::abs(ground.size.x - n * cell) > tiny || std::abs(ground.size.z - n * cell) > tiny) return {};
  const Vector3 lo = ground.Min();
  const float top = ground.Max().y;
  auto filled = [&](int x, int z) {
    const float x0 = lo.x + x * cell, z0 = lo.z + z * cell;
    for (const Bounds& b : walls) {
      const Vector3 a = b.Min(), c = b.Max();
      if (a.x <= x0 + tiny && c.x >= x0 + cell - tiny && a.z <= z0 + tiny && c.z >= z0 + cell - tiny &&
          a.y <= top + tiny && c.y >= top + agentHeight)
        return true;
    }
    return false;
  };
  for (int i = 0; i < n; ++i)
    if (!filled(i, 0) || !filled(i, n - 1) || !filled(0, i) || !filled(n - 1, i)) return {};
  return Bounds{ground.center, Vector3((n - 2) * cell, ground.size.y, (n - 2) * cell)};
}
}  // namespace

namespace NavScan {
NavMeshConfig ArenaConfig() {
  NavMeshConfig config;
  // The smallest jelly has radius 3; bigger ones rely on their wall push-back.
  config.agentRadius = 3.0f;
  config.agentHeight = 6.0f;
  // 1 m voxels keep the computers' paths 3 m off the walls; 2 m voxels scan in a quarter of
  // the time but round that up to 4 m, and the computers' paths (and the matches) change.
  config.cellSize = 1.0f;
  config.cellHeight = 0.5f;
  return config;
}

NavGeometry Gather(const StageSetting& stage) {
  NavGeometry geometry;
  if (MeshRenderer* ground = stage.groundRender.Get())
    geometry.walkable.push_back(BoxOf(ground->GetGameObject(), ground));
  for (const auto& w : stage.GetWallCubes())
    if (GameCube* block = w.Get()) geometry.obstacles.push_back(BoxOf(block->GetGameObject(), block->GetRenderer()));
  if (geometry.walkable.size() == 1)
    geometry.bakeArea =
        InsideOuterWall(geometry.walkable.front(), stage.GetMazeCount(), geometry.obstacles, ArenaConfig().agentHeight);
  return geometry;
}

namespace {
Pathfinding& ServiceForWalls() {
  Pathfinding& service = Pathfinding::Instance();
  int wallLayer = Layers::NameToLayer("Wall");
  service.SetObstacleLayerMask(1u << (wallLayer >= 0 ? wallLayer : GameLayers::WALL));
  return service;
}
}  // namespace

bool Scan(const StageSetting& stage) { return ServiceForWalls().Scan(Gather(stage), ArenaConfig()); }

ScanId StartScan(const StageSetting& stage) { return ServiceForWalls().StartScan(Gather(stage), ArenaConfig()); }
}  // namespace NavScan
