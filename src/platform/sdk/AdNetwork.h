#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/sdk/SdkEvent.h"
#include "platform/time/Cancellation.h"

// A local stand-in for an ad-mediation SDK. It behaves like one: initialisation and loads
// take real time, loads fill at a configurable rate, a shown advert lasts its length of
// unscaled time (drawn by the presentation, which closes it with its close control; without
// one it simply runs out) and pauses the
// app while it shows, as a phone's full-screen advert does, and every event is raised on the
// main thread from the engine's routines.
enum class AdFormat { Interstitial, Rewarded, Banner };
const char* ToString(AdFormat format);

struct AdInfo {
  std::string adUnitIdentifier;
  std::string format;  // "INTER", "REWARDED", "BANNER"
  std::string networkName;
  double revenue = 0.0;  // USD for one impression
};

struct AdError {
  int code = 0;
  std::string message;
};

struct AdReward {
  std::string label;
  int amount = 0;
};

enum class BannerPosition { BottomCenter, TopCenter };

struct AdNetworkSettings {
  double initLatencySeconds = 0.5;  // real time
  double loadLatencySeconds = 1.0;  // real time, per load
  double fillRate = 1.0;            // chance that a load fills, 0..1
  double displayFailRate = 0.0;     // chance that a show fails, 0..1
  double interstitialSeconds = 5.0;
  double rewardedSeconds = 15.0;
  double bannerRetrySeconds = 10.0;  // a banner that did not fill loads again by itself
  double interstitialRevenue = 0.01;
  double rewardedRevenue = 0.02;
  double bannerRevenue = 0.001;
  std::string networkName = "Local Test Network";
  // A drawn advert stays until its close control is used (CloseFullScreen); otherwise it closes
  // by itself at its end, as headless runs without the overlay need.
  bool waitForClose = false;
};

// Events of one advert kind. Handlers take the ad unit identifier first.
struct AdFormatEvents {
  SdkEvent<const std::string&, const AdInfo&> onAdLoaded;
  SdkEvent<const std::string&, const AdError&> onAdLoadFailed;
  SdkEvent<const std::string&, const AdInfo&> onAdDisplayed;
  SdkEvent<const std::string&, const AdError&, const AdInfo&> onAdDisplayFailed;
  SdkEvent<const std::string&, const AdInfo&> onAdClicked;
  SdkEvent<const std::string&, const AdInfo&> onAdHidden;
  SdkEvent<const std::string&, const AdInfo&> onAdRevenuePaid;
  SdkEvent<const std::string&, const AdReward&, const AdInfo&> onAdReceivedReward;  // rewarded only
  void Clear();
};

class AdNetwork {
 public:
  static AdNetwork& Instance();

  // Back to a new process's state: no key, not initialised, nothing loaded, no subscribers,
  // pending callbacks dropped, default settings.
  void Reset();
  AdNetworkSettings& Settings() { return settings_; }
  // Fixes the generator; otherwise it is seeded from the global generator at initialisation.
  void SetSeed(uint64_t seed);
  // Outcomes (true = filled) for the next loads of a kind, used before the fill rate.
  void QueueLoadResults(AdFormat format, std::vector<bool> fills);

  // SDK set-up. The key and the user identifier are kept, never logged.
  void SetSdkKey(const std::string& key);
  void SetUserId(const std::string& userId);
  const std::string& UserId() const { return userId_; }
  void InitializeSdk();
  bool IsInitialized() const { return initialized_; }
  SdkEvent<>& OnSdkInitialized() { return onSdkInitialized_; }
  static bool IsWellFormedSdkKey(const std::string& key);

  void SetHasUserConsent(bool consent) { hasUserConsent_ = consent; }
  bool HasUserConsent() const { return hasUserConsent_; }
  void SetDoNotSell(bool doNotSell) { doNotSell_ = doNotSell; }
  bool DoNotSell() const { return doNotSell_; }
  void SetDataProcessingOptions(const std::string& network, std::vector<std::string> options);
  std::optional<std::vector<std::string>> DataProcessingOptions(const std::string& network) const;

