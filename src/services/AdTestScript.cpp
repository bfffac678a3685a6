/*
 * Each handler looks up its service when pressed and does nothing if there is no instance. The
 * stage buttons send the current stageNum.
 */
#include "services/AdTestScript.h"

#include "services/AdsManager.h"
#include "services/EventsManager.h"
#include "services/TimeInterstitialShower.h"

void AdTestScript::ButtonInterstitial() {
  if (auto* shower = TimeInterstitialShower::Instance()) shower->CheckTimeAndShowInterstitial();
}

void AdTestScript::ButtonRewardedVideo() {
  // The null reward only causes a logged warning; a video that is ready still plays.
  if (auto* ads = AdsManager::Instance()) ads->ShowRewardedVideo(nullptr);
}

void AdTestScript::ButtonBanner() {
  if (auto* ads = AdsManager::Instance()) ads->ShowBanner();
}

void AdTestScript::ButtonTryStage() {
  if (auto* events = EventsManager::Instance()) events->TryStage(stageNum, "Stage");
}

void AdTestScript::ButtonClearStage() {
  if (auto* events = EventsManager::Instance()) events->ClearStage(stageNum, "Stage");
}
