/*
 * Tests the global random generator: equal seeds repeat a sequence, integer ranges leave out their
 * upper end and float ranges include both. The generator is shared state, so tests seed it before
 * drawing. RangeFromBits takes the raw bits as an argument, which lets the ends be tested without
 * waiting for a rare draw.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "platform/base/Random.h"

namespace {

constexpr uint32_t kMaxDraw = std::numeric_limits<uint32_t>::max();

// Seeds on every call, so the result depends on the seed alone and not on earlier draws.
std::vector<uint32_t> Draws(uint64_t seed, int n) {
  Random::InitState(seed);
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(Random::NextU32());
  return out;
}

TEST(RandomTest, TheSameSeedGivesTheSameSequence) {
  EXPECT_EQ(Draws(42, 100), Draws(42, 100));
  EXPECT_NE(Draws(42, 100), Draws(43, 100));
  EXPECT_NE(Draws(0, 100), Draws(1, 100));  // small seeds are spread too

  Random::InitState(7);
  std::vector<float> first;
  std::vector<int> firstInts;
  // Float and integer draws alternate, so the replay also shows that both kinds move one sequence
  // forward in the same way.
  for (int i = 0; i < 50; ++i) {
    first.push_back(Random::Range(-3.0f, 8.0f));
    firstInts.push_back(Random::Range(0, 1000));
  }
  Random::InitState(7);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Random::Range(-3.0f, 8.0f), first[i]);
    EXPECT_EQ(Random::Range(0, 1000), firstInts[i]);
  }
}

TEST(RandomTest, IntegerRangesExcludeTheUpperEnd) {
  struct Case {
    int a, b;
  };
  const Case cases[] = {{0, 3}, {-2, 2}, {5, 6}, {-10, -7}, {0, 2}};
  Random::InitState(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.a << ", " << c.b << ")");
    std::set<int> seen;
    // No case has more than 4 values, so 4000 draws make it practically impossible to miss one by
    // chance.
    for (int i = 0; i < 4000; ++i) {
      int v = Random::Range(c.a, c.b);
      ASSERT_GE(v, c.a);
      ASSERT_LT(v, c.b);
      seen.insert(v);
    }
    EXPECT_EQ(static_cast<int>(seen.size()), c.b - c.a);  // every value comes up
  }
  // An empty or reversed range gives its lower end.
  EXPECT_EQ(Random::Range(5, 5), 5);
  EXPECT_EQ(Random::Range(5, 3), 5);
}

TEST(RandomTest, IntegerRangesCoverTheWholeIntSpan) {
  Random::InitState(3);
  const int lo = std::numeric_limits<int>::min();
  const int hi = std::numeric_limits<int>::max();
  bool negative = false, positive = false;
  for (int i = 0; i < 200; ++i) {
    // The width of this range is 4294967295, which does not fit an int, so it has to be worked out
    // in a wider or unsigned type.
    int v = Random::Range(lo, hi);
    ASSERT_LT(v, hi);
    negative = negative || v < 0;
    positive = positive || v > 0;
  }
  EXPECT_TRUE(negative && positive);
}

TEST(RandomTest, FloatRangesReachBothEndsAndNeverLeaveThem) {
  struct Case {
    float a, b;
  };
  // (-0.2, 0.9) is a pair where a + (b - a) * 1 rounds past b in float.
  const Case cases[] = {{-1.0f, 1.0f}, {-0.2f, 0.9f}, {0.1f, 0.7f}, {5.5f, 100.1f}, {2.0f, 2.0f}, {-3.0f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.a << ", " << c.b << "]");
    EXPECT_EQ(Random::RangeFromBits(0, c.a, c.b), c.a);
    EXPECT_EQ(Random::RangeFromBits(kMaxDraw, c.a, c.b), c.b);
    // The draws near the top matter most: as floats kMaxDraw - 1 and kMaxDraw - 100 both round to
    // 2^32, which could push a result past the upper end.
    for (uint32_t bits : {1u, kMaxDraw - 1, kMaxDraw / 2, kMaxDraw - 100}) {
      float v = Random::RangeFromBits(bits, c.a, c.b);
      EXPECT_GE(v, c.a);
      EXPECT_LE(v, c.b);
    }
  }
  // Range is that mapping applied to the next draw.
  Random::InitState(11);
  const uint32_t bits = Random::NextU32();
  Random::InitState(11);
  EXPECT_EQ(Random::Range(-0.2f, 0.9f), Random::RangeFromBits(bits, -0.2f, 0.9f));

  Random::InitState(5);
  // Each starts at the opposite end, so the draws themselves must pull them apart.
  float lo = 1.0f, hi = 0.0f;
  for (int i = 0; i < 20000; ++i) {
    float v = Random::Value();
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_LT(lo, 0.01f);  // spread over the whole interval
  EXPECT_GT(hi, 0.99f);
}

}  // namespace
