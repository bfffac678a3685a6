#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <queue>

#include "platform/navigation/NavMesh.h"

namespace {

constexpr float kBlock = 20.0f;  // wall blocks and the maze grid
constexpr float kRadius = 3.0f;  // default agent radius
// Eroded corners are cut diagonally, so a path may pass a corner a little nearer than the radius.
constexpr float kClearance = kRadius - 1.0f;

Bounds Ground(float side) { return {{0.0f, -0.5f, 0.0f}, {side, 1.0f, side}}; }
Bounds Block(float x, float z) { return {{x, kBlock * 0.5f, z}, {kBlock, kBlock, kBlock}}; }

float GroundDistance(Vector3 a, Vector3 b) { return glm::length(Vector2(a.x - b.x, a.z - b.z)); }

// Distance on the ground plane from p to the footprint of a box (0 inside it).
float FootprintDistance(const Bounds& box, Vector3 p) {
  Vector3 lo = box.Min(), hi = box.Max();
  float dx = std::max({lo.x - p.x, 0.0f, p.x - hi.x});
  float dz = std::max({lo.z - p.z, 0.0f, p.z - hi.z});
  return std::sqrt(dx * dx + dz * dz);
}

// Walks every segment in small steps and fails at the first sample nearer than `clearance` to a box.
::testing::AssertionResult ClearOf(const std::vector<Vector3>& path, const std::vector<Bounds>& boxes,
                                   float clearance = kClearance) {
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    Vector3 a = path[i], b = path[i + 1];
    Bounds reach = Bounds::FromMinMax(glm::min(a, b) - clearance, glm::max(a, b) + clearance);
    std::vector<Bounds> near;  // only boxes the segment can come close to
    for (const Bounds& box : boxes)
      if (FootprintDistance(reach, box.center) <= glm::length(box.Extents())) near.push_back(box);
    int steps = std::max(1, static_cast<int>(std::ceil(GroundDistance(a, b) / 0.25f)));
    for (int s = 0; s <= steps; ++s) {
      Vector3 p = a + (b - a) * (static_cast<float>(s) / static_cast<float>(steps));
      for (const Bounds& box : near)
        if (FootprintDistance(box, p) < clearance)
          return ::testing::AssertionFailure()
                 << "segment " << i << " passes (" << p.x << ", " << p.z << "), within " << clearance
                 << " of the box at (" << box.center.x << ", " << box.center.z << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

float PathLength(const std::vector<Vector3>& path) {
  float total = 0.0f;
  for (size_t i = 0; i + 1 < path.size(); ++i) total += GroundDistance(path[i], path[i + 1]);
  return total;
}

// Bit for bit, as an agent steering by it would see it.
::testing::AssertionResult SamePoints(const std::vector<Vector3>& got, const std::vector<Vector3>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " points instead of " << want.size();
  for (size_t i = 0; i < want.size(); ++i)
    if (std::memcmp(&got[i], &want[i], sizeof(Vector3)) != 0)
      return ::testing::AssertionFailure()
             << "point " << i << " is (" << got[i].x << ", " << got[i].y << ", " << got[i].z << ") instead of ("
             << want[i].x << ", " << want[i].y << ", " << want[i].z << ")";
  return ::testing::AssertionSuccess();
}

TEST(NavMeshBuild, RejectsUnusableInput) {
  NavGeometry open;
  open.walkable.push_back(Ground(100.0f));
  NavGeometry covered = open;
  covered.obstacles.push_back({{0.0f, 5.0f, 0.0f}, {120.0f, 10.0f, 120.0f}});
  NavGeometry onlyObstacles;
  onlyObstacles.obstacles.push_back(Block(0.0f, 0.0f));
  NavGeometry badIndex = open;
  badIndex.meshes.push_back({{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 2, 3}});
  NavMeshConfig zeroCell;
  zeroCell.cellSize = 0.0f;
  NavMeshConfig hugeAgent;
  hugeAgent.agentRadius = 60.0f;  // erodes the whole ground away

  struct Case {
    const char* name;
    NavGeometry geometry;
    NavMeshConfig config;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"only obstacles", onlyObstacles, {}},
      {"ground covered by an obstacle", covered, {}},
      {"index out of range", badIndex, {}},
      {"zero cell size", open, zeroCell},
      {"agent wider than the ground", open, hugeAgent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavMesh mesh;
    std::string error;
    EXPECT_FALSE(mesh.Build(c.geometry, c.config, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(mesh.IsBuilt());
    EXPECT_EQ(mesh.PolyCount(), 0);
    std::vector<Vector3> path{{1, 2, 3}};
    EXPECT_EQ(mesh.FindPath({0, 0, 0}, {10, 0, 10}, path), PathStatus::NotBuilt);
    EXPECT_TRUE(path.empty());
  }
}

TEST(NavMeshBuild, FailedRebuildDropsTheOldMesh) {
  NavGeometry open;
  open.walkable.push_back(Ground(100.0f));
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(open));
  ASSERT_FALSE(mesh.Build(NavGeometry{}));
  std::vector<Vector3> path;
  EXPECT_EQ(mesh.FindPath({0, 0, 0}, {10, 0, 10}, path), PathStatus::NotBuilt);
}

TEST(NavMeshBuild, TriangleMeshesAreWalkableOnlyWhenFacingUp) {
  const std::vector<Vector3> quad = {{-50, 0, -50}, {50, 0, -50}, {50, 0, 50}, {-50, 0, 50}};
  struct Case {
    const char* name;
    std::vector<int> indices;
    bool walkable;
  };
  const Case cases[] = {
      {"counter-clockwise from above", {0, 3, 2, 0, 2, 1}, true},
      {"clockwise from above", {0, 1, 2, 0, 2, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavGeometry geometry;
    geometry.meshes.push_back({quad, c.indices});
    NavMesh mesh;
    ASSERT_EQ(mesh.Build(geometry), c.walkable);
    if (!c.walkable) continue;
    std::vector<Vector3> path;
    EXPECT_EQ(mesh.FindPath({-30, 0, -30}, {30, 0, 30}, path), PathStatus::Success);
    EXPECT_EQ(path.size(), 2u);
  }
}

// The twelve faces of a box, each wound so its normal points out.
NavTriangleMesh BoxFaces(const Bounds& box) {
  NavTriangleMesh m;
  Vector3 lo = box.Min(), hi = box.Max();
  for (int i = 0; i < 8; ++i) m.vertices.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto& q : quads) m.indices.insert(m.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  return m;
}

// A closed ring of blocks round a 300 m ground, with two blocks inside.
NavGeometry WalledGround() {
  NavGeometry g;
  g.walkable.push_back({{0.0f, -5.0f, 0.0f}, {300.0f, 10.0f, 300.0f}});
  for (int i = 0; i < 15; ++i) {
    float p = -140.0f + kBlock * static_cast<float>(i);
    for (Vector3 c : {Vector3(p, 0, -140), Vector3(p, 0, 140), Vector3(-140, 0, p), Vector3(140, 0, p)})
      g.obstacles.push_back(Block(c.x, c.z));
  }
  g.obstacles.push_back(Block(-40.0f, 20.0f));
  g.obstacles.push_back(Block(60.0f, -60.0f));
  return g;
}

// The bake fills boxes instead of rasterising their faces, and may skip what lies outside the
// bake area; neither may change the mesh, since the same mesh is what keeps the paths the same.
TEST(NavMeshBuild, CheaperBakesOfTheSameGroundGiveTheSameMesh) {
  const NavGeometry walled = WalledGround();
  NavGeometry faces = walled;
  faces.meshes.push_back(BoxFaces(faces.walkable.front()));
  faces.walkable.clear();
  NavGeometry trimmed = walled;
  trimmed.bakeArea = {{0.0f, 0.0f, 0.0f}, {260.0f, 10.0f, 260.0f}};  // the inner faces of the ring
  NavGeometry cut = walled;
  cut.bakeArea = {{0.0f, 0.0f, 0.0f}, {200.0f, 10.0f, 200.0f}};  // cuts into the walkable ground
  struct Case {
    const char* name;
    const NavGeometry* geometry;
    bool same;
  };
  const Case cases[] = {{"the ground as triangles", &faces, true},
                        {"trimmed to the ring", &trimmed, true},
                        {"trimmed into the ground", &cut, false}};
  NavMesh reference;
  ASSERT_TRUE(reference.Build(walled));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavMesh mesh;
    ASSERT_TRUE(mesh.Build(*c.geometry));
    EXPECT_EQ(mesh.Fingerprint() == reference.Fingerprint(), c.same);
    if (c.same) {
      EXPECT_EQ(mesh.PolyCount(), reference.PolyCount());
      EXPECT_EQ(mesh.VertexCount(), reference.VertexCount());
    }
  }
}

TEST(NavMeshPath, OpenGroundGivesAStraightTwoPointPath) {
  NavGeometry geometry;
  geometry.walkable.push_back(Ground(200.0f));
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(geometry));
  EXPECT_GT(mesh.PolyCount(), 0);
  struct Case {
    Vector3 start, goal;
  };
  const Case cases[] = {
      {{-60, 0, -60}, {60, 0, 60}},
      {{0, 0, 0}, {80, 0, 0}},
      {{10, 5, -70}, {-40, 3, 20}},  // agents ask from their centre, above the ground
      {{25, 0, 25}, {25, 0, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.start.x << ", " << c.start.z << ") to (" << c.goal.x << ", "
                                      << c.goal.z << ")");
    std::vector<Vector3> path;
    PathStatus status = mesh.FindPath(c.start, c.goal, path);
    ASSERT_EQ(status, PathStatus::Success) << PathStatusMessage(status);
    ASSERT_EQ(path.size(), 2u);
    EXPECT_LT(GroundDistance(path.front(), c.start), 0.01f);
    EXPECT_LT(GroundDistance(path.back(), c.goal), 0.01f);
    for (const Vector3& p : path) EXPECT_NEAR(p.y, 0.0f, 1.0f);
  }
}

// A row of blocks across the whole ground along z = 0, open only at one cell.
class NavMeshWallGap : public ::testing::Test {
 protected:
  static constexpr float kGapX = 50.0f;
  static NavGeometry Row(bool withGap) {
    NavGeometry g;
    g.walkable.push_back(Ground(200.0f));
    for (float x = -90.0f; x <= 90.0f; x += kBlock)
      if (!withGap || x != kGapX) g.obstacles.push_back(Block(x, 0.0f));
    return g;
  }
  bool CrossesInGap(const std::vector<Vector3>& path, float clearance) const {
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      Vector3 a = path[i], b = path[i + 1];
      if ((a.z < 0.0f) == (b.z < 0.0f)) continue;
      float x = a.x + (b.x - a.x) * (0.0f - a.z) / (b.z - a.z);
      return std::abs(x - kGapX) <= kBlock * 0.5f - clearance;
    }
    return false;
  }
  const Vector3 start{-40, 0, -50}, goal{-40, 0, 50};
};

TEST_F(NavMeshWallGap, PathTurnsThroughTheGapWithoutTouchingTheWall) {
  NavGeometry g = Row(true);
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(g));
  std::vector<Vector3> path;
  ASSERT_EQ(mesh.FindPath(start, goal, path), PathStatus::Success);
  EXPECT_GE(path.size(), 4u);  // around both corners of the gap
  EXPECT_LT(GroundDistance(path.front(), start), 0.01f);
  EXPECT_LT(GroundDistance(path.back(), goal), 0.01f);
  EXPECT_TRUE(CrossesInGap(path, kClearance));
  EXPECT_TRUE(ClearOf(path, g.obstacles));
}

TEST_F(NavMeshWallGap, EndpointsInsideWallsSnapOut) {
  NavGeometry g = Row(true);
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(g));
  struct Case {
    const char* name;
    Vector3 start, goal;
  };
  const Case cases[] = {
      {"start pushed against a wall", {-30, 0, -11}, goal},
      {"start a little inside a wall", {-30, 0, -8}, goal},
      {"goal inside a wall", start, {10, 0, 7}},
      {"both deep inside walls", {-70, 0, -2}, {70, 0, 2}},
      {"start at a block's centre", {-30, 0, 0}, goal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vector3> path;
    PathStatus status = mesh.FindPath(c.start, c.goal, path);
    ASSERT_EQ(status, PathStatus::Success) << PathStatusMessage(status);
    ASSERT_GE(path.size(), 2u);
    EXPECT_LT(GroundDistance(path.front(), c.start), kBlock);
    EXPECT_LT(GroundDistance(path.back(), c.goal), kBlock);
    EXPECT_TRUE(ClearOf(path, g.obstacles));
  }
}

TEST_F(NavMeshWallGap, AgentRadiusDecidesWhetherTheGapFits) {
  NavGeometry g = Row(true);
  struct Case {
    float radius;
    PathStatus expected;
  };
  for (const Case& c :
       {Case{kRadius, PathStatus::Success}, Case{9.0f, PathStatus::Success}, Case{11.0f, PathStatus::Partial}}) {
    SCOPED_TRACE(::testing::Message() << "radius " << c.radius);
    NavMeshConfig config;
    config.agentRadius = c.radius;
    NavMesh mesh;
    ASSERT_TRUE(mesh.Build(g, config));
    std::vector<Vector3> path;
    ASSERT_EQ(mesh.FindPath(start, goal, path), c.expected);
    EXPECT_TRUE(ClearOf(path, g.obstacles, c.radius - 1.0f));
    if (c.expected == PathStatus::Partial) {
      // Stops about as near the goal as it can get: in front of the wall, clear by the radius.
      float wallFront = -kBlock * 0.5f - c.radius;
      EXPECT_NEAR(path.back().z, wallFront, 1.5f);
      EXPECT_LT(GroundDistance(path.back(), goal), (goal.z - wallFront) * 1.1f);
    }
  }
}

TEST_F(NavMeshWallGap, RebuildReplacesTheMesh) {
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(Row(false)));
  std::vector<Vector3> path;
  ASSERT_EQ(mesh.FindPath(start, goal, path), PathStatus::Partial);
  EXPECT_LT(path.back().z, 0.0f);

  ASSERT_TRUE(mesh.Build(Row(true)));
  ASSERT_EQ(mesh.FindPath(start, goal, path), PathStatus::Success);
  EXPECT_TRUE(CrossesInGap(path, kClearance));

  ASSERT_TRUE(mesh.Build(Row(false)));
  EXPECT_EQ(mesh.FindPath(start, goal, path), PathStatus::Partial);
}

// Over the floor but higher above it than an agent climbs, a start belongs to the raised floor beside it
// when that is nearer, as the library's wide look finds.
TEST(NavMeshPath, StartsHighOverTheFloorTakeANearerRaisedFloor) {
  NavGeometry g;
  g.walkable.push_back(Ground(200.0f));
  g.walkable.push_back({{0, 5, 0}, {40, 10, 40}});  // a block with a walkable top at y = 10
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(g));
  struct Case {
    Vector3 start;
    float snappedY;
  };
  const Case cases[] = {
      {{24, 10, 0}, 10.0f},  // the block's floor is 7 away, the ground's 9.5 below
      {{24, 1, 0}, 0.5f},    // within climbing height of the ground
      {{-5, 10.5f, -24}, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.start.x << ", " << c.start.y << ", " << c.start.z << ")");
    std::vector<Vector3> want, got;
    const PathStatus status = mesh.FindPathPlainly(c.start, {0, 10, 0}, want);
    ASSERT_TRUE(Succeeded(status)) << PathStatusMessage(status);
    EXPECT_NEAR(want.front().y, c.snappedY, 1.0f);
    EXPECT_EQ(mesh.FindPath(c.start, {0, 10, 0}, got), status);
    EXPECT_TRUE(SamePoints(got, want));
  }
}

TEST(NavMeshPath, AskingAgainGivesTheAnswerOfAFreshMesh) {
  // Agents ask every frame, from many places toward a few goals; an answer found again must be the
  // one a mesh that never answered anything gives, bit for bit, also after many other questions.
  NavGeometry g;
  g.walkable.push_back(Ground(100.0f));
  for (float x : {-30.0f, -10.0f, 30.0f}) g.obstacles.push_back(Block(x, 0.0f));
  const Vector3 goals[] = {{-30, 0, 40}, {-10, 0, 7}, {-0.0f, 0, 40}, {0.0f, 0, 40}};
  std::vector<std::pair<Vector3, Vector3>> distinct;
  for (int i = 0; i < 6; ++i)
    for (const Vector3& to : goals) distinct.push_back({{-40.0f + 15.0f * static_cast<float>(i), 0, -40}, to});
  distinct.push_back({{500, 0, 500}, goals[0]});  // no floor near the start
  struct Answer {
    PathStatus status;
    std::vector<Vector3> path;
  };
  std::vector<Answer> expected;
  for (const auto& [from, to] : distinct) {
    NavMesh fresh;
    ASSERT_TRUE(fresh.Build(g));
    Answer a;
    a.status = fresh.FindPath(from, to, a.path);
    expected.push_back(a);
  }
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(g));
  for (int round = 0; round < 3; ++round)
    for (size_t k = 0; k < distinct.size(); ++k) {
      const auto& [from, to] = distinct[k];
      SCOPED_TRACE(::testing::Message() << "round " << round << ": (" << from.x << ", " << from.z << ") to (" << to.x
                                        << ", " << to.z << ")");
      std::vector<Vector3> path;
      ASSERT_EQ(mesh.FindPath(from, to, path), expected[k].status);
      ASSERT_EQ(path.size(), expected[k].path.size());
      for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_EQ(path[i], expected[k].path[i]);
        EXPECT_EQ(std::signbit(path[i].x), std::signbit(expected[k].path[i].x));
      }
    }
}

