#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The order in which AdsManager initialises the three advert kinds: three 2-bit indices in one
// byte, bits 0-1 first, 2-3 second, 4-5 third; index 0 is the banner, 1 the interstitial, 2 the
// rewarded video.
enum class AdLoadingOrder : uint8_t {
  Inter_Reward_Banner = 9,
  Inter_Banner_Reward = 33,
  Reward_Inter_Banner = 6,
  Reward_Banner_Inter = 18,
  Banner_Inter_Reward = 36,
  Banner_Reward_Inter = 24,
};
constexpr int AD_KIND_BANNER = 0;
constexpr int AD_KIND_INTERSTITIAL = 1;
constexpr int AD_KIND_REWARDED = 2;

// The kind index initialised at step 0, 1 or 2.
constexpr int AdLoadingIndex(AdLoadingOrder order, int step) {
  return (static_cast<uint8_t>(order) >> (2 * step)) & 0x3;
}
// True when the byte names each of the three kinds exactly once and nothing else.
bool IsValidAdLoadingOrder(AdLoadingOrder order);

// The ad unit identifiers of the build: one asset. The phone platform without the Android
// store has its own pair per kind; this build, like the Android one, uses only the AOS_ pairs.
class TidewellAdUnitID {
 public:
  bool iOS_has_IS = false;
  std::string iOS_IS_AdUnitID;
  bool iOS_has_RV = false;
  std::string iOS_RV_AdUnitID;
  bool iOS_has_BN = false;
  std::string iOS_BN_AdUnitID;
  bool AOS_has_IS = false;
  std::string AOS_IS_AdUnitID;
  bool AOS_has_RV = false;
  std::string AOS_RV_AdUnitID;
  bool AOS_has_BN = false;
  std::string AOS_BN_AdUnitID;

  const std::string& interstitialAdUnitId() const { return AOS_IS_AdUnitID; }
  const std::string& rewardedAdUnitId() const { return AOS_RV_AdUnitID; }
  const std::string& bannerAdUnitId() const { return AOS_BN_AdUnitID; }
  bool hasInterstitial() const { return AOS_has_IS; }
  bool hasRewarded() const { return AOS_has_RV; }
  bool hasBanner() const { return AOS_has_BN; }
  // A kind that is switched on and has an identifier.
  bool HasInterstitialAdUnitID() const { return AOS_has_IS && !AOS_IS_AdUnitID.empty(); }
  bool HadRewardedAdUnitID() const { return AOS_has_RV && !AOS_RV_AdUnitID.empty(); }
  bool HasBannerAdUnitID() const { return AOS_has_BN && !AOS_BN_AdUnitID.empty(); }

  // The asset made from the build's settings: a kind is on when its identifier is set.
  static std::shared_ptr<TidewellAdUnitID> FromBuildSettings();
  // Every loaded asset of this type, in the order registered.
  static std::vector<std::shared_ptr<TidewellAdUnitID>> FindAll();
  static void Register(std::shared_ptr<TidewellAdUnitID> asset);
  static void UnregisterAll();
};
