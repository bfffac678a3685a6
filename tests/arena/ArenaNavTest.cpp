#include <gtest/gtest.h>

#include <optional>

#include "arena/NavScan.h"
#include "common/ArenaFixture.h"

namespace {
// Does the segment a-b cross the box (on the ground plane)?
bool Crosses(Vector3 a, Vector3 b, const Bounds& box) {
  Vector2 lo(box.Min().x, box.Min().z), hi(box.Max().x, box.Max().z);
  Vector2 p(a.x, a.z), d(b.x - a.x, b.z - a.z);
  float t0 = 0.0f, t1 = 1.0f;
  for (int i = 0; i < 2; ++i) {
    if (std::abs(d[i]) < 1e-7f) {
      if (p[i] < lo[i] || p[i] > hi[i]) return false;
      continue;
    }
    float ta = (lo[i] - p[i]) / d[i], tb = (hi[i] - p[i]) / d[i];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return false;
  }
  return true;
}

class ArenaNavTest : public ArenaTest {};

TEST_F(ArenaNavTest, TheArenaAsksForAScanOnALaterFrameWithTheWallLayerAsObstacles) {
  StageSetting* s = Assets::Load<Prefab>("Map")->Instantiate()->GetComponent<StageSetting>();
  EXPECT_FALSE(Pathfinding::Instance().IsScanning());
  EXPECT_FALSE(Pathfinding::Instance().IsScanned());
  Frames(1);
  EXPECT_TRUE(Pathfinding::Instance().IsScanning());
  EXPECT_EQ(Pathfinding::Instance().ObstacleLayerMask(), 1u << 11);
  // One part a frame, then the whole mesh, the same as one baked at once.
  for (int part = 2; part <= NavMeshBake::kParts; ++part) {
    EXPECT_TRUE(Pathfinding::Instance().IsScanning()) << part;
    EXPECT_FALSE(Pathfinding::Instance().IsScanned()) << part;
    Frames(1);
  }
  EXPECT_FALSE(Pathfinding::Instance().IsScanning());
  EXPECT_TRUE(Pathfinding::Instance().IsScanned());
  NavMesh atOnce;
  ASSERT_TRUE(atOnce.Build(NavScan::Gather(*s), NavScan::ArenaConfig()));
  EXPECT_EQ(Pathfinding::Instance().PolyCount(), atOnce.PolyCount());
  NavGeometry g = NavScan::Gather(*s);
  ASSERT_EQ(g.walkable.size(), 1u);
  EXPECT_EQ(g.walkable[0].Max().y, 0.0f);
  EXPECT_EQ(g.walkable[0].size.x, s->mazeSetting.Size);
  EXPECT_EQ(g.obstacles.size(), s->GetWallCubes().size());
  for (const Bounds& b : g.obstacles) EXPECT_EQ(b.size, Vector3(20.0f));
}

// The scan skips the ground past the outer wall only while the wall is whole, and that keeps the mesh.
TEST_F(ArenaNavTest, TheScanSkipsWhatLiesPastAWholeOuterWall) {
  Random::InitState(7);
  StageSetting* s = Assets::Load<Prefab>("Map")->Instantiate()->GetComponent<StageSetting>();
  NavGeometry g = NavScan::Gather(*s);
  const float inside = s->mazeSetting.Size - 2.0f * StageSetting::CELL_SIZE;
  EXPECT_EQ(g.bakeArea.size.x, inside);
  EXPECT_EQ(g.bakeArea.size.z, inside);
  NavMesh trimmed, whole;
  ASSERT_TRUE(trimmed.Build(g, NavScan::ArenaConfig()));
  g.bakeArea = {};
  ASSERT_TRUE(whole.Build(g, NavScan::ArenaConfig()));
  EXPECT_EQ(trimmed.Fingerprint(), whole.Fingerprint());

  // A hole in the outer wall: the ground past it can be reached, so it is all scanned.
  const Vector3 corner = StageSetting::CellCenter(s->GetMazeCount(), 0, 3, 10.0f);
  for (const auto& w : s->GetWallCubes())
    if (glm::length(w->GetCollider()->WorldBounds().center - corner) < 0.01f) DestroyImmediate(w->GetGameObject());
  Frames(1);
  g = NavScan::Gather(*s);
  EXPECT_EQ(g.obstacles.size() + 1, s->GetWallCubes().size());
  EXPECT_EQ(g.bakeArea.size.x, 0.0f);
}

// An arena made during a frame (as the game's load answer makes it) is scanned from the next one on,
// so that one frame does not carry both.
class MakeArenaInUpdate : public Component {
 public:
  void Update() override {
    if (!made) made = Assets::Load<Prefab>("Map")->Instantiate()->GetComponent<StageSetting>();
  }
  StageSetting* made = nullptr;
};

TEST_F(ArenaNavTest, AnArenaMadeDuringAFrameIsScannedFromTheNextFrameOn) {
  auto* maker = GameObject::Create("Loader")->AddComponent<MakeArenaInUpdate>();
  Frames(1);
  ASSERT_NE(maker->made, nullptr);
  EXPECT_FALSE(Pathfinding::Instance().IsScanning());
  EXPECT_FALSE(Pathfinding::Instance().IsScanned());
  Frames(1);
  EXPECT_TRUE(Pathfinding::Instance().IsScanning());
  EXPECT_TRUE(FinishScan());
}

// An arena that goes while its scan runs (destroyed, its scene unloaded, or a new match's arena
// made) leaves no mesh of it behind, half done or whole; a new arena gets the mesh of its own walls.
TEST_F(ArenaNavTest, AnArenaGoneMidScanLeavesNothingOfItsScan) {
  enum class Gone { Destroyed, SceneUnloaded, Replaced };
  GameObject* first = nullptr;
  engine->Scenes().Register("Arena", [&first] { first = Assets::Load<Prefab>("Map")->Instantiate(); });
  engine->Scenes().Register("Empty", [] {});
  struct Case {
    const char* name;
    Gone how;
  };
  for (const Case& c : {Case{"arena destroyed", Gone::Destroyed}, Case{"scene unloaded", Gone::SceneUnloaded},
                        Case{"arena replaced", Gone::Replaced}}) {
    SCOPED_TRACE(c.name);
    Pathfinding::Instance().Reset();
    Random::InitState(3);
    ASSERT_TRUE(engine->Scenes().LoadScene("Arena"));
    Frames(2);
    ASSERT_TRUE(Pathfinding::Instance().IsScanning());
    std::optional<PathResult> answer;
    Pathfinding::Instance().RequestPath({0, 0, 0}, {30, 0, 30}, [&answer](const PathResult& r) { answer = r; });
    StageSetting* second = nullptr;
    if (c.how == Gone::SceneUnloaded) {
      ASSERT_TRUE(engine->Scenes().LoadScene("Empty"));
    } else {
      Destroy(first);
    }
    if (c.how == Gone::Replaced) {
      Random::InitState(4);
      second = Assets::Load<Prefab>("Map")->Instantiate()->GetComponent<StageSetting>();
    }
    // The first arena's scan goes with it (or the new arena's scan, started in the next frame,
    // replaces it). The waiting request gets the new arena's mesh, or none.
    Frames(2);
    EXPECT_FALSE(Pathfinding::Instance().IsScanned());
    Frames(2 * NavMeshBake::kParts);
    EXPECT_FALSE(Pathfinding::Instance().IsScanning());
    EXPECT_EQ(Pathfinding::Instance().IsScanned(), second != nullptr);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error, second == nullptr) << answer->errorMessage;
    if (!second) continue;
    NavMesh own;
    ASSERT_TRUE(own.Build(NavScan::Gather(*second), NavScan::ArenaConfig()));
    EXPECT_EQ(Pathfinding::Instance().PolyCount(), own.PolyCount());
  }
}