TEST(NavMeshPath, PointsDeepInsideAnObstacleSnapToTheNearestFloor) {
  NavGeometry g;
  g.walkable.push_back(Ground(200.0f));
  g.obstacles.push_back({{0, 10, 0}, {60, 20, 60}});
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(g));
  struct Case {
    Vector3 inside;
    float floorDistance;  // to the eroded edge of the floor around the block
  };
  for (const Case& c : {Case{{0, 0, 0}, 33.0f}, Case{{20, 0, 5}, 13.0f}, Case{{-4, 0, 25}, 8.0f}}) {
    SCOPED_TRACE(::testing::Message() << "(" << c.inside.x << ", " << c.inside.z << ")");
    std::vector<Vector3> path;
    ASSERT_EQ(mesh.FindPath(c.inside, {-70, 0, -70}, path), PathStatus::Success);
    EXPECT_NEAR(GroundDistance(path.front(), c.inside), c.floorDistance, 1.5f);
    EXPECT_GE(FootprintDistance(g.obstacles[0], path.front()), kClearance);
    EXPECT_TRUE(ClearOf(path, g.obstacles));
  }
}

// A ring of eight blocks on open ground, its middle cell unreachable from outside.
TEST(NavMeshPath, EnclosedEndpointsGivePartialPathsOrErrors) {
  NavGeometry g;
  g.walkable.push_back(Ground(200.0f));
  for (int dx = -1; dx <= 1; ++dx)
    for (int dz = -1; dz <= 1; ++dz)
      if (dx != 0 || dz != 0) g.obstacles.push_back(Block(dx * kBlock, dz * kBlock));
  const Bounds ring{{0, 10, 0}, {3 * kBlock, 20, 3 * kBlock}};
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(g));
  struct Case {
    const char* name;
    Vector3 start, goal;
  };
  const Case cases[] = {
      {"goal enclosed", {-70, 0, -70}, {0, 0, 0}},
      {"start enclosed", {2, 0, -3}, {70, 0, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vector3> path;
    PathStatus status = mesh.FindPath(c.start, c.goal, path);
    EXPECT_NE(status, PathStatus::Success);
    if (!Succeeded(status)) {
      EXPECT_TRUE(path.empty());
      continue;
    }
    ASSERT_GE(path.size(), 2u);
    // Never leaves the side it started on.
    EXPECT_EQ(ring.Contains({path.front().x, 10, path.front().z}), ring.Contains({path.back().x, 10, path.back().z}));
    EXPECT_TRUE(ClearOf(path, g.obstacles));
  }
}

// Walls from alternate sides make one corridor that winds through the whole mesh: the search must walk
// nearly every polygon, and its pool of search nodes must never run out on the way.
TEST(NavMeshPath, AWindingCorridorThroughTheWholeMeshIsFoundToItsEnd) {
  constexpr float kSide = 400.0f, kLane = 16.0f, kWall = 4.0f;
  NavGeometry g;
  g.walkable.push_back(Ground(kSide));
  int walls = 0;
  for (float z = -kSide * 0.5f + kLane; z < kSide * 0.5f - kLane * 0.5f; z += kLane + kWall, ++walls) {
    const float x = walls % 2 == 0 ? -kLane * 0.5f : kLane * 0.5f;  // a gap of one lane at alternate ends
    g.obstacles.push_back({{x, 10, z + kWall * 0.5f}, {kSide - kLane, 20, kWall}});
  }
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(g));
  ASSERT_GT(mesh.PolyCount(), 3 * 64);
  const Vector3 from{0, 0, -kSide * 0.5f + kLane * 0.5f}, to{0, 0, kSide * 0.5f - kLane * 0.5f};
  std::vector<Vector3> path;
  ASSERT_EQ(mesh.FindPath(from, to, path), PathStatus::Success);
  EXPECT_LT(GroundDistance(path.back(), to), 0.01f);
  // Along every lane and back.
  EXPECT_GT(PathLength(path), static_cast<float>(walls) * (kSide - 2.0f * kLane));
  EXPECT_TRUE(ClearOf(path, g.obstacles));
}

