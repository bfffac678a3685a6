#include "platform/navigation/NavMesh.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/navigation/NavMeshBake.h"
#include "platform/navigation/RecentAnswers.h"

namespace {
// A 15x15 maze bakes to a few hundred polygons; these leave room for much larger arenas.
constexpr int kMaxPathPolys = 2048;
constexpr int kMaxStraightPoints = kMaxPathPolys + 2;
constexpr int kMaxSearchNodes = 8192;
constexpr int kMinSearchNodes = 64;

// A search on one tile takes a node per polygon at most, so a pool as large as the mesh never runs out
// and finds what a larger one finds. The pool clears its whole lookup table, a quarter of its size, before
// every search: for a few hundred polygons most of the search's time went there.
int SearchNodesFor(int polys) { return std::clamp(polys, kMinSearchNodes, kMaxSearchNodes); }

struct NavMeshDeleter {
  void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
};
struct QueryDeleter {
  void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
};

std::uint64_t Fnv1a(const unsigned char* data, size_t size) {
  std::uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// The polygons and detail triangles in world units. The header (with the grid's bounds) and the search
// tree are left out, so the same mesh baked on a trimmed grid gives the same fingerprint.
std::uint64_t MeshFingerprint(const unsigned char* data, int size) {
  const auto* header = reinterpret_cast<const dtMeshHeader*>(data);
  const int begin = dtAlign4(static_cast<int>(sizeof(dtMeshHeader)));
  const int end = size - dtAlign4(static_cast<int>(sizeof(dtBVNode)) * header->bvNodeCount) -
                  dtAlign4(static_cast<int>(sizeof(dtOffMeshConnection)) * header->offMeshConCount);
  return Fnv1a(data + begin, static_cast<size_t>(std::max(end - begin, 0)));
}

}  // namespace

std::string_view PathStatusMessage(PathStatus s) {
  switch (s) {
    case PathStatus::Success:
      return "path found";
    case PathStatus::Partial:
      return "goal unreachable, path ends at the nearest reachable point";
    case PathStatus::NotBuilt:
      return "navigation mesh not built";
    case PathStatus::NoStartPoly:
      return "no walkable area near the start";
    case PathStatus::NoEndPoly:
      return "no walkable area near the goal";
    case PathStatus::NoPath:
      return "no path between start and goal";
  }
  return "unknown path status";
}

struct NavMesh::Impl {
  NavMeshConfig config;
  std::unique_ptr<dtNavMesh, NavMeshDeleter> mesh;
  std::unique_ptr<dtNavMeshQuery, QueryDeleter> query;
  int polyCount = 0;
  int vertexCount = 0;
  std::uint64_t fingerprint = 0;
  float walkableClimb = 0.0f;  // as the baked data has it
  dtQueryFilter filter;
  std::vector<dtPolyRef> corridor = std::vector<dtPolyRef>(kMaxPathPolys);
  std::vector<float> straight = std::vector<float>(kMaxStraightPoints * 3);
  // Answers for points asked again, until the mesh changes.
  struct Nearest {
    bool found = false;
    dtPolyRef ref = 0;
    float snapped[3] = {};
  };
  struct Path {
    PathStatus status = PathStatus::NoPath;
    std::vector<Vector3> waypoints;
  };
  RecentAnswers<PointsKey<1>, Nearest, 16> goals;
  RecentAnswers<PointsKey<2>, Path, 16> paths;

