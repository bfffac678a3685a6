#include "platform/navigation/NavMesh.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/navigation/RecentAnswers.h"

namespace {
// A 15x15 maze bakes to a few hundred polygons; these leave room for much larger arenas.
constexpr int kMaxPathPolys = 2048;
constexpr int kMaxStraightPoints = kMaxPathPolys + 2;
constexpr int kMaxSearchNodes = 8192;
constexpr long long kMaxGridCells = 4096LL * 4096LL;
constexpr unsigned short kWalkFlag = 1;  // any non-zero flag passes the default query filter

// Keeps the library's last error message for the caller.
class BuildContext : public rcContext {
 public:
  BuildContext() : rcContext(true) { enableTimer(false); }
  std::string lastError;

 protected:
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    if (category == RC_LOG_ERROR) lastError.assign(msg, static_cast<size_t>(std::max(len, 0)));
  }
};

struct HeightfieldDeleter {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactDeleter {
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourDeleter {
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshDeleter {
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailDeleter {
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
struct NavMeshDeleter {
  void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
};
struct QueryDeleter {
  void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
};

struct Soup {
  std::vector<float> verts;
  std::vector<int> tris;

  void AddVertex(const Vector3& v) { verts.insert(verts.end(), {v.x, v.y, v.z}); }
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

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string ValidateConfig(const NavMeshConfig& c) {
  if (!(c.cellSize > 0.0f) || !(c.cellHeight > 0.0f)) return "cell size and height must be positive";
  if (!(c.agentHeight > 0.0f) || !(c.agentRadius >= 0.0f) || !(c.maxClimb >= 0.0f))
    return "agent height must be positive, radius and climb not negative";
  if (!(c.maxSlopeDegrees >= 0.0f && c.maxSlopeDegrees < 90.0f)) return "max slope must be in [0, 90)";
  return {};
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

  bool Bake(const NavGeometry& geometry, std::string& error);
  bool NearestPoly(const Vector3& p, dtPolyRef& ref, float* snapped) const;
  bool NearestGoalPoly(const Vector3& p, dtPolyRef& ref, float* snapped);
  PathStatus Search(Vector3 start, Vector3 end, std::vector<Vector3>& waypoints);
  void Forget() {
    goals.Clear();
    paths.Clear();
  }
};

bool NavMesh::Impl::Bake(const NavGeometry& geometry, std::string& error) {
  const NavMeshConfig& c = config;
  BuildContext ctx;
  auto fail = [&](const std::string& what) {
    error = ctx.lastError.empty() ? what : what + ": " + ctx.lastError;
    return false;
  };

  // Boxes are filled in as solid columns below, since rasterising only their surface would leave a
  // floor inside them; a walkable box's column keeps its top walkable, an obstacle's does not. Filling
  // the ground instead of rasterising its faces is most of what keeps the scan cheap.
  Soup soup;
  for (const NavTriangleMesh& m : geometry.meshes) {
    if (m.indices.size() % 3 != 0) return fail("triangle mesh index count is not a multiple of 3");
    int base = static_cast<int>(soup.verts.size() / 3);
    for (const Vector3& v : m.vertices) {
      if (!Finite(v)) return fail("triangle mesh vertex is not finite");
      soup.AddVertex(v);
    }
    for (int i : m.indices) {
      if (i < 0 || static_cast<size_t>(i) >= m.vertices.size()) return fail("triangle mesh index out of range");
      soup.tris.push_back(base + i);
    }
  }
  if (soup.tris.empty() && geometry.walkable.empty()) return fail("no walkable geometry");
  const int nverts = static_cast<int>(soup.verts.size() / 3);
  const int ntris = static_cast<int>(soup.tris.size() / 3);

  float bmin[3] = {INFINITY, INFINITY, INFINITY}, bmax[3] = {-INFINITY, -INFINITY, -INFINITY};
  if (nverts > 0) rcCalcBounds(soup.verts.data(), nverts, bmin, bmax);
  auto grow = [&](const std::vector<Bounds>& boxes, const char* what) {
    for (const Bounds& b : boxes) {
      if (!Finite(b.center) || !Finite(b.size)) return fail(std::string(what) + " box is not finite");
      Vector3 lo = b.Min(), hi = b.Max();
      for (int k = 0; k < 3; ++k) {
        bmin[k] = std::min(bmin[k], std::min(lo[k], hi[k]));
        bmax[k] = std::max(bmax[k], std::max(lo[k], hi[k]));
      }
    }
    return true;
  };
  if (!grow(geometry.walkable, "walkable") || !grow(geometry.obstacles, "obstacle")) return false;
  bmax[1] += c.agentHeight;  // head room above the highest surface
  // Trimmed by whole cells, so the cells that are left lie where they would without the trim.
  if (const Bounds& area = geometry.bakeArea; area.size.x > 0.0f && area.size.z > 0.0f) {
    if (!Finite(area.center) || !Finite(area.size)) return fail("bake area is not finite");
    for (int k : {0, 2}) {
      const float first = std::floor((area.Min()[k] - bmin[k]) / c.cellSize) - 1.0f;
      const float end = std::ceil((area.Max()[k] - bmin[k]) / c.cellSize) + 1.0f;
      if (bmin[k] + end * c.cellSize < bmax[k]) bmax[k] = bmin[k] + end * c.cellSize;
      if (first > 0.0f) bmin[k] += first * c.cellSize;
    }
  }

  int width = 0, height = 0;
  rcCalcGridSize(bmin, bmax, c.cellSize, &width, &height);
  if (width <= 0 || height <= 0) return fail("geometry has no extent on the ground plane");
  if (static_cast<long long>(width) * height > kMaxGridCells) return fail("geometry too large for the cell size");

  const int walkableHeight = static_cast<int>(std::ceil(c.agentHeight / c.cellHeight));
  const int walkableClimb = static_cast<int>(std::floor(c.maxClimb / c.cellHeight));
  const int walkableRadius = static_cast<int>(std::ceil(c.agentRadius / c.cellSize));

  std::unique_ptr<rcHeightfield, HeightfieldDeleter> hf(rcAllocHeightfield());
  if (!hf || !rcCreateHeightfield(&ctx, *hf, width, height, bmin, bmax, c.cellSize, c.cellHeight))
    return fail("could not create the heightfield");

  if (ntris > 0) {
    std::vector<unsigned char> areas(static_cast<size_t>(ntris), RC_NULL_AREA);
    rcMarkWalkableTriangles(&ctx, c.maxSlopeDegrees, soup.verts.data(), nverts, soup.tris.data(), ntris, areas.data());
    if (!rcRasterizeTriangles(&ctx, soup.verts.data(), nverts, soup.tris.data(), areas.data(), ntris, *hf,
                              walkableClimb))
      return fail("could not rasterise the triangles");
  }

  // The same slope test the triangles get, for a flat top.
  const float walkableThr = std::cos(c.maxSlopeDegrees / 180.0f * RC_PI);
  const unsigned char topArea = 1.0f > walkableThr ? RC_WALKABLE_AREA : RC_NULL_AREA;
  const float eps = 1e-3f;
  // A walkable top ends where the rasteriser puts a flat face: at least one voxel above its floor.
  auto fill = [&](const Bounds& b, unsigned char area, bool rasterTop) {
    Vector3 lo = glm::min(b.Min(), b.Max()), hi = glm::max(b.Min(), b.Max());
    int x0 = std::max(0, static_cast<int>(std::floor((lo.x - bmin[0]) / c.cellSize + eps)));
    int x1 = std::min(width - 1, static_cast<int>(std::ceil((hi.x - bmin[0]) / c.cellSize - eps)) - 1);
    int z0 = std::max(0, static_cast<int>(std::floor((lo.z - bmin[2]) / c.cellSize + eps)));
    int z1 = std::min(height - 1, static_cast<int>(std::ceil((hi.z - bmin[2]) / c.cellSize - eps)) - 1);
    int y0 = std::clamp(static_cast<int>(std::floor((lo.y - bmin[1]) / c.cellHeight)), 0, RC_SPAN_MAX_HEIGHT - 1);
    const float top = (hi.y - bmin[1]) / c.cellHeight;
    int y1 = static_cast<int>(std::ceil(top));
    if (rasterTop) y1 = std::max(y1, static_cast<int>(std::floor(top)) + 1);
    y1 = std::clamp(y1, y0 + 1, RC_SPAN_MAX_HEIGHT);
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x)
        if (!rcAddSpan(&ctx, *hf, x, z, static_cast<unsigned short>(y0), static_cast<unsigned short>(y1), area,
                       walkableClimb))
          return false;
    return true;
  };
  for (const Bounds& b : geometry.walkable)
    if (!fill(b, topArea, true)) return fail("could not add a walkable box");
  // Added after the floor so the merged column keeps the obstacle's (unwalkable) top.
  for (const Bounds& b : geometry.obstacles)
    if (!fill(b, RC_NULL_AREA, false)) return fail("could not add an obstacle");

  rcFilterLowHangingWalkableObstacles(&ctx, walkableClimb, *hf);
  rcFilterLedgeSpans(&ctx, walkableHeight, walkableClimb, *hf);
  rcFilterWalkableLowHeightSpans(&ctx, walkableHeight, *hf);

  std::unique_ptr<rcCompactHeightfield, CompactDeleter> chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, walkableHeight, walkableClimb, *hf, *chf))
    return fail("could not build the compact heightfield");
  hf.reset();
  if (!rcErodeWalkableArea(&ctx, walkableRadius, *chf)) return fail("could not erode the walkable area");
  if (!rcBuildDistanceField(&ctx, *chf)) return fail("could not build the distance field");
  const int minArea = static_cast<int>(c.minRegionSize * c.minRegionSize);
  const int mergeArea = static_cast<int>(c.mergeRegionSize * c.mergeRegionSize);
  if (!rcBuildRegions(&ctx, *chf, 0, minArea, mergeArea)) return fail("could not build regions");

  std::unique_ptr<rcContourSet, ContourDeleter> cset(rcAllocContourSet());
  const int maxEdgeLen = static_cast<int>(c.maxEdgeLength / c.cellSize);
  if (!cset || !rcBuildContours(&ctx, *chf, c.maxEdgeError, maxEdgeLen, *cset)) return fail("could not build contours");
  if (cset->nconts == 0) return fail("no walkable area left after eroding by the agent radius");

  std::unique_ptr<rcPolyMesh, PolyMeshDeleter> pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, DT_VERTS_PER_POLYGON, *pmesh)) return fail("could not build polygons");
  if (pmesh->npolys == 0) return fail("no walkable polygons");
  std::unique_ptr<rcPolyMeshDetail, DetailDeleter> dmesh(rcAllocPolyMeshDetail());
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, c.cellSize * 6.0f, c.cellHeight, *dmesh))
    return fail("could not build the detail mesh");
  chf.reset();
  cset.reset();

  // The default query filter skips polygons whose flags are zero.
  for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = kWalkFlag;

  dtNavMeshCreateParams params{};
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  params.walkableHeight = c.agentHeight;
  params.walkableRadius = c.agentRadius;
  params.walkableClimb = c.maxClimb;
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = c.cellSize;
  params.ch = c.cellHeight;
  params.buildBvTree = true;

  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&params, &data, &dataSize)) return fail("could not create the navigation data");
  const std::uint64_t hash = MeshFingerprint(data, dataSize);
  std::unique_ptr<dtNavMesh, NavMeshDeleter> nav(dtAllocNavMesh());
  if (!nav) {
    dtFree(data);
    return fail("out of memory");
  }
  if (dtStatusFailed(nav->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);  // the mesh takes ownership only on success
    return fail("could not initialise the navigation mesh");
  }
  std::unique_ptr<dtNavMeshQuery, QueryDeleter> q(dtAllocNavMeshQuery());
  if (!q || dtStatusFailed(q->init(nav.get(), kMaxSearchNodes))) return fail("could not initialise the query");

  polyCount = pmesh->npolys;
  vertexCount = pmesh->nverts;
  fingerprint = hash;
  query = std::move(q);
  mesh = std::move(nav);
  return true;
}

bool NavMesh::Impl::NearestPoly(const Vector3& p, dtPolyRef& ref, float* snapped) const {
  const float pos[3] = {p.x, p.y, p.z};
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
  if (!impl_) impl_ = std::make_unique<Impl>();
  Clear();
  impl_->config = config;
  std::string why = ValidateConfig(config);
  if (why.empty() && impl_->Bake(geometry, why)) return true;
  Clear();
  if (error) *error = why;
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

PathStatus NavMesh::Impl::Search(Vector3 start, Vector3 end, std::vector<Vector3>& waypoints) {
  Impl& m = *this;
  dtPolyRef startRef = 0, endRef = 0;
  float startPt[3], endPt[3];
  if (!m.NearestPoly(start, startRef, startPt)) return PathStatus::NoStartPoly;
  if (!m.NearestGoalPoly(end, endRef, endPt)) return PathStatus::NoEndPoly;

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