// A 15 x 15 maze: border walls, pillars on even cells, each pillar grown by one block in a fixed
// pseudo-random direction, which makes two-block walls. The seed walls in one cell.
class NavMeshMaze : public ::testing::Test {
 protected:
  static constexpr int kN = 15;
  static bool IsWall(int i, int j) { return walls_[static_cast<size_t>(i * kN + j)]; }
  static Vector3 Cell(int i, int j) { return {(i - kN / 2) * kBlock, 0.0f, (j - kN / 2) * kBlock}; }

  static void SetUpTestSuite() {
    walls_.assign(kN * kN, false);
    auto set = [](int i, int j) { walls_[static_cast<size_t>(i * kN + j)] = true; };
    for (int k = 0; k < kN; ++k) {
      set(0, k);
      set(kN - 1, k);
      set(k, 0);
      set(k, kN - 1);
    }
    unsigned seed = 6u;
    const int di[4] = {1, -1, 0, 0}, dj[4] = {0, 0, 1, -1};
    for (int i = 2; i < kN - 1; i += 2)
      for (int j = 2; j < kN - 1; j += 2) {
        seed = seed * 1103515245u + 12345u;
        int d = static_cast<int>((seed >> 16) % 4u);
        set(i, j);
        set(i + di[d], j + dj[d]);
      }
    geometry_ = {};
    geometry_.walkable.push_back(Ground(kN * kBlock));
    for (int i = 0; i < kN; ++i)
      for (int j = 0; j < kN; ++j)
        if (IsWall(i, j)) geometry_.obstacles.push_back(Block(Cell(i, j).x, Cell(i, j).z));
    mesh_ = std::make_unique<NavMesh>();
    ASSERT_TRUE(mesh_->Build(geometry_));
  }
  static void TearDownTestSuite() { mesh_.reset(); }

