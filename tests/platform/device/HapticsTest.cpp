/*
 * Checks that haptic plays are counted by type even when Init runs headless and finds no device.
 */
#include <gtest/gtest.h>

#include "platform/device/Haptics.h"

namespace {

TEST(HapticsTest, HeadlessPlaysAreCountedPerType) {
  EXPECT_FALSE(Haptics::Init(/*headless=*/true));
  EXPECT_FALSE(Haptics::HasDevice());
  // The counts are shared state, so they are cleared before the plays are counted.
  Haptics::ResetCounts();
  Haptics::Play(HapticType::LightImpact);
  Haptics::Play(HapticType::MediumImpact);
  Haptics::Play(HapticType::LightImpact);
  EXPECT_EQ(Haptics::Count(HapticType::LightImpact), 2);
  EXPECT_EQ(Haptics::Count(HapticType::MediumImpact), 1);
  Haptics::ResetCounts();
  EXPECT_EQ(Haptics::Count(HapticType::LightImpact), 0);
  EXPECT_EQ(Haptics::Count(HapticType::MediumImpact), 0);
  Haptics::Shutdown();
}

}  // namespace
