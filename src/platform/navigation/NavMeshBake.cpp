/*
 * Bakes boxes and triangles into navigation data in parts, so a caller can spread the work over
 * several Step calls. Rasterise fills a voxel grid, CompactAndErode turns it into open floor space
 * and shrinks that by the agent's radius, then come the distance field, the regions and finally
 * the polygons, which are loaded into a NavMesh. Each part reads what the one before left in Impl,
 * so the order is fixed. The first failure ends the bake and keeps its message; TakeMesh gives out
 * the result after a full success.
 */
#include "platform/navigation/NavMeshBake.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>

namespace {
// 16,777,216 cells: a grid of 5000 by 5000, with 25,000,000, is refused before any memory is taken
// for it.
constexpr long long kMaxGridCells = 4096LL * 4096LL;
constexpr unsigned short kWalkFlag = 1;  // any non-zero flag passes the default query filter

// Keeps the library's last error message for the caller.
class BuildContext : public rcContext {
 public:
  // Passing true turns on both logging and timers; logging must stay on for doLog to be called,
  // the timers are not needed.
  BuildContext() : rcContext(true) { enableTimer(false); }
  std::string lastError;

 protected:
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    // A later error replaces an earlier one; warnings and progress messages are dropped.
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

// All triangle meshes joined in the flat layout Recast reads: three floats per vertex, three
// indices per triangle.
struct Soup {
  std::vector<float> verts;
  std::vector<int> tris;

  void AddVertex(const Vector3& v) { verts.insert(verts.end(), {v.x, v.y, v.z}); }
};

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Returns an empty string when the values are usable. The tests are written as negated comparisons
// so that NaN, which fails every comparison, is rejected too.
std::string ValidateConfig(const NavMeshConfig& c) {
  if (!(c.cellSize > 0.0f) || !(c.cellHeight > 0.0f)) return "cell size and height must be positive";
  if (!(c.agentHeight > 0.0f) || !(c.agentRadius >= 0.0f) || !(c.maxClimb >= 0.0f))
    return "agent height must be positive, radius and climb not negative";
  if (!(c.maxSlopeDegrees >= 0.0f && c.maxSlopeDegrees < 90.0f)) return "max slope must be in [0, 90)";
  return {};
}
}  // namespace

struct NavMeshBake::Impl {
  NavGeometry geometry;  // dropped once it is in the voxels
  NavMeshConfig config;
  BuildContext ctx;
  int walkableHeight = 0, walkableClimb = 0, walkableRadius = 0;
  // What one part hands to the next.
  std::unique_ptr<rcHeightfield, HeightfieldDeleter> hf;
  std::unique_ptr<rcCompactHeightfield, CompactDeleter> chf;
  NavMesh mesh;

  int done = 0;
  bool failed = false;
  std::string error;

