#include "platform/navigation/Pathfinding.h"

#include <chrono>
#include <cstdio>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/base/Log.h"
#include "platform/navigation/NavMeshBake.h"
#include "platform/time/Time.h"

namespace {
struct Request {
  PathRequestId id = kNoPathRequest;
  Vector3 start{0.0f}, goal{0.0f};
  PathCallback callback;
};

std::string Describe(const Vector3& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f)", v.x, v.y, v.z);
  return buf;
}
}  // namespace

struct Pathfinding::Impl {
  mutable std::mutex mutex;
  NavMesh mesh;
  // FIFO of pending requests plus an index, so cancelling frees a request at once instead of leaving it
  // queued until the next frame.
  std::list<Request> queue;
  std::unordered_map<PathRequestId, std::list<Request>::iterator> index;
  PathRequestId nextId = 1;  // never reset, so a stale id can not cancel a newer request
  std::uint32_t obstacleLayerMask = 0;
  ScanId running = kNoScan;  // requests wait while it is set

  // Main thread only: the running scan's bake.
  std::unique_ptr<NavMeshBake> bake;
  ScanId nextScanId = 1;
  int partFrame = -1;  // the frame of its latest part
  int partFrames = 0;
  double partMs = 0.0;

  ScanId Begin(NavGeometry geometry, const NavMeshConfig& config);
  bool RunPart();

  PathResult Answer(const Request& r) {
    PathResult result;
    PathStatus status = mesh.FindPath(r.start, r.goal, result.vectorPath);
    if (!Succeeded(status)) {
      result.error = true;
      result.errorMessage =
          "Path from " + Describe(r.start) + " to " + Describe(r.goal) + ": " + std::string(PathStatusMessage(status));
      return result;
    }
    result.partial = status == PathStatus::Partial;
    return result;
  }
};

ScanId Pathfinding::Impl::Begin(NavGeometry geometry, const NavMeshConfig& config) {
  // The old mesh and bake die outside the lock.
  std::unique_ptr<NavMeshBake> oldBake = std::move(bake);
  NavMesh oldMesh;
  const ScanId id = nextScanId++;
  {
    std::lock_guard<std::mutex> lock(mutex);
    oldMesh = std::move(mesh);
    mesh = NavMesh();
    running = id;
  }
  bake = std::make_unique<NavMeshBake>(std::move(geometry), config);
  partFrame = -1;
  partFrames = 0;
  partMs = 0.0;
  return id;
}

// The bake's next part; when that finishes it, the mesh (none on failure) goes in and the scan ends.
// True on success.
bool Pathfinding::Impl::RunPart() {
  auto t0 = std::chrono::steady_clock::now();
  bake->Step();
  partMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (partFrame != Time::FrameCount()) ++partFrames;
  partFrame = Time::FrameCount();
  if (!bake->Finished()) return false;
  std::unique_ptr<NavMeshBake> done = std::move(bake);
  NavMesh built = done->TakeMesh();
  const int polys = built.PolyCount();
  {
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(mesh, built);  // the old mesh dies with `built`, outside the lock
    running = kNoScan;
  }
  if (done->Failed()) {
    Log::Error("Pathfinding: scan failed: " + done->Error());
    return false;
  }
  char msg[128];
  if (partFrames > 1)
    std::snprintf(msg, sizeof msg, "Pathfinding: scanned %d polygons in %.1f ms over %d frames", polys, partMs,
                  partFrames);
  else
    std::snprintf(msg, sizeof msg, "Pathfinding: scanned %d polygons in %.1f ms", polys, partMs);
  Log::Info(msg);
  return true;
}

Pathfinding& Pathfinding::Instance() {
  static Pathfinding instance;
  return instance;
}

Pathfinding::Pathfinding() : impl_(std::make_unique<Impl>()) {}
Pathfinding::~Pathfinding() = default;

void Pathfinding::Reset() {
  // Callbacks are destroyed outside the lock: their captures may own requesters that cancel on the way out.
  std::list<Request> dropped;
  NavMesh oldMesh;
  std::unique_ptr<NavMeshBake> oldBake = std::move(impl_->bake);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    dropped.swap(impl_->queue);
    impl_->index.clear();
    oldMesh = std::move(impl_->mesh);
    impl_->mesh = NavMesh();
    impl_->obstacleLayerMask = 0;
    impl_->running = kNoScan;
  }
}

