#pragma once
#include <memory>
#include <string>

#include "platform/scene/Component.h"
#include "services/EventTracker.h"

// The game's single entry for analytics: starts the social-platform SDK and the analytics
// SDK and forwards stage and custom events to its EventTracker.
class EventsManager : public Component {
 public:
  static EventsManager* Instance();
  // Created: a second copy destroys itself; the first starts the SDKs.
  void Awake() override;
  void OnDestroy() override;

  void TryStage(int stageNum, const std::string& stageName);
  void ClearStage(int stageNum, const std::string& stageName);
  void LogCustomEvent(const std::string& eventName, const EventParameters& parameters);

  void OnSocialInitialization();
  // Coming back from the background activates the app with the social platform again.
  void OnApplicationPause(bool paused) override;

  EventTracker* GetEventTracker() { return _eventTracker.get(); }
  // True while the analytics dependency check is outstanding: events sent now would be dropped.
  bool IsAnalyticsPending() const { return _eventTracker && _eventTracker->IsCheckPending(); }

 private:
  std::unique_ptr<EventTracker> _eventTracker = std::make_unique<EventTracker>();
  bool duplicate = false;
};