  // Returns false so that callers can write "return Fail(...)" or "call || Fail(...)". The
  // library's message, if there is one, follows the text after a colon.
  bool Fail(const std::string& what) {
    error = ctx.lastError.empty() ? what : what + ": " + ctx.lastError;
    return false;
  }
  bool Run(int part) {
    switch (part) {
      case 0:
        return Rasterise();
      case 1:
        return CompactAndErode();
      case 2:
        // The regions are grown from this field, so it has to exist before the next part.
        return rcBuildDistanceField(&ctx, *chf) || Fail("could not build the distance field");
      case 3:
        return Regions();
      default:
        return Polygons();
    }
  }
  bool Rasterise();
  bool CompactAndErode();
  bool Regions();
  bool Polygons();
};

bool NavMeshBake::Impl::Rasterise() {
  const NavMeshConfig& c = config;
  if (std::string why = ValidateConfig(c); !why.empty()) return Fail(why);

  // Boxes are filled in as solid columns below, since rasterising only their surface would leave a
  // floor inside them; a walkable box's column keeps its top walkable, an obstacle's does not. Filling
  // the ground instead of rasterising its faces is most of what keeps the scan cheap.
  Soup soup;
  for (const NavTriangleMesh& m : geometry.meshes) {
    if (m.indices.size() % 3 != 0) return Fail("triangle mesh index count is not a multiple of 3");
    // Indices are local to their mesh: after a first mesh of 4 vertices, index 0 of the second
    // becomes 4.
    int base = static_cast<int>(soup.verts.size() / 3);
    for (const Vector3& v : m.vertices) {
      if (!Finite(v)) return Fail("triangle mesh vertex is not finite");
      soup.AddVertex(v);
    }
    for (int i : m.indices) {
      if (i < 0 || static_cast<size_t>(i) >= m.vertices.size()) return Fail("triangle mesh index out of range");
      soup.tris.push_back(base + i);
    }
  }
  if (soup.tris.empty() && geometry.walkable.empty()) return Fail("no walkable geometry");
  const int nverts = static_cast<int>(soup.verts.size() / 3);
  const int ntris = static_cast<int>(soup.tris.size() / 3);

  // Starting from infinities, the first vertex or box sets both ends, whichever kind of geometry
  // comes first.
  float bmin[3] = {INFINITY, INFINITY, INFINITY}, bmax[3] = {-INFINITY, -INFINITY, -INFINITY};
  if (nverts > 0) rcCalcBounds(soup.verts.data(), nverts, bmin, bmax);
  auto grow = [&](const std::vector<Bounds>& boxes, const char* what) {
    for (const Bounds& b : boxes) {
      if (!Finite(b.center) || !Finite(b.size)) return Fail(std::string(what) + " box is not finite");
      Vector3 lo = b.Min(), hi = b.Max();
      for (int k = 0; k < 3; ++k) {
        // The corners are sorted per axis, so a box with a negative size still widens the bounds
        // correctly.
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
    if (!Finite(area.center) || !Finite(area.size)) return Fail("bake area is not finite");
    for (int k : {0, 2}) {
      // With cells of 1 and bmin at 0, an area from 10.5 to 20.2 gives first = 10 - 1 = 9 and end
      // = 21 + 1 = 22, so the grid spans 9 to 22.
      const float first = std::floor((area.Min()[k] - bmin[k]) / c.cellSize) - 1.0f;
      const float end = std::ceil((area.Max()[k] - bmin[k]) / c.cellSize) + 1.0f;
      // The far side is cut first because both offsets count from the old bmin, which the next
      // line moves. Neither side is ever pushed outward: an area larger than the geometry changes
      // nothing.
      if (bmin[k] + end * c.cellSize < bmax[k]) bmax[k] = bmin[k] + end * c.cellSize;
      if (first > 0.0f) bmin[k] += first * c.cellSize;
    }
  }

  int width = 0, height = 0;
  rcCalcGridSize(bmin, bmax, c.cellSize, &width, &height);
  if (width <= 0 || height <= 0) return Fail("geometry has no extent on the ground plane");
  // Multiplied as long long, since the product of two large int sizes could overflow before the
  // comparison.
  if (static_cast<long long>(width) * height > kMaxGridCells) return Fail("geometry too large for the cell size");

  // Rounded against the agent: with voxels 0.5 high, a height of 4.2 needs 9 of them (8.4 rounded
  // up), while a climb of 1.3 allows only 2 (2.6 rounded down). The radius is rounded up to whole
  // cells.
  walkableHeight = static_cast<int>(std::ceil(c.agentHeight / c.cellHeight));
  walkableClimb = static_cast<int>(std::floor(c.maxClimb / c.cellHeight));
  walkableRadius = static_cast<int>(std::ceil(c.agentRadius / c.cellSize));

  hf.reset(rcAllocHeightfield());
  if (!hf || !rcCreateHeightfield(&ctx, *hf, width, height, bmin, bmax, c.cellSize, c.cellHeight))
    return Fail("could not create the heightfield");

  if (ntris > 0) {
    // All start as unwalkable; the marking below changes only the triangles within the slope
    // limit.
    std::vector<unsigned char> areas(static_cast<size_t>(ntris), RC_NULL_AREA);
    rcMarkWalkableTriangles(&ctx, c.maxSlopeDegrees, soup.verts.data(), nverts, soup.tris.data(), ntris, areas.data());
    if (!rcRasterizeTriangles(&ctx, soup.verts.data(), nverts, soup.tris.data(), areas.data(), ntris, *hf,
                              walkableClimb))
      return Fail("could not rasterise the triangles");
  }

  // The same slope test the triangles get, for a flat top.
  const float walkableThr = std::cos(c.maxSlopeDegrees / 180.0f * RC_PI);
  // A flat top has a normal with y = 1. At 45 degrees the threshold is about 0.707 and the top
  // passes; at 0 degrees it is 1, and 1 > 1 fails.
  const unsigned char topArea = 1.0f > walkableThr ? RC_WALKABLE_AREA : RC_NULL_AREA;
  const float eps = 1e-3f;
  // A walkable top ends where the rasteriser puts a flat face: at least one voxel above its floor.
  auto fill = [&](const Bounds& b, unsigned char area, bool rasterTop) {
    Vector3 lo = glm::min(b.Min(), b.Max()), hi = glm::max(b.Min(), b.Max());
    // The small eps keeps rounding errors from adding a cell at an edge that lies on a grid line:
    // with cells of 1, a box from 2 to 5 covers cells 2, 3 and 4. A box wholly outside a trimmed
    // grid gets x0 > x1 or z0 > z1, and the loops below add nothing.
    int x0 = std::max(0, static_cast<int>(std::floor((lo.x - bmin[0]) / c.cellSize + eps)));
    int x1 = std::min(width - 1, static_cast<int>(std::ceil((hi.x - bmin[0]) / c.cellSize - eps)) - 1);
    int z0 = std::max(0, static_cast<int>(std::floor((lo.z - bmin[2]) / c.cellSize + eps)));
    int z1 = std::min(height - 1, static_cast<int>(std::ceil((hi.z - bmin[2]) / c.cellSize - eps)) - 1);
    int y0 = std::clamp(static_cast<int>(std::floor((lo.y - bmin[1]) / c.cellHeight)), 0, RC_SPAN_MAX_HEIGHT - 1);
    const float top = (hi.y - bmin[1]) / c.cellHeight;
    int y1 = static_cast<int>(std::ceil(top));
    if (rasterTop) y1 = std::max(y1, static_cast<int>(std::floor(top)) + 1);
    // Even a box with no height gets one voxel. y0 was held below RC_SPAN_MAX_HEIGHT, so the lower
    // limit here cannot pass the upper one.
    y1 = std::clamp(y1, y0 + 1, RC_SPAN_MAX_HEIGHT);
    // Recast merges spans that overlap in a column. walkableClimb is the merge threshold: when the
    // tops are that close, the merged span takes the higher of the two area values.
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x)
        if (!rcAddSpan(&ctx, *hf, x, z, static_cast<unsigned short>(y0), static_cast<unsigned short>(y1), area,
                       walkableClimb))
          return false;
    return true;
  };
  for (const Bounds& b : geometry.walkable)
    if (!fill(b, topArea, true)) return Fail("could not add a walkable box");
  // Added after the floor so the merged column keeps the obstacle's (unwalkable) top.
  for (const Bounds& b : geometry.obstacles)
    if (!fill(b, RC_NULL_AREA, false)) return Fail("could not add an obstacle");
  geometry = {};

  // This filter can make spans walkable and the next two only take that away, so it runs first;
  // run last, it could bring back ledges they had removed.
  rcFilterLowHangingWalkableObstacles(&ctx, walkableClimb, *hf);
  rcFilterLedgeSpans(&ctx, walkableHeight, walkableClimb, *hf);
  rcFilterWalkableLowHeightSpans(&ctx, walkableHeight, *hf);
  return true;
}

bool NavMeshBake::Impl::CompactAndErode() {
  chf.reset(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, walkableHeight, walkableClimb, *hf, *chf))
    return Fail("could not build the compact heightfield");
  // The compact form holds its own copy of the open space, so the voxels can go before the
  // erosion.
  hf.reset();
  // After this the agent can be treated as a point: a path along the edge of the mesh still keeps
  // its radius from walls.
  return rcErodeWalkableArea(&ctx, walkableRadius, *chf) || Fail("could not erode the walkable area");
}

bool NavMeshBake::Impl::Regions() {
  // The sizes are side lengths in cells and Recast wants areas: 8 becomes 64 cells, 20 becomes
  // 400. The border of 0 suits a mesh made of a single tile.
  const int minArea = static_cast<int>(config.minRegionSize * config.minRegionSize);
  const int mergeArea = static_cast<int>(config.mergeRegionSize * config.mergeRegionSize);
  return rcBuildRegions(&ctx, *chf, 0, minArea, mergeArea) || Fail("could not build regions");
}

bool NavMeshBake::Impl::Polygons() {
  const NavMeshConfig& c = config;
  std::unique_ptr<rcContourSet, ContourDeleter> cset(rcAllocContourSet());
  // From world units to cells: 24 with cells of 0.5 gives 48. maxEdgeError is in cells already and
  // is passed as it is.
  const int maxEdgeLen = static_cast<int>(c.maxEdgeLength / c.cellSize);
  if (!cset || !rcBuildContours(&ctx, *chf, c.maxEdgeError, maxEdgeLen, *cset)) return Fail("could not build contours");
  if (cset->nconts == 0) return Fail("no walkable area left after eroding by the agent radius");

  std::unique_ptr<rcPolyMesh, PolyMeshDeleter> pmesh(rcAllocPolyMesh());
  // Detour's own limit on vertices per polygon, so it can take the polygons without splitting
  // them.
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, DT_VERTS_PER_POLYGON, *pmesh)) return Fail("could not build polygons");
  if (pmesh->npolys == 0) return Fail("no walkable polygons");
  std::unique_ptr<rcPolyMeshDetail, DetailDeleter> dmesh(rcAllocPolyMeshDetail());
  // Heights are sampled every 6 cells and may be off by about one voxel. This is the last step to
  // read chf, which is why it is freed only afterwards.
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, c.cellSize * 6.0f, c.cellHeight, *dmesh))
    return Fail("could not build the detail mesh");
  chf.reset();
  cset.reset();

  // The default query filter skips polygons whose flags are zero.
  for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = kWalkFlag;

  // Zeroed first, so the fields not set below, such as the off-mesh connections, count as absent.
  // The pointers lead into pmesh and dmesh, which must both live until dtCreateNavMeshData has
  // copied from them.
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
  // These three are in world units, unlike the members of Impl with the same names, which count
  // voxels and cells.
  params.walkableHeight = c.agentHeight;
  params.walkableRadius = c.agentRadius;
  params.walkableClimb = c.maxClimb;
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = c.cellSize;
  params.ch = c.cellHeight;
  // Nearest-polygon queries walk this tree, and the short look in NavMesh relies on its order.
  params.buildBvTree = true;

  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&params, &data, &dataSize)) return Fail("could not create the navigation data");
  std::string why;
  // Load owns the data from here, also when it fails, so nothing is freed on this path.
  if (!mesh.Load(c, data, dataSize, pmesh->npolys, pmesh->nverts, why)) return Fail(why);
  return true;
}

