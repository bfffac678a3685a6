/*
 * Brings up the analytics services once and passes gameplay events on to the tracker. Awake claims
 * the instance slot, then starts the social platform, the tracker and the optional game analytics
 * in turn. A later copy only marks itself duplicate, and the event methods and the resume handler
 * check that flag.
 */
#include "services/EventsManager.h"

#include <exception>

#include "core/Singleton.h"
#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/sdk/OptionalSdks.h"
#include "platform/sdk/SocialSdk.h"

EventsManager* EventsManager::Instance() { return InstanceSlot<EventsManager>::Get(); }

void EventsManager::Awake() {
  if (Instance() && Instance() != this) {
    // Inert from now on; gone at the end of the frame.
    duplicate = true;
    Destroy(GetGameObject());
    return;
  }
  InstanceSlot<EventsManager>::Set(this);

  SocialSdk& social = SocialSdk::Instance();
  try {
    if (social.IsInitialized()) {
      social.ActivateApp();
    } else {
      // Held through a Ref, so an answer that arrives after this component is gone finds null and
      // is ignored.
      Ref<EventsManager> self(this);
      social.Init([self] {
        if (EventsManager* m = self.Get()) m->OnSocialInitialization();
      });
    }
  } catch (const std::exception& e) {
    Log::Error(std::string("[EventsManager] ") + e.what());
    Log::Warning("[EventsManager] Failed to initialize the social-platform SDK");
  }

  // Outside the try block, so a social-platform exception does not keep the tracker from starting.
  _eventTracker->Initialize();

  if (auto init = OptionalSdks::FindGameAnalyticsInitializer()) {
    init();
  } else {
    Log::Warning("[EventsManager] The game-analytics SDK is not integrated");
  }
}

void EventsManager::OnDestroy() { InstanceSlot<EventsManager>::ClearIf(this); }

void EventsManager::OnSocialInitialization() {
  if (SocialSdk::Instance().IsInitialized()) {
    SocialSdk::Instance().ActivateApp();
  } else {
    Log::Warning("[EventsManager] Failed to initialize the social-platform SDK");
  }
}

void EventsManager::OnApplicationPause(bool paused) {
  // Before the social SDK is initialised there is nothing to repeat; the callback given to Init
  // does the first activation.
  if (!paused && !duplicate && SocialSdk::Instance().IsInitialized()) OnSocialInitialization();
}

void EventsManager::TryStage(int stageNum, const std::string& stageName) {
  if (!duplicate) _eventTracker->TryStage(stageNum, stageName);
}

void EventsManager::ClearStage(int stageNum, const std::string& stageName) {
  if (!duplicate) _eventTracker->ClearStage(stageNum, stageName);
}

void EventsManager::LogCustomEvent(const std::string& eventName, const EventParameters& parameters) {
  if (!duplicate) _eventTracker->LogCustomEvent(eventName, parameters);
}
