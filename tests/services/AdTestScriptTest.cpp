/*
 * Calls the ad test panel's button handlers and checks the effect at the far end, in the ad
 * network's state and the recorded analytics lines. The ad units are registered before the
 * AdsManager is made, and ten seconds then pass so that both full-screen kinds are loaded before a
 * button asks for them.
 */
#include "services/AdTestScript.h"
#include "services/AdsManager.h"
#include "services/EventsManager.h"
#include "services/ServicesTestUtil.h"
#include "services/TimeInterstitialShower.h"

namespace {
using services_test::ServicesTest;

class AdTestScriptTest : public ServicesTest {};

TEST_F(AdTestScriptTest, EachButtonCallsItsServiceOperation) {
  auto ids = std::make_shared<TidewellAdUnitID>();
  ids->AOS_has_IS = ids->AOS_has_RV = ids->AOS_has_BN = true;
  ids->AOS_IS_AdUnitID = "is";
  ids->AOS_RV_AdUnitID = "rv";
  ids->AOS_BN_AdUnitID = "bn";
  TidewellAdUnitID::Register(ids);
  GameObject::Create("EventsManager")->AddComponent<EventsManager>();
  AdsManager* ads = Make<AdsManager>("AdsManager");
  Make<TimeInterstitialShower>("Shower", [](TimeInterstitialShower& s) { s.SetInterval(5.0f); });
  AdTestScript* panel = GameObject::Create("Panel")->AddComponent<AdTestScript>();
  Seconds(10.0);
  ASSERT_TRUE(ads->IsInterstitialReady() && ads->IsRewardedReady());

  panel->ButtonBanner();
  EXPECT_TRUE(AdNetwork::Instance().IsBannerShowing("bn"));
  panel->ButtonInterstitial();
  EXPECT_EQ(AdNetwork::Instance().ShowCount(AdFormat::Interstitial), 1);
  Seconds(6.0);
  LogCapture log;
  // The panel hands over no reward callback, so a warning is logged, yet the advert is still
  // shown.
  panel->ButtonRewardedVideo();
  EXPECT_TRUE(log.Contains("without reward", Log::Level::Warning));
  EXPECT_EQ(AdNetwork::Instance().ShowCount(AdFormat::Rewarded), 1);
  panel->stageNum = 12;
  panel->ButtonTryStage();
  panel->ButtonClearStage();
  const auto& lines = AnalyticsSdk::Instance().RecordedLines();
  // Read from the end, so earlier analytics lines do not matter; stage 12 is written with three
  // digits, as 012.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find(R"("event":"Try","params":{"Stage":"Stage 012"})"), std::string::npos);
  EXPECT_NE(lines.back().find(R"("event":"Clear","params":{"Stage":"Stage 012"})"), std::string::npos);
}
}  // namespace
