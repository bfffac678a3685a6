/*
 * Keeps the time of the last finished advert and asks for an interstitial only once enough real
 * time has gone by. Awake settles which instance stays, Start subscribes to the advert events, and
 * these restart the clock through ResetTime.
 */
#include "services/TimeInterstitialShower.h"

#include <sstream>

#include "core/Singleton.h"
#include "platform/base/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "services/AdsManager.h"

TimeInterstitialShower* TimeInterstitialShower::Instance() { return InstanceSlot<TimeInterstitialShower>::Get(); }

void TimeInterstitialShower::Awake() {
  if (Instance() && Instance() != this) {
    // Destruction may come after Start, so the flag keeps the surplus instance from subscribing or
    // showing adverts.
    duplicate = true;
    Destroy(GetGameObject());
    return;
  }
  InstanceSlot<TimeInterstitialShower>::Set(this);
}

void TimeInterstitialShower::Start() {
  if (duplicate) return;
  lastShown = Time::RealtimeSinceStartup();
  AdNetwork& sdk = AdNetwork::Instance();
  hiddenConnection =
      sdk.Interstitial().onAdHidden.Subscribe([this](const std::string&, const AdInfo&) { ResetTime(); });
  rewardConnection = sdk.Rewarded().onAdReceivedReward.Subscribe(
      [this](const std::string&, const AdReward&, const AdInfo&) { ResetTime(); });
}

void TimeInterstitialShower::OnDestroy() {
  InstanceSlot<TimeInterstitialShower>::ClearIf(this);
  // The handlers capture a plain this, so they must be disconnected before the object goes.
  hiddenConnection.Disconnect();
  rewardConnection.Disconnect();
}

void TimeInterstitialShower::CheckTimeAndShowInterstitial() {
  if (duplicate) return;
  const double elapsed = Time::RealtimeSinceStartup() - lastShown;
  // At the default 60, exactly 60 s is still too soon.
  if (elapsed <= interval) return;
  if (AdsManager* ads = AdsManager::Instance()) ads->ShowInterstitial();
  std::ostringstream text;
  text << "====Interval  " << elapsed;
  Log::Info(text.str());
}

void TimeInterstitialShower::ResetTime() { lastShown = Time::RealtimeSinceStartup(); }