bool Pathfinding::Scan(const NavGeometry& geometry, const NavMeshConfig& config) {
  impl_->Begin(geometry, config);
  while (impl_->bake)
    if (impl_->RunPart()) return true;
  return false;
}

ScanId Pathfinding::StartScan(NavGeometry geometry, const NavMeshConfig& config) {
  const ScanId id = impl_->Begin(std::move(geometry), config);
  impl_->RunPart();
  return id;
}

void Pathfinding::ContinueScan() {
  if (impl_->bake && impl_->partFrame != Time::FrameCount()) impl_->RunPart();
}

bool Pathfinding::IsScanning() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->running != kNoScan;
}

bool Pathfinding::CancelScan(ScanId id) {
  if (id == kNoScan || !impl_->bake) return false;
  std::unique_ptr<NavMeshBake> dropped;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->running != id) return false;
    impl_->running = kNoScan;
  }
  dropped = std::move(impl_->bake);
  return true;
}

bool Pathfinding::IsScanned() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->mesh.IsBuilt();
}

int Pathfinding::PolyCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->mesh.PolyCount();
}

PathRequestId Pathfinding::RequestPath(Vector3 start, Vector3 goal, PathCallback callback) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  PathRequestId id = impl_->nextId++;
  impl_->queue.push_back({id, start, goal, std::move(callback)});
  impl_->index.emplace(id, std::prev(impl_->queue.end()));
  return id;
}

bool Pathfinding::Cancel(PathRequestId id) {
  std::list<Request> dropped;  // declared before the lock, so the callback is destroyed after the unlock
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->index.find(id);
  if (it == impl_->index.end()) return false;
  dropped.splice(dropped.end(), impl_->queue, it->second);
  impl_->index.erase(it);
  return true;
}

bool Pathfinding::IsPending(PathRequestId id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->index.count(id) > 0;
}

size_t Pathfinding::PendingCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->queue.size();
}

int Pathfinding::ProcessRequests() {
  PathRequestId end;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    end = impl_->nextId;
  }
  int answered = 0;
  for (;;) {
    Request request;
    PathResult result;
    {
      // One request at a time, so a callback that cancels a later request in this batch is honoured.
      std::lock_guard<std::mutex> lock(impl_->mutex);
      // A callback may start a scan: the rest waits for its mesh.
      if (impl_->running != kNoScan || impl_->queue.empty() || impl_->queue.front().id >= end) break;
      request = std::move(impl_->queue.front());
      impl_->queue.pop_front();
      impl_->index.erase(request.id);
      result = impl_->Answer(request);
    }
    ++answered;
    if (!request.callback) continue;
    try {
      request.callback(result);
    } catch (const std::exception& e) {
      Log::Error(std::string("Path callback threw: ") + e.what());
    } catch (...) {
      Log::Error("Path callback threw an unknown exception");
    }
  }
  return answered;
}

std::uint32_t Pathfinding::ObstacleLayerMask() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->obstacleLayerMask;
}

void Pathfinding::SetObstacleLayerMask(std::uint32_t mask) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->obstacleLayerMask = mask;
}

PathRequester::~PathRequester() { CancelPath(); }

PathRequestId PathRequester::StartPath(Vector3 start, Vector3 goal, PathCallback callback) {
  CancelPath();
  pending_ = Pathfinding::Instance().RequestPath(start, goal, [this, cb = std::move(callback)](const PathResult& r) {
    pending_ = kNoPathRequest;  // before the callback, which may start a new path or destroy this requester
    if (cb) cb(r);
  });
  return pending_;
}

void PathRequester::CancelPath() {
  if (pending_ == kNoPathRequest) return;
  Pathfinding::Instance().Cancel(pending_);
  pending_ = kNoPathRequest;
}

bool PathRequester::IsPending() const {
  return pending_ != kNoPathRequest && Pathfinding::Instance().IsPending(pending_);
}
