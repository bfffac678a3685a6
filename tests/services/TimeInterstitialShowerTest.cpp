/*
 * Checks that timed interstitials keep a minimum interval between adverts, measured in real time.
 * The fixture gives the simulated ad network short fixed latencies, registers the ad units, then
 * makes the ads manager and a shower with a 30 s interval. The interval starts over when an
 * interstitial is hidden or a reward is earned, so the tests step time around those events and
 * count the adverts shown.
 */
#include "services/AdsManager.h"
#include "services/ServicesTestUtil.h"
#include "services/TimeInterstitialShower.h"

namespace {
using services_test::ServicesTest;

class TimeInterstitialShowerTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    sdk.Settings().initLatencySeconds = 0.1;
    sdk.Settings().loadLatencySeconds = 0.5;
    sdk.Settings().interstitialSeconds = 2.0;
    sdk.Settings().rewardedSeconds = 3.0;
    auto ids = std::make_shared<TidewellAdUnitID>();
    ids->AOS_has_IS = ids->AOS_has_RV = true;
    ids->AOS_IS_AdUnitID = "is";
    ids->AOS_RV_AdUnitID = "rv";
    // Registered before the ads manager is made, so the identifiers are there when it wakes.
    TidewellAdUnitID::Register(ids);
    ads = Make<AdsManager>("AdsManager", [](AdsManager& a) { a.adLoadingOrder = AdLoadingOrder::Inter_Reward_Banner; });
    shower = Make<TimeInterstitialShower>("Shower", [](TimeInterstitialShower& s) { s.SetInterval(30.0f); });
    Frames(1);
  }
  AdNetwork& sdk = AdNetwork::Instance();
  AdsManager* ads = nullptr;
  TimeInterstitialShower* shower = nullptr;
};

TEST_F(TimeInterstitialShowerTest, AnInterstitialShowsOnlyOnceTheIntervalHasPassed) {
  // The interval counts from the shower's own start, so the first advert has to wait for it as
  // well.
  EXPECT_NEAR(shower->GetLastShown(), Time::RealtimeSinceStartup(), 1e-9);
  Seconds(10.0);
  ASSERT_TRUE(ads->IsInterstitialReady());
  shower->CheckTimeAndShowInterstitial();
  EXPECT_EQ(sdk.ShowCount(AdFormat::Interstitial), 0);
  // 10 s and 21 s make 31 s, just over the interval. The log line carries the elapsed seconds,
  // hence the leading 3 looked for below.
  Seconds(21.0);
  LogCapture log;
  shower->CheckTimeAndShowInterstitial();
  EXPECT_EQ(sdk.ShowCount(AdFormat::Interstitial), 1);
  EXPECT_TRUE(log.Contains("====Interval  3", Log::Level::Info));
}

TEST_F(TimeInterstitialShowerTest, TwoChecksWithinTheIntervalShowOneAdvertOnceTheFirstIsDismissed) {
  Seconds(31.0);
  shower->CheckTimeAndShowInterstitial();
  const double shownAt = shower->GetLastShown();
  Seconds(3.0);  // dismissed after 2 s: the hidden event restarts the interval
  EXPECT_GT(shower->GetLastShown(), shownAt);
  // Waits for the next advert to load, so that only the interval can hold back the second check.
  // At most about 6 s have passed since the dismissal, far less than 30.
  ASSERT_TRUE(RunUntil([&] { return ads->IsInterstitialReady(); }, 5.0));
  shower->CheckTimeAndShowInterstitial();
  EXPECT_EQ(sdk.ShowCount(AdFormat::Interstitial), 1);
}

TEST_F(TimeInterstitialShowerTest, ARewardEarnedRestartsTheInterval) {
  Seconds(31.0);
  ASSERT_TRUE(ads->IsRewardedReady());
  ads->ShowRewardedVideo([] {});
  UnscaledSeconds(3.5);  // the advert holds game time while it shows
  // The reward comes about 3 s into the 3.5 s step, which leaves a gap of about 0.5 s, within the
  // 0.6 allowed.
  EXPECT_NEAR(shower->GetLastShown(), Time::RealtimeSinceStartup(), 0.6);
  shower->CheckTimeAndShowInterstitial();
  EXPECT_EQ(sdk.ShowCount(AdFormat::Interstitial), 0);
}

TEST_F(TimeInterstitialShowerTest, ASecondCopyDestroysItself) {
  // The object itself is watched, since the second copy must remove its whole object and not just
  // its component.
  Ref<GameObject> second = GameObject::Create("Second");
  second->AddComponent<TimeInterstitialShower>();
  Frames(1);
  EXPECT_FALSE(second);
  EXPECT_EQ(TimeInterstitialShower::Instance(), shower);
}
}  // namespace
