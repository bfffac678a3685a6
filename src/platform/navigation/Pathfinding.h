#pragma once
// The path-finding service: one navigation mesh for the arena, queried through requests that are
// answered on the main thread once per frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Math.h"
#include "platform/navigation/NavMesh.h"
#include "platform/scene/Engine.h"

struct PathResult {
  bool error = false;
  std::string errorMessage;
  std::vector<Vector3> vectorPath;  // start first, goal last; empty on error
  bool partial = false;             // goal unreachable: the path ends at the nearest reachable point
};

using PathCallback = std::function<void(const PathResult&)>;
using PathRequestId = std::uint64_t;  // 0 is never a valid id
constexpr PathRequestId kNoPathRequest = 0;
using ScanId = std::uint64_t;  // 0 is never a valid id
constexpr ScanId kNoScan = 0;

class NavMeshBake;

// Process-wide; the game adds it to each engine with Engine::AddSystem(&Pathfinding::Instance()), and
// the engine's per-frame update then answers the requests.
class Pathfinding : public EngineSystem {
 public:
  static Pathfinding& Instance();

  // Drops the mesh, a running scan, the pending requests (their callbacks never run) and the layer mask.
  // For tests.
  void Reset();

  // Rebuilds the mesh from the arena at once; on failure the old mesh is dropped too. A running scan is
  // dropped. Main thread.
  bool Scan(const NavGeometry& geometry, const NavMeshConfig& config = {});
  // The same rebuild spread over frames: one part now, then one in each later frame's update (at most
  // one a frame) until the new mesh is whole. The old mesh and any running scan are dropped at once.
  // While it runs, requests wait and are answered in the frame it ends. Main thread.
  ScanId StartScan(NavGeometry geometry, const NavMeshConfig& config = {});
  // Runs the running scan's next part unless one ran in this frame; the last swaps the mesh in.
  // Main thread.
  void ContinueScan();
  bool IsScanning() const;
  // Drops scan `id` if it is still running, leaving no mesh; requests are answered again. False when
  // it has ended or another scan replaced it. Main thread.
  bool CancelScan(ScanId id);
  bool IsScanned() const;
  int PolyCount() const;

  // Queues a query; the callback runs later, inside ProcessRequests, never from here. Any thread.
  PathRequestId RequestPath(Vector3 start, Vector3 goal, PathCallback callback);
  // True if the request was still pending; its callback will not run.
  bool Cancel(PathRequestId id);
  bool IsPending(PathRequestId id) const;
  size_t PendingCount() const;

  // Answers every request queued before the call, unless a scan is running; requests made from the
  // callbacks wait for the next call. The engine calls it once per frame on the main thread. Returns
  // how many were answered.
  int ProcessRequests();
  void FrameUpdate() override {
    ContinueScan();
    ProcessRequests();
  }

  // Physics layers of the bodies treated as obstacles by the first (only) graph.
  std::uint32_t ObstacleLayerMask() const;
  void SetObstacleLayerMask(std::uint32_t mask);

 private:
  Pathfinding();
  ~Pathfinding() override;
  Pathfinding(const Pathfinding&) = delete;
  Pathfinding& operator=(const Pathfinding&) = delete;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One per agent: a new request replaces the agent's unanswered one, and destroying the requester
// cancels it, so a callback never runs after its owner is gone. Use on the main thread.
class PathRequester {
 public:
  PathRequester() = default;
  ~PathRequester();
  PathRequester(const PathRequester&) = delete;
  PathRequester& operator=(const PathRequester&) = delete;

  PathRequestId StartPath(Vector3 start, Vector3 goal, PathCallback callback);
  void CancelPath();
  bool IsPending() const;

 private:
  PathRequestId pending_ = kNoPathRequest;
};
