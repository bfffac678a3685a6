/*
 * Drives each advert kind from SDK start to display through event callbacks. Awake finds the unit
 * identifiers and starts the SDK; once that is up, OnSdkInitialized applies the consent settings
 * and sets up the three kinds one after another with a pause between them. Setting up a video kind
 * subscribes to its events and starts the first load, and from then on the events keep it going: a
 * failed load is retried later, and a closed advert loads the next. The public calls check IsValid
 * or IsConfigured first, so they do nothing for a kind that is not set up in the asset.
 */
#include "services/AdsManager.h"

#include <cmath>

#include "core/Singleton.h"
#include "platform/base/Log.h"
#include "services/BuildSettings.h"
#include "services/Pulsegate.h"

AdsManager* AdsManager::Instance() { return InstanceSlot<AdsManager>::Get(); }

void AdsManager::Awake() {
  if (Instance() && Instance() != this) {
    // The flag makes IsValid and the banner calls refuse work on this copy even while the object
    // still exists.
    duplicate = true;
    Destroy(GetGameObject());
    return;
  }
  InstanceSlot<AdsManager>::Set(this);
  ValidateAdUnitIDObject();

  AdNetwork& sdk = AdNetwork::Instance();
  // Subscribed before InitializeSdk, so a completion reported during that call is not missed.
  sdkInitialized = sdk.OnSdkInitialized().Subscribe([this] { OnSdkInitialized(); });

  if (auto setUserId = OptionalSdks::FindAttributionUserIdSetter()) setUserId(Pulsegate::CustomUserID());
  revenueForwarder = OptionalSdks::FindRevenueForwarder();

  sdk.SetSdkKey(BuildSettings::AD_SDK_KEY);
  sdk.SetUserId(Pulsegate::CustomUserID());
  sdk.InitializeSdk();
  // The SDK lives as long as the process: a later manager finds it initialised already.
  if (sdk.IsInitialized()) OnSdkInitialized();
}

void AdsManager::OnDestroy() {
  InstanceSlot<AdsManager>::ClearIf(this);
  sdkInitialized.Disconnect();
  infoConnections.clear();
  errorConnections.clear();
  displayFailConnections.clear();
  rewardConnection.Disconnect();
}

void AdsManager::ValidateAdUnitIDObject() {
  if (adUnitIDs) return;
  auto all = TidewellAdUnitID::FindAll();
  // With none or several assets no choice is made: adUnitIDs stays null and every kind counts as
  // not configured.
  if (all.size() == 1) {
    adUnitIDs = all.front();
  } else {
    Log::Error("[AdsManager] There should only be 1 Ad unit ID object");
  }
}

bool AdsManager::IsConfigured(Kind kind) const {
  if (!adUnitIDs) return false;
  switch (kind) {
    case Kind::Interstitial:
      return adUnitIDs->hasInterstitial() && !adUnitIDs->interstitialAdUnitId().empty();
    case Kind::Rewarded:
      return adUnitIDs->hasRewarded() && !adUnitIDs->rewardedAdUnitId().empty();
    case Kind::Banner:
      return adUnitIDs->hasBanner() && !adUnitIDs->bannerAdUnitId().empty();
  }
  return false;
}

bool AdsManager::IsValid(Kind kind) const {
  return !duplicate && IsConfigured(kind) && AdNetwork::Instance().IsInitialized();
}

// Reads adUnitIDs without a null check, so call it only after IsConfigured or IsValid has returned
// true for the kind.
const std::string& AdsManager::UnitId(Kind kind) const {
  switch (kind) {
    case Kind::Interstitial:
      return adUnitIDs->interstitialAdUnitId();
    case Kind::Rewarded:
      return adUnitIDs->rewardedAdUnitId();
    case Kind::Banner:
      return adUnitIDs->bannerAdUnitId();
  }
  return adUnitIDs->interstitialAdUnitId();
}