  bool OverPolyWithinClimb(const float* pos, dtPolyRef& ref, float* snapped) const;
  bool NearestPoly(const Vector3& p, dtPolyRef& ref, float* snapped, bool plainly = false) const;
  bool NearestGoalPoly(const Vector3& p, dtPolyRef& ref, float* snapped);
  PathStatus Search(Vector3 start, Vector3 end, std::vector<Vector3>& waypoints, bool plainly = false);
  void Forget() {
    goals.Clear();
    paths.Clear();
  }
};

bool NavMesh::Load(const NavMeshConfig& config, unsigned char* data, int size, int polys, int vertices,
                   std::string& error) {
  Clear();
  impl_->config = config;
  const std::uint64_t hash = MeshFingerprint(data, size);
  std::unique_ptr<dtNavMesh, NavMeshDeleter> nav(dtAllocNavMesh());
  if (!nav) {
    dtFree(data);
    error = "out of memory";
    return false;
  }
  if (dtStatusFailed(nav->init(data, size, DT_TILE_FREE_DATA))) {
    dtFree(data);  // the mesh takes ownership only on success
    error = "could not initialise the navigation mesh";
    return false;
  }
  std::unique_ptr<dtNavMeshQuery, QueryDeleter> q(dtAllocNavMeshQuery());
  if (!q || dtStatusFailed(q->init(nav.get(), SearchNodesFor(polys)))) {
    error = "could not initialise the query";
    return false;
  }
  Impl& m = *impl_;
  m.polyCount = polys;
  m.vertexCount = vertices;
  m.fingerprint = hash;
  m.walkableClimb = reinterpret_cast<const dtMeshHeader*>(data)->walkableClimb;
  m.query = std::move(q);
  m.mesh = std::move(nav);
  return true;
}

// The library's nearest polygon is the first one, in its search tree's order, of those nearest; a polygon
// right under or over the point within climbing height is at distance 0, the least there is. Every such
// polygon's box holds the point, and a box around the point is walked in the same tree order as any larger
// box around it, so when the small box's nearest is such a polygon the wide look below would pick the same
// one with the same point: the many polygons of the wide box need no look. Half a cell around the point
// covers the tree's rounding of polygon bounds to cells.
bool NavMesh::Impl::OverPolyWithinClimb(const float* pos, dtPolyRef& ref, float* snapped) const {
  const float vertical = std::max(10.0f, config.agentHeight * 2.0f);
  const float extents[3] = {config.cellSize * 0.5f, vertical, config.cellSize * 0.5f};
  bool over = false;
  ref = 0;
  if (dtStatusFailed(query->findNearestPoly(pos, extents, &filter, &ref, snapped, &over)) || ref == 0 || !over)
    return false;
  // The library's own test for distance 0, in the same float steps.
  const float dy = pos[1] - snapped[1];
  return std::fabs(dy) - walkableClimb <= 0.0f;
}

bool NavMesh::Impl::NearestPoly(const Vector3& p, dtPolyRef& ref, float* snapped, bool plainly) const {
  const float pos[3] = {p.x, p.y, p.z};
  if (!plainly && OverPolyWithinClimb(pos, ref, snapped)) return true;
  const float horizontal = std::max(config.agentRadius * 4.0f, config.cellSize * 4.0f);
  const float vertical = std::max(10.0f, config.agentHeight * 2.0f);
  // A wider second look finds the floor for points deep inside an obstacle.
  for (float scale : {1.0f, 4.0f}) {
    const float extents[3] = {horizontal * scale, vertical, horizontal * scale};
    ref = 0;
    if (dtStatusSucceed(query->findNearestPoly(pos, extents, &filter, &ref, snapped)) && ref != 0) return true;
  }
  return false;
}

bool NavMesh::Impl::NearestGoalPoly(const Vector3& p, dtPolyRef& ref, float* snapped) {
  const PointsKey<1> key = KeyOf<1>({p});
  if (const Nearest* known = goals.Find(key)) {
    ref = known->ref;
    std::memcpy(snapped, known->snapped, sizeof known->snapped);
    return known->found;
  }
  Nearest answer;
  answer.found = NearestPoly(p, answer.ref, answer.snapped);
  goals.Put(key, answer);
  ref = answer.ref;
  std::memcpy(snapped, answer.snapped, sizeof answer.snapped);
  return answer.found;
}

NavMesh::NavMesh() : impl_(std::make_unique<Impl>()) {}
NavMesh::~NavMesh() = default;
NavMesh::NavMesh(NavMesh&&) noexcept = default;
NavMesh& NavMesh::operator=(NavMesh&&) noexcept = default;

bool NavMesh::Build(const NavGeometry& geometry, const NavMeshConfig& config, std::string* error) {
  NavMeshBake bake(geometry, config);
  while (!bake.Finished()) bake.Step();
  *this = bake.TakeMesh();
  if (!impl_) impl_ = std::make_unique<Impl>();
  impl_->config = config;
  if (!bake.Failed()) return true;
  if (error) *error = bake.Error();
  return false;
}

void NavMesh::Clear() {
  if (!impl_) return;
  impl_->Forget();
  impl_->query.reset();
  impl_->mesh.reset();
  impl_->polyCount = 0;
  impl_->vertexCount = 0;
  impl_->fingerprint = 0;
}

bool NavMesh::IsBuilt() const { return impl_ && impl_->query; }
int NavMesh::PolyCount() const { return impl_ ? impl_->polyCount : 0; }
int NavMesh::VertexCount() const { return impl_ ? impl_->vertexCount : 0; }
std::uint64_t NavMesh::Fingerprint() const { return impl_ ? impl_->fingerprint : 0; }

const NavMeshConfig& NavMesh::Config() const {
  static const NavMeshConfig defaults;
  return impl_ ? impl_->config : defaults;
}

PathStatus NavMesh::FindPath(Vector3 start, Vector3 end, std::vector<Vector3>& waypoints) {
  waypoints.clear();
  if (!IsBuilt()) return PathStatus::NotBuilt;
  Impl& m = *impl_;
  const PointsKey<2> key = KeyOf<2>({start, end});
  if (const Impl::Path* known = m.paths.Find(key)) {
    waypoints = known->waypoints;
    return known->status;
  }
  const PathStatus status = m.Search(start, end, waypoints);
  m.paths.Put(key, {status, waypoints});
  return status;
}

PathStatus NavMesh::FindPathPlainly(Vector3 start, Vector3 end, std::vector<Vector3>& waypoints) {
  waypoints.clear();
  if (!IsBuilt()) return PathStatus::NotBuilt;
  return impl_->Search(start, end, waypoints, true);
}

PathStatus NavMesh::Impl::Search(Vector3 start, Vector3 end, std::vector<Vector3>& waypoints, bool plainly) {
  Impl& m = *this;
  dtPolyRef startRef = 0, endRef = 0;
  float startPt[3], endPt[3];
  if (!m.NearestPoly(start, startRef, startPt, plainly)) return PathStatus::NoStartPoly;
  if (!(plainly ? m.NearestPoly(end, endRef, endPt, true) : m.NearestGoalPoly(end, endRef, endPt)))
    return PathStatus::NoEndPoly;

  int count = 0;
  dtStatus st =
      m.query->findPath(startRef, endRef, startPt, endPt, &m.filter, m.corridor.data(), &count, kMaxPathPolys);
  if (dtStatusFailed(st) || count == 0) return PathStatus::NoPath;
  const dtPolyRef last = m.corridor[count - 1];
  bool partial = dtStatusDetail(st, DT_PARTIAL_RESULT) || last != endRef;
  float goal[3] = {endPt[0], endPt[1], endPt[2]};
  if (partial && dtStatusFailed(m.query->closestPointOnPoly(last, endPt, goal, nullptr))) return PathStatus::NoPath;

  int points = 0;
  st = m.query->findStraightPath(startPt, goal, m.corridor.data(), count, m.straight.data(), nullptr, nullptr, &points,
                                 kMaxStraightPoints);
  if (dtStatusFailed(st) || points == 0) return PathStatus::NoPath;
  if (dtStatusDetail(st, DT_BUFFER_TOO_SMALL)) partial = true;
  waypoints.reserve(static_cast<size_t>(points) + 1);
  for (int i = 0; i < points; ++i)
    waypoints.emplace_back(m.straight[i * 3], m.straight[i * 3 + 1], m.straight[i * 3 + 2]);
  // Start and goal may coincide; callers can still rely on a first point and a last point.
  if (waypoints.size() == 1) waypoints.push_back(waypoints.front());
  return partial ? PathStatus::Partial : PathStatus::Success;
}
