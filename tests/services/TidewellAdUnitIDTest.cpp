/*
 * Checks how an advert loading order packs three kinds into one integer, and how an ad unit object
 * answers from its flags and identifiers. The last test also covers the object built from the
 * build settings and the shared list of registered objects, which it empties before and after use.
 */
#include <gtest/gtest.h>

#include <vector>

#include "services/TidewellAdUnitID.h"

namespace {
TEST(AdLoadingOrderTest, EachMemberPacksItsThreeKindsTwoBitsApart) {
  struct Case {
    AdLoadingOrder order;
    int value;
    std::vector<int> kinds;
  };
  const int B = AD_KIND_BANNER, I = AD_KIND_INTERSTITIAL, R = AD_KIND_REWARDED;
  // The first kind sits in the lowest two bits. 9 is binary 00 10 01, so steps 0, 1 and 2 give 1,
  // 2 and 0: interstitial, rewarded, banner.
  const Case cases[] = {
      {AdLoadingOrder::Inter_Reward_Banner, 9, {I, R, B}},  {AdLoadingOrder::Inter_Banner_Reward, 33, {I, B, R}},
      {AdLoadingOrder::Reward_Inter_Banner, 6, {R, I, B}},  {AdLoadingOrder::Reward_Banner_Inter, 18, {R, B, I}},
      {AdLoadingOrder::Banner_Inter_Reward, 36, {B, I, R}}, {AdLoadingOrder::Banner_Reward_Inter, 24, {B, R, I}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.order), c.value);
    std::vector<int> kinds;
    for (int step = 0; step < 3; ++step) kinds.push_back(AdLoadingIndex(c.order, step));
    EXPECT_EQ(kinds, c.kinds) << c.value;
    EXPECT_TRUE(IsValidAdLoadingOrder(c.order)) << c.value;
  }
}

TEST(AdLoadingOrderTest, BytesThatRepeatOrNameNoKindAreInvalid) {
  // 0, 21, 42 and 63 repeat one number three times; 39 starts with 3, which is no kind; 73 is the
  // valid 9 with a bit set above the six in use.
  for (int value : {0, 21, 42, 63, 3 | (1 << 2) | (2 << 4), 9 | 64, 255})
    EXPECT_FALSE(IsValidAdLoadingOrder(static_cast<AdLoadingOrder>(value))) << value;
}

TEST(TidewellAdUnitIDTest, TheBuildUsesTheAndroidPairOfEachKind) {
  TidewellAdUnitID ids;
  ids.iOS_has_IS = true;
  ids.iOS_IS_AdUnitID = "ios-is";
  ids.AOS_IS_AdUnitID = "aos-is";
  ids.AOS_has_RV = true;
  ids.AOS_RV_AdUnitID = "";
  ids.AOS_has_BN = true;
  ids.AOS_BN_AdUnitID = "aos-bn";
  // Only the iOS flag is on for interstitials, so a true answer below would mean that the wrong
  // platform's pair was read.
  EXPECT_EQ(ids.interstitialAdUnitId(), "aos-is");
  EXPECT_FALSE(ids.hasInterstitial());
  EXPECT_FALSE(ids.HasInterstitialAdUnitID());
  // The flag alone satisfies hasRewarded, but the check for an identifier also needs a string that
  // isn't empty.
  EXPECT_TRUE(ids.hasRewarded());
  EXPECT_FALSE(ids.HadRewardedAdUnitID());
  EXPECT_TRUE(ids.HasBannerAdUnitID());
  EXPECT_EQ(ids.bannerAdUnitId(), "aos-bn");
}

TEST(TidewellAdUnitIDTest, TheBuildSettingsSwitchOnEachKindThatHasAnIdentifier) {
  auto ids = TidewellAdUnitID::FromBuildSettings();
  EXPECT_EQ(ids->hasInterstitial(), !ids->interstitialAdUnitId().empty());
  EXPECT_EQ(ids->hasRewarded(), !ids->rewardedAdUnitId().empty());
  EXPECT_EQ(ids->hasBanner(), !ids->bannerAdUnitId().empty());
  TidewellAdUnitID::UnregisterAll();
  TidewellAdUnitID::Register(ids);
  // A null registration is ignored, so the list still holds one entry.
  TidewellAdUnitID::Register(nullptr);
  EXPECT_EQ(TidewellAdUnitID::FindAll().size(), 1u);
  TidewellAdUnitID::UnregisterAll();
  EXPECT_TRUE(TidewellAdUnitID::FindAll().empty());
}
}  // namespace