  // Grid steps from (i, j) to every cell, -1 where unreachable.
  static std::vector<int> Steps(int i0, int j0) {
    std::vector<int> steps(kN * kN, -1);
    std::queue<std::pair<int, int>> open;
    steps[static_cast<size_t>(i0 * kN + j0)] = 0;
    open.push({i0, j0});
    while (!open.empty()) {
      auto [i, j] = open.front();
      open.pop();
      const int di[4] = {1, -1, 0, 0}, dj[4] = {0, 0, 1, -1};
      for (int d = 0; d < 4; ++d) {
        int ni = i + di[d], nj = j + dj[d];
        if (ni < 0 || nj < 0 || ni >= kN || nj >= kN || IsWall(ni, nj)) continue;
        int& s = steps[static_cast<size_t>(ni * kN + nj)];
        if (s >= 0) continue;
        s = steps[static_cast<size_t>(i * kN + j)] + 1;
        open.push({ni, nj});
      }
    }
    return steps;
  }

  // True when the straight segment between two cell centres crosses a wall block.
  static bool LineBlocked(Vector3 a, Vector3 b) { return !ClearOf({a, b}, geometry_.obstacles, 1e-3f); }

  static inline std::vector<bool> walls_;
  static inline NavGeometry geometry_;
  static inline std::unique_ptr<NavMesh> mesh_;
};

