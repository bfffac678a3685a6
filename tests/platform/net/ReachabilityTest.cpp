/*
 * Checks how Reachability's answer follows from three inputs: a headless engine, a pinned override
 * in AppInfo and the forced-offline switch. Each row builds its own engine, sets the other two,
 * compares, and resets them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/device/AppInfo.h"
#include "platform/net/Reachability.h"
#include "platform/scene/Engine.h"

namespace {
TEST(ReachabilityTest, HeadlessCountsAsOnlineAWindowAsksTheSystemAndForcedOfflineWinsEverywhere) {
  struct Case {
    bool headless;
    std::optional<bool> pinned;
    bool forcedOffline;
    std::optional<bool> expected;  // none: the system's answer
  };
  const Case cases[] = {
      {true, std::nullopt, false, true}, {false, std::nullopt, false, std::nullopt},
      {true, std::nullopt, true, false}, {false, std::nullopt, true, false},
      {true, false, false, false},       {false, true, false, true},
      {true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "headless " << c.headless << ", forced offline " << c.forcedOffline);
    EngineConfig config;
    config.headless = c.headless;
    auto engine = std::make_unique<Engine>(config);
    AppInfo::SetReachabilityOverride(c.pinned);
    Reachability::SetForcedOffline(c.forcedOffline);
    EXPECT_EQ(Reachability::ForcedOffline(), c.forcedOffline);
    // Lifts the pin just long enough to get the system's own answer, then restores it for the
    // check below.
    const bool system = [] {
      const auto pinned = AppInfo::ReachabilityOverride();
      AppInfo::SetReachabilityOverride(std::nullopt);
      const bool answer = AppInfo::IsInternetReachable();
      AppInfo::SetReachabilityOverride(pinned);
      return answer;
    }();
    // Only the windowed row with nothing pinned or forced falls back to the system's answer.
    EXPECT_EQ(Reachability::InternetReachable(), c.expected.value_or(system));
    // Both settings outlive the engine, so they are cleared before the next row.
    AppInfo::SetReachabilityOverride(std::nullopt);
    Reachability::SetForcedOffline(false);
  }
}
}  // namespace