// Only stores the input; bad geometry or settings show up as a failure of the first Step.
NavMeshBake::NavMeshBake(NavGeometry geometry, const NavMeshConfig& config) : impl_(std::make_unique<Impl>()) {
  impl_->geometry = std::move(geometry);
  impl_->config = config;
}
NavMeshBake::~NavMeshBake() = default;

// Runs one part. A failure in part 1 leaves done at 1, so PartsDone counts just the parts that
// succeeded, and further calls do nothing.
void NavMeshBake::Step() {
  Impl& b = *impl_;
  if (Finished()) return;
  if (b.Run(b.done)) {
    ++b.done;
    return;
  }
  b.failed = true;
  // What the parts left behind goes at once, not with the bake.
  b.hf.reset();
  b.chf.reset();
  b.geometry = {};
}

// A failure counts as finished, so a loop that steps until Finished also ends on bad input.
bool NavMeshBake::Finished() const { return impl_->failed || impl_->done == kParts; }
bool NavMeshBake::Failed() const { return impl_->failed; }
const std::string& NavMeshBake::Error() const { return impl_->error; }
int NavMeshBake::PartsDone() const { return impl_->done; }

// Gives an empty mesh while the bake is running or after it failed. The result is moved out, so a
// second call returns a mesh that is not built.
NavMesh NavMeshBake::TakeMesh() {
  if (!Finished() || Failed()) return NavMesh();
  return std::move(impl_->mesh);
}