TEST_F(NavMeshMaze, ReachableCellsGetFullPathsAroundWallsOthersDoNot) {
  const int origins[][2] = {{1, 1}, {7, 5}, {13, 13}, {3, 11}};
  int blockedLines = 0, unreachable = 0;
  for (auto [i0, j0] : origins) {
    ASSERT_FALSE(IsWall(i0, j0));
    std::vector<int> steps = Steps(i0, j0);
    for (int i = 1; i < kN - 1; ++i)
      for (int j = 1; j < kN - 1; ++j) {
        if (IsWall(i, j) || (i == i0 && j == j0)) continue;
        SCOPED_TRACE(::testing::Message() << "cell (" << i0 << ", " << j0 << ") to (" << i << ", " << j << ")");
        Vector3 a = Cell(i0, j0), b = Cell(i, j);
        std::vector<Vector3> path;
        PathStatus status = mesh_->FindPath(a, b, path);
        int n = steps[static_cast<size_t>(i * kN + j)];
        if (n < 0) {
          ++unreachable;
          EXPECT_NE(status, PathStatus::Success);
          if (Succeeded(status)) {
            EXPECT_GT(GroundDistance(path.back(), b), kBlock * 0.5f);
          }
        } else {
          ASSERT_EQ(status, PathStatus::Success) << PathStatusMessage(status);
          EXPECT_LT(GroundDistance(path.front(), a), 0.01f);
          EXPECT_LT(GroundDistance(path.back(), b), 0.01f);
          // No longer than walking the grid cell by cell.
          EXPECT_LE(PathLength(path), n * kBlock + 1.0f);
          if (LineBlocked(a, b)) {
            ++blockedLines;
            EXPECT_GT(path.size(), 2u);
          }
        }
        EXPECT_TRUE(ClearOf(path, geometry_.obstacles));
      }
  }
  // The maze must exercise both kinds of pair for this test to mean anything.
  EXPECT_GT(blockedLines, 100);
  EXPECT_GT(unreachable, 0);
}