  void LoadInterstitial(const std::string& adUnitId) { Load(AdFormat::Interstitial, adUnitId); }
  bool IsInterstitialReady(const std::string& adUnitId) const { return IsReady(AdFormat::Interstitial, adUnitId); }
  void ShowInterstitial(const std::string& adUnitId) { Show(AdFormat::Interstitial, adUnitId); }
  void LoadRewardedAd(const std::string& adUnitId) { Load(AdFormat::Rewarded, adUnitId); }
  bool IsRewardedAdReady(const std::string& adUnitId) const { return IsReady(AdFormat::Rewarded, adUnitId); }
  void ShowRewardedAd(const std::string& adUnitId) { Show(AdFormat::Rewarded, adUnitId); }

  // A banner loads by itself once created and counts an impression whenever it is shown loaded.
  void CreateBanner(const std::string& adUnitId, BannerPosition position);
  void ShowBanner(const std::string& adUnitId);
  void HideBanner(const std::string& adUnitId);
  bool IsBannerCreated(const std::string& adUnitId) const;
  bool IsBannerShowing(const std::string& adUnitId) const;

  AdFormatEvents& Interstitial() { return events_[0]; }
  AdFormatEvents& Rewarded() { return events_[1]; }
  AdFormatEvents& Banner() { return events_[2]; }
  AdFormatEvents& EventsOf(AdFormat format) { return events_[static_cast<int>(format)]; }

  // The full-screen advert on screen, for the presentation to draw.
  std::optional<AdFormat> ShowingFullScreen() const { return showing_; }
  // Seconds (unscaled) it has shown, its length, and whether it has reached its end.
  double ShowingSeconds() const;
  double ShowingLength() const;
  bool ShowingEnded() const { return showing_ && showEnded_; }
  // The close control: a rewarded advert closed before its end grants nothing.
  void CloseFullScreen();
  // Some created banner is showing.
  bool AnyBannerShowing() const;
  // Counters for tests and diagnostics.
  int LoadRequestCount(AdFormat format) const { return loadRequests_[static_cast<int>(format)]; }
  int ShowCount(AdFormat format) const { return shows_[static_cast<int>(format)]; }

 private:
  struct Unit {
    AdFormat format = AdFormat::Interstitial;
    bool loading = false;
    bool loaded = false;
    bool created = false;  // banner
    bool visible = false;  // banner
    BannerPosition position = BannerPosition::BottomCenter;
  };
  AdNetwork() = default;
  void Load(AdFormat format, const std::string& adUnitId);
  bool IsReady(AdFormat format, const std::string& adUnitId) const;
  void Show(AdFormat format, const std::string& adUnitId);
  void FinishLoad(AdFormat format, const std::string& adUnitId);
  void FinishShow(AdFormat format, const std::string& adUnitId, AdInfo info, bool rewarded);
  void ReachEnd(int show);
  AdInfo InfoFor(AdFormat format, const std::string& adUnitId) const;
  bool Draw(double chance);
  void After(double seconds, std::function<void()> action);
  Unit& UnitOf(AdFormat format, const std::string& adUnitId);

  AdNetworkSettings settings_;
  std::mt19937_64 generator_;
  bool seedFixed_ = false;
  std::string sdkKey_;
  std::string userId_;
  bool initializing_ = false;
  bool initialized_ = false;
  bool hasUserConsent_ = false;
  bool doNotSell_ = false;
  std::map<std::string, std::vector<std::string>> dataProcessing_;
  std::map<std::pair<int, std::string>, Unit> units_;
  std::vector<bool> scripted_[3];
  std::optional<AdFormat> showing_;
  std::string showingUnit_;
  double showStartedAt_ = 0.0;
  bool showEnded_ = false;
  int showNumber_ = 0;
  int loadRequests_[3] = {0, 0, 0};
  int shows_[3] = {0, 0, 0};
  SdkEvent<> onSdkInitialized_;
  AdFormatEvents events_[3];
  CancellationTokenSource pending_;
};
