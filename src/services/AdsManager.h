#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"
#include "platform/sdk/AdNetwork.h"
#include "platform/sdk/OptionalSdks.h"
#include "platform/time/Task.h"
#include "services/TidewellAdUnitID.h"

// The single door to adverts: rewarded videos, interstitials and a bottom banner. Keeps the
// adverts loaded, retries failed loads after 2^n seconds, applies fixed consent settings and
// forwards paid impressions to the attribution forwarder when one is present.
class AdsManager : public Component {
 public:
  // The network whose data-processing options are set (to none) with the consent settings.
  static constexpr const char* CONSENT_NETWORK = "social-network";
  static constexpr const char* PRIVACY_STRING = "1---";

  static AdsManager* Instance();
  // Created: a second copy destroys itself; the first finds its identifiers and starts the SDK.
  void Awake() override;
  void OnDestroy() override;

  // Plays a rewarded video; onRewarded runs once when the reward is earned. When none is
  // ready a load starts and onRewarded never runs.
  void ShowRewardedVideo(std::function<void()> onRewarded);
  void ShowInterstitial();
  void ShowBanner();
  void HideBannder();
  bool IsInterstitialReady();
  bool IsRewardedReady();
  void LoadInterstitial();
  void LoadRewardedAd();
  void ValidateAdUnitIDObject();

  // Set before the object becomes active, like editor fields.
  bool showBannerOnLoad = false;
  AdLoadingOrder adLoadingOrder = AdLoadingOrder::Banner_Inter_Reward;
  float delay = 3.0f;  // seconds of game time between initialising two kinds
  Ref<GameObject> pannelLoading;
  std::shared_ptr<TidewellAdUnitID> adUnitIDs;
  SdkEvent<const std::string&> OnPrivacyStringSet;

  const std::string& GetPrivacyString() const { return privacyString; }
  bool IsBannerCreated() const { return isBannerCreated; }
  int GetRetryAttemptIS() const { return retryAttempt_IS; }
  int GetRetryAttemptRV() const { return retryAttempt_RV; }
  bool HasPendingReward() const { return static_cast<bool>(onRewarded); }

 private:
  enum class Kind { Interstitial, Rewarded, Banner };
  // Configured in the asset (flag and identifier); IsValid also needs the SDK initialised.
  bool IsConfigured(Kind kind) const;
  bool IsValid(Kind kind) const;
  const std::string& UnitId(Kind kind) const;
  void OnSdkInitialized();
  Task DelayedLoading(AdLoadingOrder order, float seconds, CancellationToken token);
  void InitializeKind(int kindIndex);
  void InitializeInterstitialAds();
  void InitializeRewardedAds();
  void InitializeBannerAds();
  Task LoadLater(Kind kind, double seconds, CancellationToken token);
  void OnRevenuePaid(const AdInfo& info);

  std::string privacyString;
  std::function<void()> onRewarded;
  bool isBannerCreated = false;
  int retryAttempt_IS = 0;
  int retryAttempt_RV = 0;
  OptionalSdks::RevenueForwarder revenueForwarder;
  bool duplicate = false;
  bool consentApplied = false;
  SdkEvent<>::Connection sdkInitialized;
  std::vector<SdkEvent<const std::string&, const AdInfo&>::Connection> infoConnections;
  std::vector<SdkEvent<const std::string&, const AdError&>::Connection> errorConnections;
  std::vector<SdkEvent<const std::string&, const AdError&, const AdInfo&>::Connection> displayFailConnections;
  SdkEvent<const std::string&, const AdReward&, const AdInfo&>::Connection rewardConnection;
};