// The short look for a start's polygon must give what the library's own look-ups give: starts every half unit over
// patches of corridor, wall and corner (on the mesh's vertices and edges too, which lie on the whole-unit grid), at and
// above the ground, inside walls and off the mesh.
TEST_F(NavMeshMaze, StartsEverywhereGetTheLibrarysOwnAnswers) {
  struct Patch {
    int i, j;  // the cell whose corner the patch covers
    int toI, toJ;
  };
  const Patch patches[] = {{1, 1, 13, 13}, {7, 5, 1, 1}, {3, 11, 7, 5}, {0, 6, 7, 7}, {14, 14, 1, 1}};
  int overFloor = 0;
  for (const Patch& p : patches) {
    const Vector3 corner = Cell(p.i, p.j) + Vector3(kBlock * 0.5f, 0, kBlock * 0.5f);
    const Vector3 goal = Cell(p.toI, p.toJ);
    for (float y : {0.0f, 0.6f, 4.0f})
      for (float dx = -5.0f; dx <= 5.0f; dx += 0.5f)
        for (float dz = -5.0f; dz <= 5.0f; dz += 0.5f) {
          const Vector3 from = corner + Vector3(dx, y, dz);
          SCOPED_TRACE(::testing::Message() << "from (" << from.x << ", " << from.y << ", " << from.z << ")");
          std::vector<Vector3> want, got;
          const PathStatus status = mesh_->FindPathPlainly(from, goal, want);
          ASSERT_EQ(mesh_->FindPath(from, goal, got), status);
          ASSERT_TRUE(SamePoints(got, want));
          if (Succeeded(status) && GroundDistance(want.front(), from) < 1e-4f) ++overFloor;
        }
  }
  // Both kinds of start: over the floor (the short look) and off it (the wide look).
  EXPECT_GT(overFloor, 500);
  EXPECT_LT(overFloor, 5 * 3 * 21 * 21 - 500);
}

}  // namespace
