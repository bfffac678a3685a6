#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sdk/AdNetwork.h"

struct AnalyticsApp;

// Text parameters of a custom event, sent in this order.
using EventParameters = std::vector<std::pair<std::string, std::string>>;

// The analytics side of EventsManager: stage and custom events, and one "ad_impression" per
// paid advert impression. Events logged while analytics is not ready are dropped, not queued.
class EventTracker {
 public:
  EventTracker();
  ~EventTracker();
  EventTracker(const EventTracker&) = delete;
  EventTracker& operator=(const EventTracker&) = delete;

  // Clears readiness and asks the analytics SDK to check its dependencies.
  void Initialize();
  void TryStage(int stageNum, const std::string& stageName);
  void ClearStage(int stageNum, const std::string& stageName);
  void LogCustomEvent(const std::string& eventName, const EventParameters& parameters);
  void TrackAdRevenue(const std::string& adUnitID, const AdInfo& adInfo);
  void OnAnalyticsInitialized();

  bool IsAnalyticsReady() const { return _isAnalyticsReady; }
  // True from Initialize until the dependency check has answered.
  bool IsCheckPending() const { return checkPending; }
  // The stage parameter's value: the name, a blank and the number with at least three digits ("Stage 007").
  static std::string StageText(int stageNum, const std::string& stageName);

 private:
  void LogStage(const char* eventName, int stageNum, const std::string& stageName);

  bool _isAnalyticsReady = true;
  bool checkPending = false;
  AnalyticsApp* _app = nullptr;
  std::shared_ptr<char> alive = std::make_shared<char>();
  std::vector<SdkEvent<const std::string&, const AdInfo&>::Connection> revenueConnections;
};