void AdsManager::OnSdkInitialized() {
  // A second pass would subscribe the handlers twice and start the loading sequence again.
  if (consentApplied || duplicate) return;
  consentApplied = true;
  AdNetwork& sdk = AdNetwork::Instance();
  sdk.SetHasUserConsent(true);
  sdk.SetDoNotSell(false);
  sdk.SetDataProcessingOptions(CONSENT_NETWORK, {});
  privacyString = PRIVACY_STRING;
  // Listeners run during this call, before any advert kind is set up, and find the string already
  // stored.
  OnPrivacyStringSet.Invoke(privacyString);
  AdLoadingOrder order = adLoadingOrder;
  // A byte that does not name each kind once would skip a kind or create one twice.
  if (!IsValidAdLoadingOrder(order)) {
    Log::Warning("[AdsManager] adLoadingOrder " + std::to_string(static_cast<int>(order)) +
                 " does not name each kind once; using the default order");
    order = AdLoadingOrder::Banner_Inter_Reward;
  }
  DelayedLoading(order, delay, LifetimeToken());
}

Task AdsManager::DelayedLoading(AdLoadingOrder order, float seconds, CancellationToken token) {
  // With the default delay of 3 seconds the first kind starts at once, the second after 3 seconds
  // and the third after 6. The token is tied to the component's lifetime, because the later steps
  // use this.
  InitializeKind(AdLoadingIndex(order, 0));
  co_await WaitSeconds(seconds, token);
  InitializeKind(AdLoadingIndex(order, 1));
  co_await WaitSeconds(seconds, token);
  InitializeKind(AdLoadingIndex(order, 2));
}

void AdsManager::InitializeKind(int kindIndex) {
  switch (kindIndex) {
    case AD_KIND_BANNER:
      InitializeBannerAds();
      break;
    case AD_KIND_INTERSTITIAL:
      InitializeInterstitialAds();
      break;
    case AD_KIND_REWARDED:
      InitializeRewardedAds();
      break;
    default:
      break;
  }
}

void AdsManager::InitializeInterstitialAds() {
  if (!IsValid(Kind::Interstitial)) return;
  AdFormatEvents& e = AdNetwork::Instance().Interstitial();
  // A successful load resets the count, so the next failure starts again from the shortest wait.
  infoConnections.push_back(e.onAdLoaded.Subscribe([this](const std::string&, const AdInfo&) { retryAttempt_IS = 0; }));
  errorConnections.push_back(e.onAdLoadFailed.Subscribe([this](const std::string&, const AdError&) {
    // Counted before the wait is computed: the first failure in a row waits 2 seconds, the second
    // 4 and the third 8.
    ++retryAttempt_IS;
    LoadLater(Kind::Interstitial, std::exp2(static_cast<double>(retryAttempt_IS)), LifetimeToken());
  }));
  // Shared by the hidden and display-failed events. Both must take down the loading panel that
  // ShowInterstitial put up, or it would stay over the game, and both need a new load because the
  // advert has been used or has failed.
  auto closed = [this] {
    if (GameObject* panel = pannelLoading.Get()) panel->SetActive(false);
    LoadInterstitial();
  };
  displayFailConnections.push_back(
      e.onAdDisplayFailed.Subscribe([closed](const std::string&, const AdError&, const AdInfo&) { closed(); }));
  infoConnections.push_back(e.onAdHidden.Subscribe([closed](const std::string&, const AdInfo&) { closed(); }));
  infoConnections.push_back(
      e.onAdRevenuePaid.Subscribe([this](const std::string&, const AdInfo& info) { OnRevenuePaid(info); }));
  // Comes after the subscriptions so that the result of this first load reaches the handlers.
  LoadInterstitial();
}

void AdsManager::InitializeRewardedAds() {
  if (!IsValid(Kind::Rewarded)) return;
  AdFormatEvents& e = AdNetwork::Instance().Rewarded();
  infoConnections.push_back(e.onAdLoaded.Subscribe([this](const std::string&, const AdInfo&) { retryAttempt_RV = 0; }));
  errorConnections.push_back(e.onAdLoadFailed.Subscribe([this](const std::string&, const AdError&) {
    ++retryAttempt_RV;
    LoadLater(Kind::Rewarded, std::exp2(static_cast<double>(retryAttempt_RV)), LifetimeToken());
  }));
  // A video that could not be shown is replaced just like one that was closed.
  displayFailConnections.push_back(
      e.onAdDisplayFailed.Subscribe([this](const std::string&, const AdError&, const AdInfo&) { LoadRewardedAd(); }));
  infoConnections.push_back(e.onAdHidden.Subscribe([this](const std::string&, const AdInfo&) { LoadRewardedAd(); }));
  rewardConnection = e.onAdReceivedReward.Subscribe([this](const std::string&, const AdReward&, const AdInfo&) {
    // Cleared before it runs, so a reward handler that shows another video keeps its new callback.
    auto reward = std::move(onRewarded);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly;
    // HasPendingReward relies on that.
    onRewarded = nullptr;
    if (reward) reward();
  });
  infoConnections.push_back(
      e.onAdRevenuePaid.Subscribe([this](const std::string&, const AdInfo& info) { OnRevenuePaid(info); }));
  LoadRewardedAd();
}

