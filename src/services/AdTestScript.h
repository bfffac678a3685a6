#pragma once
#include "platform/scene/Component.h"

// The advert test panel: each button calls one service operation.
class AdTestScript : public Component {
 public:
  void ButtonInterstitial();
  // Without a reward, on purpose: shows how the service warns about it.
  void ButtonRewardedVideo();
  void ButtonBanner();
  void ButtonTryStage();
  void ButtonClearStage();

  int stageNum = 1;
};
