#pragma once
#include "platform/navigation/NavMesh.h"
#include "platform/navigation/Pathfinding.h"

class StageSetting;

// Hands a generated arena to the path-finding service: the ground is walkable, the wall
// blocks are obstacles, and the service's obstacle layers are the wall layer.
namespace NavScan {
NavMeshConfig ArenaConfig();
NavGeometry Gather(const StageSetting& stage);
// Re-scans the service's graph at once; false (and logged by the service) when the build fails.
bool Scan(const StageSetting& stage);
// The same re-scan spread over this and the next frames (the service's own update carries it on).
ScanId StartScan(const StageSetting& stage);
}  // namespace NavScan
