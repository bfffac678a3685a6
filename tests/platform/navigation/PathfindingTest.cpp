/*
 * Exercises the shared Pathfinding service through two fixtures: one calls Scan and
 * ProcessRequests by hand, the other adds the service to an engine and lets frames drive it. Small
 * geometry builders make open ground, a closed wall or a wall with one gap, so a test can tell
 * from an answer's partial flag and end point which mesh produced it. Requests go into a queue,
 * directly or through a PathRequester, and their callbacks run later, when the queue is processed.
 * Answers records those callbacks by pointer, so it has to stay in place while a request is
 * pending. The service outlives a single test, so both fixtures reset it before and after.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "common/EngineFixture.h"
#include "platform/base/Log.h"
#include "platform/navigation/NavMeshBake.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/scene/GameObject.h"

namespace {

// The box is one unit thick and centred half a unit down, which puts its top at y = 0, the height
// the tests use for starts and goals.
Bounds Ground(float side) { return {{0.0f, -0.5f, 0.0f}, {side, 1.0f, side}}; }
Bounds Block(float x, float z) { return {{x, 10.0f, z}, {20.0f, 20.0f, 20.0f}}; }
// Leaves out y, so a path point lifted or lowered onto the mesh surface still counts as reaching
// its goal.
float GroundDistance(Vector3 a, Vector3 b) { return glm::length(Vector2(a.x - b.x, a.z - b.z)); }

NavGeometry OpenGround() {
  NavGeometry g;
  g.walkable.push_back(Ground(200.0f));
  return g;
}

// Blocks across the whole ground along z = 0, optionally open at x = 50.
NavGeometry WallRow(bool withGap) {
  NavGeometry g = OpenGround();
  // Ten blocks, each 20 wide, with centres from -90 to 90 cover x from -100 to 100, the full side
  // of the ground. Leaving out the one at 50 opens x from 40 to 60. The float comparison is exact
  // because these values are whole numbers that a float holds without rounding.
  for (float x = -90.0f; x <= 90.0f; x += 20.0f)
    if (!withGap || x != 50.0f) g.obstacles.push_back(Block(x, 0.0f));
  return g;
}

// Counts answers and keeps the last one.
struct Answers {
  int count = 0;
  // Empty until the first answer, so tests assert on count before they dereference it.
  std::optional<PathResult> last;
  // The returned callback captures this. The Answers object must not move or be destroyed before
  // the request is answered, cancelled or dropped.
  PathCallback Callback() {
    return [this](const PathResult& r) {
      ++count;
      last = r;
    };
  }
};

class PathfindingTest : public ::testing::Test {
 protected:
  void SetUp() override { service.Reset(); }
  // Callbacks still queued after an early ASSERT exit point at locals of the finished test, so
  // they have to be dropped before another test processes the queue.
  void TearDown() override { service.Reset(); }

  Pathfinding& service = Pathfinding::Instance();
  LogCapture log;
  // Both points lie at x = -40, on opposite sides of the wall and well away from the gap at x =
  // 50. With the gap open the path has to detour, and with the wall closed there is no way
  // through.
  const Vector3 south{-40, 0, -50}, north{-40, 0, 50};
};

TEST_F(PathfindingTest, RequestsBeforeAnyScanAnswerWithAnError) {
  Answers answers;
  service.RequestPath(south, north, answers.Callback());
  EXPECT_EQ(answers.count, 0);
  // The return value counts requests answered, and an error answer counts too.
  EXPECT_EQ(service.ProcessRequests(), 1);
  ASSERT_EQ(answers.count, 1);
  EXPECT_TRUE(answers.last->error);
  EXPECT_FALSE(answers.last->errorMessage.empty());
  EXPECT_TRUE(answers.last->vectorPath.empty());
}

TEST_F(PathfindingTest, ScanLogsOneInfoLineWithThePolyCount) {
  ASSERT_TRUE(service.Scan(WallRow(true)));
  EXPECT_TRUE(service.IsScanned());
  ASSERT_GT(service.PolyCount(), 0);
  // The log capture is a fixture member and so already exists during SetUp. The exact count of one
  // therefore also requires that Reset logs nothing.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.Count(Log::Level::Info), 1);
  // The spaces on both sides keep a count such as 12 from matching inside a longer number such as
  // 112.
  EXPECT_TRUE(log.Contains(" " + std::to_string(service.PolyCount()) + " ", Log::Level::Info)) << log.lines[0].second;
  EXPECT_TRUE(log.Contains(" ms", Log::Level::Info)) << log.lines[0].second;
}

TEST_F(PathfindingTest, CallbacksRunOnlyInProcessRequestsInRequestOrder) {
  ASSERT_TRUE(service.Scan(OpenGround()));
  const Vector3 goals[] = {{10, 0, 10}, {-60, 0, 30}, {70, 0, -70}};
  std::vector<Vector3> ends;
  for (const Vector3& goal : goals)
    service.RequestPath({0, 0, 0}, goal, [&ends](const PathResult& r) {
      // A failed ASSERT inside the lambda leaves only the lambda, so that goal is not recorded and
      // the size check after processing stops the test.
      ASSERT_FALSE(r.error) << r.errorMessage;
      ASSERT_FALSE(r.vectorPath.empty());
      ends.push_back(r.vectorPath.back());
    });
  EXPECT_TRUE(ends.empty());
  EXPECT_EQ(service.PendingCount(), 3u);
  EXPECT_EQ(service.ProcessRequests(), 3);
  ASSERT_EQ(ends.size(), 3u);
  for (size_t i = 0; i < ends.size(); ++i) EXPECT_LT(GroundDistance(ends[i], goals[i]), 0.01f);
  EXPECT_EQ(service.ProcessRequests(), 0);
  EXPECT_EQ(ends.size(), 3u);
}

TEST_F(PathfindingTest, RequestsMadeFromACallbackWaitForTheNextCall) {
  ASSERT_TRUE(service.Scan(OpenGround()));
  int calls = 0;
  // The function refers to itself by reference, so the local has to outlive the requests it makes.
  // Calls one and two ask again and call three does not, which gives one answer in each of the
  // three rounds and then an empty queue.
  std::function<void(const PathResult&)> again = [&](const PathResult&) {
    if (++calls < 3) service.RequestPath({0, 0, 0}, {5, 0, 5}, again);
  };
  service.RequestPath({0, 0, 0}, {5, 0, 5}, again);
  for (int frame = 1; frame <= 3; ++frame) {
    EXPECT_EQ(service.ProcessRequests(), 1);
    EXPECT_EQ(calls, frame);
  }
  EXPECT_EQ(service.PendingCount(), 0u);
}

TEST_F(PathfindingTest, UnreachableGoalGivesAPartialPathNotAnError) {
  ASSERT_TRUE(service.Scan(WallRow(false)));
  Answers answers;
  service.RequestPath(south, north, answers.Callback());
  service.ProcessRequests();
  ASSERT_EQ(answers.count, 1);
  EXPECT_FALSE(answers.last->error) << answers.last->errorMessage;
  EXPECT_TRUE(answers.last->partial);
  ASSERT_FALSE(answers.last->vectorPath.empty());
  // The wall fills z from -10 to 10, so a partial path from the south must end at a negative z.
  EXPECT_LT(answers.last->vectorPath.back().z, 0.0f);
}

TEST_F(PathfindingTest, RescanReplacesTheMesh) {
  struct Step {
    const char* name;
    NavGeometry geometry;
    bool scans, error, partial;
  };
  // The order of the rows matters. The empty geometry follows a good mesh, so an error there shows
  // that a failed scan also discards the previous mesh, and the last row shows that scanning works
  // again after a failure.
  const Step steps[] = {
      {"closed wall", WallRow(false), true, false, true},
      {"wall with a gap", WallRow(true), true, false, false},
      {"nothing walkable", NavGeometry{}, false, true, false},
      {"closed again", WallRow(false), true, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(service.Scan(s.geometry), s.scans);
    EXPECT_EQ(service.IsScanned(), s.scans);
    Answers answers;
    service.RequestPath(south, north, answers.Callback());
    service.ProcessRequests();
    ASSERT_EQ(answers.count, 1);
    EXPECT_EQ(answers.last->error, s.error) << answers.last->errorMessage;
    EXPECT_EQ(answers.last->partial, s.partial);
    if (!s.error && !s.partial) {
      EXPECT_LT(GroundDistance(answers.last->vectorPath.back(), north), 0.01f);
    }
  }
}

TEST_F(PathfindingTest, CancelledRequestsNeverCallBack) {
  ASSERT_TRUE(service.Scan(OpenGround()));
  Answers kept, dropped;
  PathRequestId a = service.RequestPath({0, 0, 0}, {10, 0, 0}, dropped.Callback());
  service.RequestPath({0, 0, 0}, {20, 0, 0}, kept.Callback());
  EXPECT_TRUE(service.IsPending(a));
  EXPECT_TRUE(service.Cancel(a));
  EXPECT_FALSE(service.Cancel(a));
  EXPECT_FALSE(service.IsPending(a));
  EXPECT_EQ(service.PendingCount(), 1u);
  service.ProcessRequests();
  EXPECT_EQ(dropped.count, 0);
  EXPECT_EQ(kept.count, 1);
}

TEST_F(PathfindingTest, AThrowingCallbackDoesNotLoseTheRestOfTheBatch) {
  ASSERT_TRUE(service.Scan(OpenGround()));
  Answers after;
  service.RequestPath({0, 0, 0}, {10, 0, 0}, [](const PathResult&) { throw std::runtime_error("boom"); });
  service.RequestPath({0, 0, 0}, {20, 0, 0}, after.Callback());
  // The request whose callback throws still counts as answered, and the exception does not leave
  // ProcessRequests.
  EXPECT_EQ(service.ProcessRequests(), 2);
  EXPECT_EQ(after.count, 1);
}

TEST_F(PathfindingTest, ResetDropsPendingRequestsMeshAndMask) {
  ASSERT_TRUE(service.Scan(OpenGround()));
  // A nonzero mask makes the return to zero after Reset visible.
  service.SetObstacleLayerMask(0x24u);
  Answers answers;
  PathRequester requester;
  requester.StartPath({0, 0, 0}, {10, 0, 0}, answers.Callback());
  service.RequestPath({0, 0, 0}, {10, 0, 0}, answers.Callback());
  service.Reset();
  EXPECT_FALSE(requester.IsPending());
  EXPECT_EQ(service.PendingCount(), 0u);
  EXPECT_EQ(service.ProcessRequests(), 0);
  EXPECT_EQ(answers.count, 0);
  EXPECT_FALSE(service.IsScanned());
  EXPECT_EQ(service.ObstacleLayerMask(), 0u);
}

TEST_F(PathfindingTest, ObstacleLayerMaskDefaultsToZeroAndKeepsItsValue) {
  EXPECT_EQ(service.ObstacleLayerMask(), 0u);
  service.SetObstacleLayerMask(1u << 9);
  EXPECT_EQ(service.ObstacleLayerMask(), 1u << 9);
  ASSERT_TRUE(service.Scan(OpenGround()));
  EXPECT_EQ(service.ObstacleLayerMask(), 1u << 9);
}

TEST_F(PathfindingTest, RequesterAskingTwiceGetsOnlyTheSecondAnswer) {
  ASSERT_TRUE(service.Scan(OpenGround()));
  PathRequester requester;
  Answers first, second;
  requester.StartPath({0, 0, 0}, {30, 0, 0}, first.Callback());
  requester.StartPath({0, 0, 0}, {0, 0, 60}, second.Callback());
  // The second StartPath takes the place of the first request instead of queueing beside it.
  EXPECT_EQ(service.PendingCount(), 1u);
  EXPECT_TRUE(requester.IsPending());
  service.ProcessRequests();
  EXPECT_FALSE(requester.IsPending());
  EXPECT_EQ(first.count, 0);
  ASSERT_EQ(second.count, 1);
  EXPECT_LT(GroundDistance(second.last->vectorPath.back(), {0, 0, 60}), 0.01f);
}

TEST_F(PathfindingTest, RequesterCanAskAgainFromItsCallback) {
  ASSERT_TRUE(service.Scan(OpenGround()));
  PathRequester requester;
  int calls = 0;
  std::function<void(const PathResult&)> follow = [&](const PathResult&) {
    if (++calls == 1) requester.StartPath({0, 0, 0}, {40, 0, 0}, follow);
  };
  requester.StartPath({0, 0, 0}, {20, 0, 0}, follow);
  service.ProcessRequests();
  EXPECT_EQ(calls, 1);
  // The request made inside the callback must survive the end of that callback. If the requester
  // cleared its pending state after calling back, it would lose track of the new request.
  EXPECT_TRUE(requester.IsPending());
  service.ProcessRequests();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(requester.IsPending());
}

TEST_F(PathfindingTest, DestroyedRequesterNeverCallsBack) {
  ASSERT_TRUE(service.Scan(OpenGround()));
  struct Case {
    const char* name;
    bool destroyFromEarlierCallback;
  };
  for (const Case& c : {Case{"destroyed before the frame", false}, Case{"destroyed by an earlier callback", true}}) {
    SCOPED_TRACE(c.name);
    auto requester = std::make_unique<PathRequester>();
    Answers answers;
    // This request has to be queued before the requester's own. Its callback then destroys the
    // requester while the second request is already part of the batch being processed.
    if (c.destroyFromEarlierCallback)
      service.RequestPath({0, 0, 0}, {5, 0, 0}, [&](const PathResult&) { requester.reset(); });
    requester->StartPath({0, 0, 0}, {10, 0, 0}, answers.Callback());
    if (!c.destroyFromEarlierCallback) requester.reset();
    service.ProcessRequests();
    EXPECT_EQ(requester, nullptr);
    EXPECT_EQ(answers.count, 0);
    EXPECT_EQ(service.PendingCount(), 0u);
  }
}

TEST_F(PathfindingTest, AgentsAskingEveryFrameNeverPileUp) {
  ASSERT_TRUE(service.Scan(WallRow(true)));
  constexpr int kAgents = 9;
  std::vector<PathRequester> requesters(kAgents);
  // Sized once and never grown, because the callbacks hold pointers to the elements.
  std::vector<Answers> answers(kAgents);
  for (int frame = 0; frame < 12; ++frame) {
    for (int a = 0; a < kAgents; ++a) {
      Vector3 start{-80.0f + 20.0f * a, 0, -40}, goal{-80.0f + 20.0f * a, 0, 40.0f + frame};
      requesters[a].StartPath(start, goal, answers[a].Callback());
    }
    EXPECT_LE(service.PendingCount(), static_cast<size_t>(kAgents));
    // Processing happens on frames 2, 5, 8 and 11, so the expected count (frame + 1) / 3 runs 1,
    // 2, 3, 4. The requests of the two frames before are replaced, not answered.
    if (frame % 3 != 2) continue;  // a few frames without processing, e.g. while paused
    EXPECT_EQ(service.ProcessRequests(), kAgents);
    for (int a = 0; a < kAgents; ++a) {
      SCOPED_TRACE(::testing::Message() << "agent " << a << " frame " << frame);
      EXPECT_EQ(answers[a].count, (frame + 1) / 3);
      ASSERT_TRUE(answers[a].last && !answers[a].last->error);
      // The goal moves one unit in z each frame, for example to 42 on frame 2, so an answer to an
      // older request would miss the tolerance.
      EXPECT_LT(GroundDistance(answers[a].last->vectorPath.back(), {-80.0f + 20.0f * a, 0, 40.0f + frame}), 0.01f);
    }
  }
}

// The service as the game runs it: added to the engine, answering in the frame's update.
class PathfindingEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base set-up goes first because engine is used below.
    EngineTest::SetUp();
    Pathfinding::Instance().Reset();
    engine->AddSystem(&Pathfinding::Instance());
  }
  void TearDown() override {
    Pathfinding::Instance().Reset();
    EngineTest::TearDown();
  }
  LogCapture log;
  const Vector3 south{-40, 0, -50}, north{-40, 0, 50};
};

TEST_F(PathfindingEngineTest, EachFrameAnswersTheRequestsMadeBeforeIt) {
  ASSERT_TRUE(Pathfinding::Instance().Scan(OpenGround()));
  PathRequester requester;
  Answers answers;
  requester.StartPath({0, 0, 0}, {30, 0, 30}, answers.Callback());
  EXPECT_EQ(answers.count, 0);
  Frames(1);
  ASSERT_EQ(answers.count, 1);
  EXPECT_FALSE(answers.last->error) << answers.last->errorMessage;
  // Further frames must not repeat an answer already given.
  Frames(3);
  EXPECT_EQ(answers.count, 1);
}

// Starts a scan from its frame's update, which comes before the service's own.
class ScanFromUpdate : public Component {
 public:
  void Update() override {
    // The exchange empties geometry as it hands the value over, so later updates do not start the
    // scan again.
    if (geometry) Pathfinding::Instance().StartScan(*std::exchange(geometry, std::nullopt));
  }
  std::optional<NavGeometry> geometry;
};

TEST_F(PathfindingEngineTest, ASpreadScanRunsOnePartAFrameWhileRequestsWait) {
  Pathfinding& service = Pathfinding::Instance();
  struct Case {
    const char* name;
    bool fromUpdate;
  };
  for (const Case& c : {Case{"started between frames", false}, Case{"started in an update", true}}) {
    SCOPED_TRACE(c.name);
    // The closed wall gives only partial paths between these points, so a complete answer later on
    // proves that the new mesh was used.
    ASSERT_TRUE(service.Scan(WallRow(false)));
    Answers before, during;
    service.RequestPath(south, north, before.Callback());
    PathRequester requester;
    if (c.fromUpdate) {
      GameObject::Create("Scanner")->AddComponent<ScanFromUpdate>()->geometry = WallRow(true);
    } else {
      service.StartScan(WallRow(true));
      EXPECT_FALSE(service.IsScanned());  // the old mesh goes at once
    }
    // One part with the start (between frames: in the frame before), then one in each frame.
    const int frames = c.fromUpdate ? NavMeshBake::kParts : NavMeshBake::kParts - 1;
    Vector3 goal = north;
    for (int frame = 1; frame < frames; ++frame) {
      goal = north + Vector3(frame, 0, 0);
      // Asking again each frame replaces the waiting request, so during gets a single answer, for
      // the last goal set.
      requester.StartPath(south, goal, during.Callback());
      Frames(1);
      EXPECT_TRUE(service.IsScanning()) << frame;
      EXPECT_FALSE(service.IsScanned()) << frame;
      EXPECT_EQ(before.count + during.count, 0) << frame;
    }
    Frames(1);
    EXPECT_FALSE(service.IsScanning());
    // The waiting requests get the new mesh's way through the gap, in the frame the scan ends.
    for (Answers* a : {&before, &during}) {
      ASSERT_EQ(a->count, 1);
      EXPECT_FALSE(a->last->error) << a->last->errorMessage;
      EXPECT_FALSE(a->last->partial);
    }
    EXPECT_LT(GroundDistance(during.last->vectorPath.back(), goal), 0.01f);
    // A mesh built in one go is the reference: splitting the work over frames must not change the
    // polygon count.
    NavMesh atOnce;
    ASSERT_TRUE(atOnce.Build(WallRow(true)));
    EXPECT_EQ(service.PolyCount(), atOnce.PolyCount());
    std::string over = "over ";
    over += std::to_string(NavMeshBake::kParts);
    EXPECT_TRUE(log.Contains(over + " frames", Log::Level::Info));
  }
}

// Whatever comes while a spread scan runs, no part of it is ever answered from, and it leaves
// nothing behind.
TEST_F(PathfindingEngineTest, AScanReplacedCancelledOrResetMidwayPublishesNothingOfIt) {
  Pathfinding& service = Pathfinding::Instance();
  struct Case {
    const char* name;
    std::function<void(ScanId running)> midway;
    bool scanned;   // a mesh at the end
    bool answered;  // the waiting request gets an answer
    bool error, partial;
  };
  // The first scan has a gap and would give a complete path, so the partial answers expected here
  // can only come from the closed wall that replaced it. A failed or cancelled scan answers the
  // waiting request with an error, while Reset drops it unanswered. The last row checks that an
  // outdated id cannot stop the newer scan.
  const Case cases[] = {
      {"another spread scan", [&](ScanId) { service.StartScan(WallRow(false)); }, true, true, false, true},
      {"a scan at once", [&](ScanId) { EXPECT_TRUE(service.Scan(WallRow(false))); }, true, true, false, true},
      {"a failing scan", [&](ScanId) { service.StartScan(NavGeometry{}); }, false, true, true, false},
      {"cancelled", [&](ScanId id) { EXPECT_TRUE(service.CancelScan(id)); }, false, true, true, false},
      {"reset", [&](ScanId) { service.Reset(); }, false, false, false, false},
      {"cancelled once replaced",
       [&](ScanId id) {
         service.StartScan(WallRow(false));
         EXPECT_FALSE(service.CancelScan(id));
       },
       true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.Reset();
    const ScanId first = service.StartScan(WallRow(true));  // a gap: no partial path
    Answers answers;
    service.RequestPath(south, north, answers.Callback());
    // The start and these two frames run three parts, so the scan is still under way only if
    // kParts is at least four.
    Frames(2);
    ASSERT_TRUE(service.IsScanning());
    EXPECT_EQ(answers.count, 0);
    c.midway(first);
    // Enough frames for a replacement scan to finish and for the waiting request to be answered.
    Frames(NavMeshBake::kParts + 1);
    EXPECT_FALSE(service.IsScanning());
    EXPECT_EQ(service.IsScanned(), c.scanned);
    ASSERT_EQ(answers.count, c.answered ? 1 : 0);
    // After a reset, last is still empty and must not be dereferenced.
    if (c.answered) {
      EXPECT_EQ(answers.last->error, c.error) << answers.last->errorMessage;
      EXPECT_EQ(answers.last->partial, c.partial);
    }
    EXPECT_FALSE(service.CancelScan(first));
    // Nothing of the first scan comes later.
    const int polys = service.PolyCount();
    // As many frames as a whole scan has parts, so leftover work of the first scan would have time
    // to finish and show up as a changed mesh.
    Frames(NavMeshBake::kParts);
    EXPECT_EQ(service.IsScanned(), c.scanned);
    EXPECT_EQ(service.PolyCount(), polys);
  }
}

}  // namespace
