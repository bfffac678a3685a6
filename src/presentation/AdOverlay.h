#pragma once
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class GameObject;

// Draws the local ad network's adverts over everything: the interstitial (its close control
// once it has run its length), the rewarded video with its countdown (its skip control closes it
// early and grants nothing; its close control comes at the end) and the banner strip at the bottom. Its close controls
// close the advert; the network then waits for them instead of closing adverts by itself.
class AdOverlay : public Component {
 public:
  static constexpr const char* LAYOUT_KEY = "UI/AdOverlay";
  // The overlay on an object that outlives the scenes.
  static AdOverlay* Create();
  // The rewarded video on show has run to its end, so closing it grants the reward.
  static bool RewardEarned();
  static AdOverlay* Instance();
  // The interstitial's or the rewarded video's panel is up: their close controls show only then.
  bool ShowsFullScreen() const;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Bind(GameObject* root);
  Ref<GameObject> root, banner, interstitial, interstitialClose, interstitialWait, rewarded, rewardedCountdown,
      rewardedSkip, rewardedClose;
  int reloadHandle = 0;
};