TEST_F(ArenaNavTest, APathAcrossTheMazeGoesAroundTheWalls) {
  Random::InitState(2024);
  StageSetting* s = Assets::Load<Prefab>("Map")->Instantiate()->GetComponent<StageSetting>();
  ASSERT_TRUE(FinishScan());
  const int n = s->GetMazeCount();
  const auto& maze = s->GetMazeData();
  std::vector<Bounds> walls;
  for (const auto& w : s->GetWallCubes()) walls.push_back(w->GetCollider()->WorldBounds());

  // An inner wall block with free cells on two opposite sides: the straight line between
  // them runs through the block.
  auto hasWall = [&](int x, int z) {
    Vector3 c = StageSetting::CellCenter(n, x, z, 10.0f);
    for (const Bounds& b : walls)
      if (glm::length(b.center - c) < 0.01f) return true;
    return false;
  };
  std::optional<std::pair<Vector3, Vector3>> ends;
  for (int z = 2; z < n - 2 && !ends; ++z)
    for (int x = 2; x < n - 2 && !ends; ++x) {
      if (!hasWall(x, z)) continue;
      if (!maze[x - 1][z] && !maze[x + 1][z])
        ends = {StageSetting::CellCenter(n, x - 1, z, 0.0f), StageSetting::CellCenter(n, x + 1, z, 0.0f)};
      else if (!maze[x][z - 1] && !maze[x][z + 1])
        ends = {StageSetting::CellCenter(n, x, z - 1, 0.0f), StageSetting::CellCenter(n, x, z + 1, 0.0f)};
    }
  ASSERT_TRUE(ends) << "no inner wall with free cells on both sides";
  auto [start, goal] = *ends;

  // And a second request from one team's first start position to the other's.
  struct Query {
    Vector3 from, to;
    std::optional<PathResult> answer;
  };
  std::vector<Query> queries = {{start, goal, {}},
                                {s->GetStartPositon(TeamType::BLUE, 0), s->GetStartPositon(TeamType::RED, 0), {}}};
  for (Query& q : queries)
    Pathfinding::Instance().RequestPath(q.from, q.to, [&q](const PathResult& r) { q.answer = r; });
  Frames(1);
  for (Query& q : queries) {
    ASSERT_TRUE(q.answer);
    const PathResult& r = *q.answer;
    ASSERT_FALSE(r.error) << r.errorMessage;
    EXPECT_FALSE(r.partial);
    ASSERT_GE(r.vectorPath.size(), 2u);
    EXPECT_LT(glm::distance(Util::SetY(r.vectorPath.front(), 0), q.from), 1.0f);
    EXPECT_LT(glm::distance(Util::SetY(r.vectorPath.back(), 0), q.to), 1.0f);
    for (size_t i = 1; i < r.vectorPath.size(); ++i)
      for (const Bounds& b : walls) EXPECT_FALSE(Crosses(r.vectorPath[i - 1], r.vectorPath[i], b)) << i;
  }
  // Around the block, not through it: there is a corner and the way is longer than straight.
  const auto& around = queries[0].answer->vectorPath;
  EXPECT_GE(around.size(), 3u);
  float length = 0.0f;
  for (size_t i = 1; i < around.size(); ++i) length += glm::distance(around[i - 1], around[i]);
  EXPECT_GT(length, glm::distance(start, goal) + 5.0f);
}
}  // namespace
