#include "arena/NavScan.h"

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
  return geometry;
}

bool Scan(const StageSetting& stage) {
  Pathfinding& service = Pathfinding::Instance();
  int wallLayer = Layers::NameToLayer("Wall");
  service.SetObstacleLayerMask(1u << (wallLayer >= 0 ? wallLayer : GameLayers::WALL));
  return service.Scan(Gather(stage), ArenaConfig());
}
}  // namespace NavScan