void AdsManager::InitializeBannerAds() {
  if (!IsValid(Kind::Banner)) return;
  AdNetwork& sdk = AdNetwork::Instance();
  sdk.CreateBanner(UnitId(Kind::Banner), BannerPosition::BottomCenter);
  infoConnections.push_back(
      sdk.Banner().onAdRevenuePaid.Subscribe([this](const std::string&, const AdInfo& info) { OnRevenuePaid(info); }));
  isBannerCreated = true;
  // Carries out a ShowBanner call that came before the banner existed, or the initial setting of
  // the field.
  if (showBannerOnLoad) sdk.ShowBanner(UnitId(Kind::Banner));
}

Task AdsManager::LoadLater(Kind kind, double seconds, CancellationToken token) {
  co_await WaitSeconds(seconds, token);
  // Only the two video kinds are passed in, so anything but Interstitial means Rewarded. The load
  // checks validity again after the wait.
  if (kind == Kind::Interstitial)
    LoadInterstitial();
  else
    LoadRewardedAd();
}

void AdsManager::LoadInterstitial() {
  if (IsValid(Kind::Interstitial)) AdNetwork::Instance().LoadInterstitial(UnitId(Kind::Interstitial));
}

void AdsManager::LoadRewardedAd() {
  if (IsValid(Kind::Rewarded)) AdNetwork::Instance().LoadRewardedAd(UnitId(Kind::Rewarded));
}

bool AdsManager::IsInterstitialReady() {
  return IsValid(Kind::Interstitial) && AdNetwork::Instance().IsInterstitialReady(UnitId(Kind::Interstitial));
}

bool AdsManager::IsRewardedReady() {
  return IsValid(Kind::Rewarded) && AdNetwork::Instance().IsRewardedAdReady(UnitId(Kind::Rewarded));
}

void AdsManager::ShowInterstitial() {
  if (!IsValid(Kind::Interstitial)) return;
  // When nothing is ready the request is dropped after starting a load: the advert does not appear
  // later by itself, and the caller has to ask again.
  if (!IsInterstitialReady()) {
    LoadInterstitial();
    return;
  }
  // Raised before the show call, so a close or failure event finds the panel already up and can
  // hide it.
  if (GameObject* panel = pannelLoading.Get()) panel->SetActive(true);
  AdNetwork::Instance().ShowInterstitial(UnitId(Kind::Interstitial));
}

void AdsManager::ShowRewardedVideo(std::function<void()> reward) {
  if (!IsValid(Kind::Rewarded)) return;
  if (!reward) Log::Warning("[AdsManager] CANNOT show rewarded video without reward!");
  if (!IsRewardedReady()) {
    LoadRewardedAd();
    return;
  }
  // Stored only once a video is ready, so a refused request leaves an earlier pending callback in
  // place. It must be set before the show call, as the reward event reads it.
  onRewarded = std::move(reward);
  AdNetwork::Instance().ShowRewardedAd(UnitId(Kind::Rewarded));
}

void AdsManager::ShowBanner() {
  // A request made before the SDK is up is remembered like one made before creation.
  if (duplicate || !IsConfigured(Kind::Banner)) return;
  if (isBannerCreated && IsValid(Kind::Banner)) {
    AdNetwork::Instance().ShowBanner(UnitId(Kind::Banner));
  } else {
    showBannerOnLoad = true;
  }
}

void AdsManager::HideBannder() {
  if (duplicate || !IsConfigured(Kind::Banner)) return;
  // A hide before creation cancels an earlier request to show on creation.
  showBannerOnLoad = false;
  if (isBannerCreated && IsValid(Kind::Banner)) AdNetwork::Instance().HideBanner(UnitId(Kind::Banner));
}

void AdsManager::OnRevenuePaid(const AdInfo& info) {
  // The forwarder is optional; without one, paid impressions are ignored here.
  if (revenueForwarder) revenueForwarder(info);
}
