/*
 * Checks the Util helpers against hand-computed values: jump arc, colour parsing, nearest
 * component, largest axis, random direction, delayed actions, asset loading and the manual tween.
 * The plain calculations are called and compared directly. For the timed helpers a test starts the
 * work, steps frames or game seconds, then reads what the callbacks wrote into its locals. Those
 * callbacks capture locals by reference, so the work has to finish or be killed before the test
 * body ends. Time scale and the random generator are global state; the tests that set the scale to
 * 0 put it back to 1 before they expect progress.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/EngineFixture.h"
#include "core/Util.h"
#include "platform/time/Time.h"

namespace {

// Uses EXPECT, not ASSERT, so a mismatch in x still lets y and z be reported. Failures point into
// this helper, so a looping caller needs SCOPED_TRACE to show which case broke.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Adds nothing to EngineTest; the separate type gives these tests their own suite name.
class UtilTest : public EngineTest {};

TEST_F(UtilTest, CalcJumpPosFollowsTheArc) {
  const Vector3 start(1, 2, 3), end(5, 4, -1);
  const float h = 10.0f;
  struct Case {
    float t;
    Vector3 expected;
  };
  // The expected heights fit an arc term of 4t(1 - t)h added to y: t = 0.25 gives 0.75h, t = 0.5
  // gives h, and t = 1.2 or -0.2 gives -0.96h.
  const Case cases[] = {
      {0.0f, start},
      {1.0f, end},
      {0.5f, (start + end) * 0.5f + Vector3(0, h, 0)},
      {0.25f, start + (end - start) * 0.25f + Vector3(0, 0.75f * h, 0)},
      // Past the end the ground position stays at the end while the arc term goes negative.
      {1.2f, Vector3(end.x, end.y - 0.96f * h, end.z)},
      // Before the start likewise, at the start.
      {-0.2f, Vector3(start.x, start.y - 0.96f * h, start.z)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t);
    ExpectNear(Util::CalcJumpPos(c.t, start, end, h), c.expected, 1e-4f);
  }
}

TEST_F(UtilTest, ToColorParsesHtmlColoursAndReplacesTheAlpha) {
  struct Case {
    const char* text;
    float alpha;
    Color expected;
  };
  // Two hex digits make one channel, so F9 is 15 * 16 + 9 = 249, divided by 255. Upper and lower
  // case, an eight-digit form and the three-digit short form are covered.
  const Case cases[] = {
      {"#F93A48", 0.5f, Color(249 / 255.0f, 58 / 255.0f, 72 / 255.0f, 0.5f)},
      {"#f93a48", 1.0f, Color(249 / 255.0f, 58 / 255.0f, 72 / 255.0f, 1.0f)},
      {"#92B2FF", 0.0f, Color(146 / 255.0f, 178 / 255.0f, 255 / 255.0f, 0.0f)},
      {"#EAF5FF80", 0.25f, Color(234 / 255.0f, 245 / 255.0f, 255 / 255.0f, 0.25f)},  // its own alpha is replaced
      {"#FFF", 1.0f, Color(1, 1, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Color got = Util::ToColor(c.text, c.alpha);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6f) << "component " << i;
  }
  // Has to exist before the bad call to catch its log line. Text without the leading # yields
  // white, still with the requested alpha, plus an error naming the input.
  LogCapture log;
  Color bad = Util::ToColor("F93A48", 0.3f);
  EXPECT_EQ(bad, Color(1, 1, 1, 0.3f));
  EXPECT_TRUE(log.Contains("F93A48", Log::Level::Error));
}

// An empty component type, so the search has something of its own to be instantiated with.
class Spot : public Component {};

TEST_F(UtilTest, FindNearestKeepsTheFirstOfEquallyNearElements) {
  auto at = [](const char* name, Vector3 p) {
    GameObject* g = GameObject::Create(name);
    g->GetTransform()->SetPosition(p);
    return g->AddComponent<Spot>();
  };
  Spot* left = at("Left", {-2, 0, 0});
  Spot* right = at("Right", {2, 0, 0});
  Spot* far = at("Far", {10, 0, 0});
  Spot* near = at("Near", {0.5f, 1, 0});

  // An empty list yields null, so callers need to check the result.
  EXPECT_EQ(Util::FindNearest<Spot>({}, Vector3(0)), nullptr);
  EXPECT_EQ(Util::FindNearest<Spot>({far}, Vector3(0)), far);
  // Left and Right are both 2 from the origin. Swapping the list order in the next check swaps the
  // winner, which shows that list position breaks the tie.
  EXPECT_EQ(Util::FindNearest<Spot>({left, right}, Vector3(0)), left);
  EXPECT_EQ(Util::FindNearest<Spot>({right, left}, Vector3(0)), right);
  // Near is about 1.12 from the origin (the root of 0.25 + 1), so it wins from last place over the
  // two at distance 2.
  EXPECT_EQ(Util::FindNearest<Spot>({far, left, right, near}, Vector3(0)), near);
  EXPECT_EQ(Util::FindNearest<Spot>({far, right, left}, Vector3(3, 0, 0)), right);
  // Equal distances in 3D, not only on one axis.
  Spot* up = at("Up", {0, 2, 0});
  EXPECT_EQ(Util::FindNearest<Spot>({up, left, right}, Vector3(0)), up);
}

TEST_F(UtilTest, GetMaxAxisIsTheLargestComponent) {
  // The comparison is signed, not by magnitude: -1 beats -3 here, and 5 beats -9 below.
  EXPECT_EQ(Util::GetMaxAxis({-3, -1, -2}), -1.0f);
  EXPECT_EQ(Util::GetMaxAxis({1, 2, 3}), 3.0f);
  EXPECT_EQ(Util::GetMaxAxis({7, 2, 3}), 7.0f);
  EXPECT_EQ(Util::GetMaxAxis({0, 5, -9}), 5.0f);
}

TEST_F(UtilTest, RandomDirectionIsAUnitVectorFromTheGlobalGenerator) {
  // The mean of 2000 evenly spread unit vectors has a length of roughly 1 / sqrt(2000), about
  // 0.02, well under the 0.1 limit. Directions confined to one octant would average far above it.
  Vector3 sum(0.0f);
  for (int i = 0; i < 2000; ++i) {
    Vector3 d = Util::RandomDirection();
    ASSERT_NEAR(glm::length(d), 1.0f, 1e-5f);
    sum += d;
  }
  // Spread over every direction, not stuck in one octant.
  EXPECT_LT(glm::length(sum) / 2000.0f, 0.1f);

  // Reseeding with the same value has to reproduce the exact vector, which fails if the helper
  // draws from any generator other than Random.
  Random::InitState(99);
  Vector3 a = Util::RandomDirection();
  Random::InitState(99);
  EXPECT_EQ(Util::RandomDirection(), a);
}

TEST_F(UtilTest, DelayFunctionWaitsScaledTimeAndHoldsAtTimeScaleZero) {
  int calls = 0;
  Time::SetTimeScale(0.0f);
  Util::DelayFunction([&] { ++calls; }, 0.25f);
  Frames(600);
  EXPECT_EQ(calls, 0);

  Time::SetTimeScale(1.0f);
  engine->RunGameSeconds(0.2);  // whole frames: 12 of 1/60 s
  EXPECT_EQ(calls, 0);
  // Three more frames make 15, and 15/60 s is exactly the 0.25 s delay, so the action is due on
  // the last of them.
  engine->RunGameSeconds(0.05);
  EXPECT_EQ(calls, 1);
  engine->RunGameSeconds(1.0);
  EXPECT_EQ(calls, 1);
}

TEST_F(UtilTest, DelayFunctionTaskIsARoutineThatMayBeLeftRunning) {
  int calls = 0;
  Task t = Util::DelayFunctionTask([&] { ++calls; }, 0.1f);
  EXPECT_FALSE(t.IsDone());
  engine->RunGameSeconds(0.11);
  EXPECT_TRUE(t.IsDone());
  EXPECT_EQ(calls, 1);

  // A delay below half a millisecond rounds to none: due at the first tick.
  Util::DelayFunction([&] { ++calls; }, 0.0004f);
  Frames(1);
  EXPECT_EQ(calls, 2);
  // No action: nothing to run, nothing fails.
  Util::DelayFunction(nullptr, 0.01f);
  Frames(2);
}

TEST_F(UtilTest, AnExceptionFromADelayedActionGoesToTheRoutineReport) {
  LogCapture log;
  // The action throws only once its delay has run out, so neither the scheduling call nor the
  // frame loop may let the exception escape. The log has to carry both the message and the
  // routine's name.
  EXPECT_NO_THROW(Util::DelayFunction([] { throw std::runtime_error("delayed failure"); }, 0.05f));
  EXPECT_NO_THROW(engine->RunGameSeconds(0.1));
  EXPECT_TRUE(log.Contains("delayed failure", Log::Level::Error));
  EXPECT_TRUE(log.Contains("DelayFunctionTask", Log::Level::Error));
}

struct Thing {
  int n = 0;
};

TEST_F(UtilTest, LoadAssetCompletesAtOnceForALoadedKey) {
  Assets::RegisterFactory<Thing>("Thing", [](std::string&) { return std::make_shared<Thing>(Thing{5}); });
  std::shared_ptr<Thing> first;
  Util::LoadAsset<Thing>("Thing", [&](std::shared_ptr<Thing> t) { first = t; });
  EXPECT_EQ(first, nullptr);  // not loaded yet: a later frame
  Frames(1);
  ASSERT_NE(first, nullptr);

  std::shared_ptr<Thing> second;
  Util::LoadAsset<Thing>("Thing", [&](std::shared_ptr<Thing> t) { second = t; });
  EXPECT_EQ(second, first);                  // before LoadAsset returned
  Util::LoadAsset<Thing>("Thing", nullptr);  // no completion: skipped

  // A failed load passes no asset on.
  LogCapture log;
  bool called = false;
  // Starts non-null so that the null check below proves the callback really overwrote it.
  std::shared_ptr<Thing> none = std::make_shared<Thing>();
  Util::LoadAsset<Thing>("No Such Thing", [&](std::shared_ptr<Thing> t) {
    called = true;
    none = t;
  });
  Frames(1);
  EXPECT_TRUE(called);
  EXPECT_EQ(none, nullptr);
}

// --- the manual tween (needs the tween service) ---------------------------------------------

TEST_F(UtilTest, ManualToRunsZeroToOneWithTheDefaultEaseAndCompletesOnce) {
  std::vector<std::pair<double, float>> steps;  // (game time, value)
  int completed = 0;
  Tween t = Util::ManualTo([&](float v) { steps.emplace_back(Time::GameTime(), v); }, 1.0f, [&] { ++completed; });
  EXPECT_TRUE(t.IsActive());
  const double start = Time::GameTime();
  engine->RunGameSeconds(0.5);
  ASSERT_FALSE(steps.empty());
  // OutQuad at about half way is about 0.75; linear would be 0.5.
  const double elapsed = steps.back().first - start;
  // The duration is 1 s, so elapsed seconds equal the tween's progress: 0.5 gives 1 - 0.5 * 0.5 =
  // 0.75.
  const float outQuad = static_cast<float>(1.0 - (1.0 - elapsed) * (1.0 - elapsed));
  EXPECT_NEAR(steps.back().second, outQuad, 0.04f);
  EXPECT_GT(steps.back().second, 0.65f);
  EXPECT_EQ(completed, 0);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].second, steps[i - 1].second);

  // Brings the total to about 1.1 s, just past the end; the further 0.5 s below shows that
  // completion does not repeat.
  engine->RunGameSeconds(0.6);
  EXPECT_EQ(completed, 1);
  EXPECT_FLOAT_EQ(steps.back().second, 1.0f);
  EXPECT_FALSE(t.IsActive());
  engine->RunGameSeconds(0.5);
  EXPECT_EQ(completed, 1);
}

TEST_F(UtilTest, ManualToCanBeKilledAndHoldsAtTimeScaleZero) {
  int completed = 0;
  // Starts below the tween's range, so the check at time scale zero passes whether the function
  // has not run yet or has only been given 0.
  float last = -1.0f;
  Tween t = Util::ManualTo([&](float v) { last = v; }, 0.5f, [&] { ++completed; });
  Time::SetTimeScale(0.0f);
  Frames(120);
  EXPECT_LE(last, 0.0f);
  Time::SetTimeScale(1.0f);
  engine->RunGameSeconds(0.2);
  EXPECT_GT(last, 0.0f);
  EXPECT_LT(last, 1.0f);
  // About 0.2 s of 0.5 s has run, so the value is near 1 - 0.6 * 0.6 = 0.64. Killing must neither
  // jump to 1 nor call the completion, even after the full duration has passed.
  t.Kill();
  engine->RunGameSeconds(1.0);
  EXPECT_EQ(completed, 0);
  EXPECT_LT(last, 1.0f);

  // With neither function nor completion it still runs to its end.
  Tween bare = Util::ManualTo(nullptr, 0.1f);
  engine->RunGameSeconds(0.2);
  EXPECT_FALSE(bare.IsActive());
}

}  // namespace
