/*
 * Pins down the static Clock from two sides: turning Unix seconds into UTC text, and swapping the
 * real time for a fake one that stands still until it is moved. The fake is process-wide state, so
 * the fixture releases it before and after each test.
 */
#include <gtest/gtest.h>

#include "platform/time/Clock.h"

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::SetFake(std::nullopt); }
  void TearDown() override { Clock::SetFake(std::nullopt); }
};

TEST_F(ClockTest, FormatsUtcDates) {
  struct Case {
    int64_t unixSeconds;
    const char* shortDate;
    const char* compact;
  };
  // -1 needs rounding down to the previous day, where plain integer division would give day 0.
  // 36000 + 123 seconds is 10:02:03, and the year 2100 no longer fits in a signed 32-bit count.
  const std::vector<Case> cases = {
      {0, "01/01/1970", "19700101T000000Z"},
      {-1, "12/31/1969", "19691231T235959Z"},
      {1709251199, "02/29/2024", "20240229T235959Z"},  // leap day, last second
      {1797984000 + 36000 + 123, "12/23/2026", "20261223T100203Z"},
      {4102444800, "01/01/2100", "21000101T000000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unixSeconds);
    EXPECT_EQ(Clock::FormatShortDate(c.unixSeconds), c.shortDate);
    EXPECT_EQ(Clock::FormatCompactUtc(c.unixSeconds), c.compact);
  }
}

TEST_F(ClockTest, FakeClockIsSetAdvancedAndReleased) {
  EXPECT_FALSE(Clock::IsFake());
  Clock::SetFake(1797984000 + 86399);  // 2026-12-23 23:59:59
  EXPECT_TRUE(Clock::IsFake());
  EXPECT_EQ(Clock::UtcNowUnixSeconds(), 1797984000 + 86399);
  EXPECT_EQ(Clock::UtcShortDate(), "12/23/2026");
  Clock::AdvanceFake(1);
  EXPECT_EQ(Clock::UtcShortDate(), "12/24/2026");
  // A negative step goes back: 86399 + 1 - 2 = 86398.
  Clock::AdvanceFake(-2);
  EXPECT_EQ(Clock::UtcNowUnixSeconds(), 1797984000 + 86398);

  Clock::SetFake(std::nullopt);
  EXPECT_FALSE(Clock::IsFake());
  EXPECT_GT(Clock::UtcNowUnixSeconds(), 1700000000) << "back on the real clock";

  // Advancing without a fake freezes at the real time first.
  const int64_t before = Clock::UtcNowUnixSeconds();
  Clock::AdvanceFake(3600);
  EXPECT_TRUE(Clock::IsFake());
  EXPECT_GE(Clock::UtcNowUnixSeconds(), before + 3600);
  EXPECT_EQ(Clock::UtcNowUnixSeconds(), Clock::UtcNowUnixSeconds());
}

}  // namespace
