#pragma once
#include "platform/scene/Component.h"
#include "platform/sdk/AdNetwork.h"

// Shows an interstitial only when more than `interval` seconds of real time have passed since
// the last advert closed or rewarded.
class TimeInterstitialShower : public Component {
 public:
  static TimeInterstitialShower* Instance();
  void Awake() override;
  // First active: starts the clock and listens for adverts closing.
  void Start() override;
  void OnDestroy() override;

  void CheckTimeAndShowInterstitial();
  void SetInterval(float seconds) { interval = seconds; }
  void ResetTime();

  float interval = 60.0f;  // seconds of real time
  double GetLastShown() const { return lastShown; }

 private:
  double lastShown = 0.0;
  bool duplicate = false;
  SdkEvent<const std::string&, const AdInfo&>::Connection hiddenConnection;
  SdkEvent<const std::string&, const AdReward&, const AdInfo&>::Connection rewardConnection;
};
