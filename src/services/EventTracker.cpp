/*
 * Gates analytics events on an asynchronous dependency check. Initialize closes the gate and
 * starts the check; on a good answer OnAnalyticsInitialized opens it, subscribes to the
 * paid-revenue events of three advert formats, sets the user identifier and logs the app opening.
 * The stage, custom and revenue calls all test the same flag before they reach the SDK.
 */
#include "services/EventTracker.h"

#include <cstdint>
#include <cstdlib>

#include "platform/base/Log.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "services/Pulsegate.h"

EventTracker::EventTracker() = default;
EventTracker::~EventTracker() = default;

std::string EventTracker::StageText(int stageNum, const std::string& stageName) {
  // At least three digits, zero-padded; a negative number keeps its sign in front.
  const int64_t n = stageNum;
  // Widened to 64 bits because negating the lowest int would overflow. For -7 the digits are "7",
  // padded to "007", and the text ends in "-007".
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return stageName + " " + (n < 0 ? "-" : "") + digits;
}

void EventTracker::Initialize() {
  _isAnalyticsReady = false;
  checkPending = true;
  // The answer may come after this tracker is gone. The token dies with the tracker, so a failed
  // lock means that this must not be touched.
  std::weak_ptr<char> weak = alive;
  AnalyticsSdk::Instance().CheckAndFixDependenciesAsync([this, weak](DependencyStatus status) {
    if (!weak.lock()) return;
    // Cleared whatever the answer is; a failed check ends the waiting but leaves events dropped.
    checkPending = false;
    if (status == DependencyStatus::Available) {
      _app = AnalyticsSdk::Instance().DefaultInstance();
      OnAnalyticsInitialized();
    } else {
      Log::Error(std::string("[EventTracker] The analytics SDK could not resolve its dependencies: ") +
                 ToString(status));
    }
  });
}

void EventTracker::OnAnalyticsInitialized() {
  _isAnalyticsReady = true;
  // The ad network is linked into every build, so its revenue events are always there.
  AdNetwork& ads = AdNetwork::Instance();
  // Emptied first, so a repeated initialisation still leaves one connection per format in the
  // vector.
  revenueConnections.clear();
  for (AdFormat format : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::Banner}) {
    revenueConnections.push_back(ads.EventsOf(format).onAdRevenuePaid.Subscribe(
        [this](const std::string& adUnitId, const AdInfo& info) { TrackAdRevenue(adUnitId, info); }));
  }
  // CustomUserID starts Pulsegate if nothing has yet, and the identifier is set before the first
  // event is logged.
  AnalyticsSdk::Instance().SetUserId(Pulsegate::CustomUserID());
  AnalyticsSdk::Instance().LogEvent(AnalyticsSdk::EVENT_APP_OPEN);
}

void EventTracker::LogStage(const char* eventName, int stageNum, const std::string& stageName) {
  if (!_isAnalyticsReady) return;
  // The stage name is both the parameter's key and the start of its value: stage 7 of "Stage"
  // sends "Stage" = "Stage 007".
  AnalyticsSdk::Instance().LogEvent(eventName, {{stageName, StageText(stageNum, stageName)}});
}

void EventTracker::TryStage(int stageNum, const std::string& stageName) { LogStage("Try", stageNum, stageName); }
void EventTracker::ClearStage(int stageNum, const std::string& stageName) { LogStage("Clear", stageNum, stageName); }

void EventTracker::LogCustomEvent(const std::string& eventName, const EventParameters& parameters) {
  if (!_isAnalyticsReady) return;
  std::vector<AnalyticsParameter> params;
  for (const auto& [name, value] : parameters) params.push_back({name, value});
  AnalyticsSdk::Instance().LogEvent(eventName, params);
}

void EventTracker::TrackAdRevenue(const std::string& /*adUnitID*/, const AdInfo& adInfo) {
  if (!_isAnalyticsReady) return;
  AnalyticsSdk::Instance().LogEvent("ad_impression", {
                                                         {"ad_platform", std::string("MAX")},
                                                         {"ad_source", adInfo.networkName},
                                                         {"ad_format", adInfo.format},
                                                         {"currency", std::string("USD")},
                                                         {"value", adInfo.revenue},
                                                     });
}
