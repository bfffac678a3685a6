/*
 * Drives AdsManager against an ad network whose latencies, load results and advert lengths the
 * tests set, and steps time frame by frame to see when it loads, retries and shows. The network is
 * one shared instance, so a case with several rounds calls Restart between them and sets the
 * latencies it relies on again before starting a new manager. Cases that need one kind early
 * choose a loading order that puts it first, because the kinds start three seconds apart.
 */
#include <map>

#include "services/AdsManager.h"
#include "services/ServicesTestUtil.h"

namespace {
using services_test::ServicesTest;

// The ids are filled in even for a kind that is switched off, so only the flag decides whether it
// runs.
std::shared_ptr<TidewellAdUnitID> Units(bool is = true, bool rv = true, bool bn = true) {
  auto ids = std::make_shared<TidewellAdUnitID>();
  ids->AOS_has_IS = is;
  ids->AOS_IS_AdUnitID = "test-is";
  ids->AOS_has_RV = rv;
  ids->AOS_RV_AdUnitID = "test-rv";
  ids->AOS_has_BN = bn;
  ids->AOS_BN_AdUnitID = "test-bn";
  return ids;
}

class AdsManagerTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    auto& s = sdk.Settings();
    s.initLatencySeconds = 0.1;
    s.loadLatencySeconds = 0.5;
    s.interstitialSeconds = 2.0;
    s.rewardedSeconds = 3.0;
  }
  AdsManager* StartAds(std::function<void(AdsManager&)> configure = nullptr) {
    // The default units go in first, so a case's own configure step can replace them or change
    // other fields.
    return Make<AdsManager>("AdsManager", [&](AdsManager& ads) {
      ads.adUnitIDs = Units();
      if (configure) configure(ads);
    });
  }
  // Steps frames and records the game time at which each kind first asked for a load.
  std::map<AdFormat, double> FirstLoadTimes(double seconds) {
    std::map<AdFormat, double> first;
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
      Frames(1);
      // Only the first request counts: later loads and retries leave the recorded time alone,
      // which is exact to one frame, 1/60 s.
      for (AdFormat f : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::Banner})
        if (sdk.LoadRequestCount(f) > 0 && !first.count(f)) first[f] = Time::GameTime();
    }
    return first;
  }
  AdNetwork& sdk = AdNetwork::Instance();
};

TEST_F(AdsManagerTest, ConsentIsAppliedOnceTheSdkIsInitialised) {
  std::vector<std::string> raised;
  AdsManager* ads = StartAds();
  auto c = ads->OnPrivacyStringSet.Subscribe([&](const std::string& s) { raised.push_back(s); });
  EXPECT_EQ(sdk.UserId(), Pulsegate::CustomUserID());
  EXPECT_TRUE(ads->GetPrivacyString().empty());
  // Ten frames are about 0.17 s, past the 0.1 s initialisation; by then consent and the privacy
  // string are set and the event has been raised once.
  Frames(10);
  EXPECT_TRUE(sdk.HasUserConsent());
  EXPECT_FALSE(sdk.DoNotSell());
  EXPECT_EQ(sdk.DataProcessingOptions(AdsManager::CONSENT_NETWORK), std::vector<std::string>{});
  EXPECT_EQ(ads->GetPrivacyString(), "1---");
  EXPECT_EQ(raised, std::vector<std::string>{"1---"});
}

TEST_F(AdsManagerTest, EveryLoadingOrderInitialisesTheKindsDelaySecondsApart) {
  struct Case {
    AdLoadingOrder order;
    std::vector<AdFormat> kinds;
  };
  using F = AdFormat;
  const Case cases[] = {
      {AdLoadingOrder::Inter_Reward_Banner, {F::Interstitial, F::Rewarded, F::Banner}},
      {AdLoadingOrder::Inter_Banner_Reward, {F::Interstitial, F::Banner, F::Rewarded}},
      {AdLoadingOrder::Reward_Inter_Banner, {F::Rewarded, F::Interstitial, F::Banner}},
      {AdLoadingOrder::Reward_Banner_Inter, {F::Rewarded, F::Banner, F::Interstitial}},
      {AdLoadingOrder::Banner_Inter_Reward, {F::Banner, F::Interstitial, F::Rewarded}},
      {AdLoadingOrder::Banner_Reward_Inter, {F::Banner, F::Rewarded, F::Interstitial}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.order));
    Restart();
    sdk.Settings().initLatencySeconds = 0.1;
    StartAds([&](AdsManager& ads) { ads.adLoadingOrder = c.order; });
    // The last kind starts about 6.1 s in, after 0.1 s of initialisation and two gaps of 3 s, so 8
    // s see all three.
    const auto first = FirstLoadTimes(8.0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NEAR(first.at(c.kinds[1]) - first.at(c.kinds[0]), 3.0, 1.5 / 60);
    EXPECT_NEAR(first.at(c.kinds[2]) - first.at(c.kinds[1]), 3.0, 1.5 / 60);
  }
}

TEST_F(AdsManagerTest, AByteThatDoesNotNameEachKindOnceFallsBackToTheDefaultOrder) {
  LogCapture log;
  StartAds([](AdsManager& ads) { ads.adLoadingOrder = static_cast<AdLoadingOrder>(0); });
  const auto first = FirstLoadTimes(8.0);
  EXPECT_TRUE(log.Contains("adLoadingOrder 0", Log::Level::Warning));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_LT(first.at(AdFormat::Banner), first.at(AdFormat::Interstitial));
  EXPECT_LT(first.at(AdFormat::Interstitial), first.at(AdFormat::Rewarded));
  EXPECT_EQ(sdk.LoadRequestCount(AdFormat::Banner), 1);
}

TEST_F(AdsManagerTest, ARewardedVideoThatIsNotLoadedStartsALoadAndNeverRewards) {
  // Only the first load is made to fail; a later one can succeed.
  sdk.QueueLoadResults(AdFormat::Rewarded, {false});
  AdsManager* ads = StartAds([](AdsManager& a) { a.adLoadingOrder = AdLoadingOrder::Reward_Inter_Banner; });
  Frames(60);  // the first load has failed; the retry waits 2 s
  ASSERT_FALSE(ads->IsRewardedReady());
  int rewarded = 0;
  const int loadsBefore = sdk.LoadRequestCount(AdFormat::Rewarded);
  ads->ShowRewardedVideo([&] { ++rewarded; });
  // Asking for a video that is not ready loads at once instead of waiting out the retry delay, and
  // the callback is dropped, not kept for when the load arrives.
  EXPECT_EQ(sdk.LoadRequestCount(AdFormat::Rewarded), loadsBefore + 1);
  EXPECT_FALSE(ads->HasPendingReward());
  Seconds(20.0);
  EXPECT_TRUE(ads->IsRewardedReady());
  EXPECT_EQ(sdk.ShowCount(AdFormat::Rewarded), 0);
  EXPECT_EQ(rewarded, 0);
}

TEST_F(AdsManagerTest, ALoadedRewardedVideoRewardsOnceWhenWatched) {
  AdsManager* ads = StartAds([](AdsManager& a) { a.adLoadingOrder = AdLoadingOrder::Reward_Inter_Banner; });
  ASSERT_TRUE(RunUntil([&] { return ads->IsRewardedReady(); }, 5.0));
  int rewarded = 0;
  ads->ShowRewardedVideo([&] { ++rewarded; });
  EXPECT_TRUE(ads->HasPendingReward());
  // The advert holds the game while it shows; its length is unscaled time.
  UnscaledSeconds(2.0);
  // At 2.0 s the 3 s advert still runs; at 3.5 s it has ended and the reward has been paid.
  EXPECT_EQ(rewarded, 0);
  UnscaledSeconds(1.5);
  EXPECT_EQ(rewarded, 1);
  EXPECT_FALSE(ads->HasPendingReward());
  // The hidden advert is followed by a new load, and the old callback is gone.
  ASSERT_TRUE(RunUntil([&] { return ads->IsRewardedReady(); }, 5.0));
  // A second reward event raised by hand finds no callback; were the old one kept, the count would
  // be 2.
  AdNetwork::Instance().Rewarded().onAdReceivedReward.Invoke("test-rv", AdReward{}, AdInfo{});
  EXPECT_EQ(rewarded, 1);
}

TEST_F(AdsManagerTest, ARewardedVideoWithoutARewardIsShownWithAWarning) {
  AdsManager* ads = StartAds([](AdsManager& a) { a.adLoadingOrder = AdLoadingOrder::Reward_Inter_Banner; });
  ASSERT_TRUE(RunUntil([&] { return ads->IsRewardedReady(); }, 5.0));
  LogCapture log;
  ads->ShowRewardedVideo(nullptr);
  EXPECT_TRUE(log.Contains("[AdsManager] CANNOT show rewarded video without reward!", Log::Level::Warning));
  EXPECT_EQ(sdk.ShowCount(AdFormat::Rewarded), 1);
  Seconds(4.0);  // the reward with no callback is harmless
}

TEST_F(AdsManagerTest, LoadFailuresRetryAfterTwoFourAndEightSecondsAndASuccessResetsTheCount) {
  // With no load latency there is no long gap between a request and its failure, so the case has
  // time for all three waits.
  sdk.Settings().loadLatencySeconds = 0.0;
  struct Kind {
    AdFormat format;
    AdLoadingOrder order;
    // Picks the retry counter of the kind under test, so both kinds run through the same loop.
    int (AdsManager::*attempts)() const;
  };
  const Kind kinds[] = {
      {AdFormat::Interstitial, AdLoadingOrder::Inter_Reward_Banner, &AdsManager::GetRetryAttemptIS},
      {AdFormat::Rewarded, AdLoadingOrder::Reward_Inter_Banner, &AdsManager::GetRetryAttemptRV},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(ToString(k.format));
    Restart();
    sdk.Settings().loadLatencySeconds = 0.0;
    sdk.QueueLoadResults(k.format, {false, false, false, true});
    std::vector<double> failures, requests;
    auto c = sdk.EventsOf(k.format).onAdLoadFailed.Subscribe(
        [&](const std::string&, const AdError&) { failures.push_back(Time::GameTime()); });
    AdsManager* ads = StartAds([&](AdsManager& a) { a.adLoadingOrder = k.order; });
    int seen = 0;
    std::vector<int> attemptsSeen;
    // Twenty seconds cover the waits of 2, 4 and 8 s, 14 s in all.
    for (int i = 0; i < 20 * 60; ++i) {
      Frames(1);
      if (sdk.LoadRequestCount(k.format) > seen) {
        seen = sdk.LoadRequestCount(k.format);
        requests.push_back(Time::GameTime());
        attemptsSeen.push_back((ads->*k.attempts)());
      }
    }
    ASSERT_EQ(failures.size(), 3u);
    ASSERT_EQ(requests.size(), 4u);
    // 2 << n gives 2, 4 and 8 for n = 0, 1 and 2; each wait is measured from the failure, not from
    // the request before it.
    for (int n = 0; n < 3; ++n) EXPECT_NEAR(requests[n + 1] - failures[n], 2 << n, 1.5 / 60) << n;
    EXPECT_EQ(attemptsSeen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ((ads->*k.attempts)(), 0);
  }
}

TEST_F(AdsManagerTest, RetriesWaitOnGameTimeSoAFrozenGameHoldsThem) {
  sdk.Settings().loadLatencySeconds = 0.0;
  sdk.QueueLoadResults(AdFormat::Interstitial, {false});
  StartAds([](AdsManager& a) { a.adLoadingOrder = AdLoadingOrder::Inter_Reward_Banner; });
  // Half a second is enough for the first load to fail, which leaves its 2 s retry pending when
  // time stops.
  Frames(30);
  Time::SetTimeScale(0.0f);
  // 300 frames would be 5 s at normal scale, well past the 2 s wait, yet no game time passes.
  Frames(300);
  EXPECT_EQ(sdk.LoadRequestCount(AdFormat::Interstitial), 1);
  Time::SetTimeScale(1.0f);
  Seconds(2.5);
  EXPECT_EQ(sdk.LoadRequestCount(AdFormat::Interstitial), 2);
}

TEST_F(AdsManagerTest, ShowBannerBeforeCreationShowsItOnCreation) {
  struct Case {
    const char* name;
    double showAt;  // seconds after start
  };
  // The banner comes last, about 6.1 s in, so both calls fall before it exists and have to be
  // remembered in showBannerOnLoad.
  const Case cases[] = {{"before the SDK is up", 0.0}, {"after the SDK, before the banner", 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    sdk.Settings().initLatencySeconds = 0.1;
    AdsManager* ads = StartAds([](AdsManager& a) { a.adLoadingOrder = AdLoadingOrder::Inter_Reward_Banner; });
    Seconds(c.showAt);
    ads->ShowBanner();
    EXPECT_FALSE(ads->IsBannerCreated());
    EXPECT_TRUE(ads->showBannerOnLoad);
    ASSERT_TRUE(RunUntil([&] { return ads->IsBannerCreated(); }, 10.0));
    EXPECT_TRUE(sdk.IsBannerShowing("test-bn"));
  }
}

TEST_F(AdsManagerTest, TheBannerShowsAndHides) {
  AdsManager* ads = StartAds();  // banner first
  Frames(10);
  ASSERT_TRUE(ads->IsBannerCreated());
  // Creation alone does not show the banner; it stays hidden until asked for.
  EXPECT_FALSE(sdk.IsBannerShowing("test-bn"));
  ads->ShowBanner();
  EXPECT_TRUE(sdk.IsBannerShowing("test-bn"));
  ads->HideBannder();
  EXPECT_FALSE(sdk.IsBannerShowing("test-bn"));
}

TEST_F(AdsManagerTest, AHideBeforeCreationCancelsAnEarlierShow) {
  AdsManager* ads = StartAds([](AdsManager& a) { a.adLoadingOrder = AdLoadingOrder::Inter_Reward_Banner; });
  // The banner is still seconds away, so both calls can only change what happens on its creation;
  // the later one wins.
  ads->ShowBanner();
  ads->HideBannder();
  ASSERT_TRUE(RunUntil([&] { return ads->IsBannerCreated(); }, 10.0));
  EXPECT_FALSE(sdk.IsBannerShowing("test-bn"));
}

TEST_F(AdsManagerTest, AnInterstitialShowsTheLoadingPanelAndLoadsTheNextWhenClosed) {
  GameObject* panel = GameObject::Create("Panel");
  panel->SetActive(false);
  AdsManager* ads = StartAds([&](AdsManager& a) {
    a.adLoadingOrder = AdLoadingOrder::Inter_Reward_Banner;
    a.pannelLoading = panel;
  });
  ads->ShowInterstitial();  // not ready yet: nothing shows
  EXPECT_FALSE(panel->ActiveSelf());
  ASSERT_TRUE(RunUntil([&] { return ads->IsInterstitialReady(); }, 5.0));
  // Counted before the show, so that the one extra request below is the load started by closing.
  const int loads = sdk.LoadRequestCount(AdFormat::Interstitial);
  ads->ShowInterstitial();
  EXPECT_TRUE(panel->ActiveSelf());
  EXPECT_FALSE(ads->IsInterstitialReady());
  // The advert lasts 2 s, so after 2.5 s it has closed and taken the loading panel with it.
  Seconds(2.5);
  EXPECT_FALSE(panel->ActiveSelf());
  EXPECT_EQ(sdk.LoadRequestCount(AdFormat::Interstitial), loads + 1);
  ASSERT_TRUE(RunUntil([&] { return ads->IsInterstitialReady(); }, 5.0));
}

TEST_F(AdsManagerTest, WithoutExactlyOneAdUnitAssetEveryCallDoesNothing) {
  // None and two are both wrong: with adUnitIDs not set by hand, the manager needs exactly one
  // registered asset.
  for (int assets : {0, 2}) {
    SCOPED_TRACE(assets);
    Restart();
    for (int i = 0; i < assets; ++i) TidewellAdUnitID::Register(Units());
    LogCapture log;
    int rewarded = 0;
    AdsManager* ads = Make<AdsManager>("AdsManager");
    EXPECT_TRUE(log.Contains("[AdsManager] There should only be 1 Ad unit ID object", Log::Level::Error));
    // Long enough for all three kinds to have started, had the units been found.
    Seconds(8.0);
    ads->ShowRewardedVideo([&] { ++rewarded; });
    ads->ShowInterstitial();
    ads->ShowBanner();
    Seconds(1.0);
    for (AdFormat f : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::Banner})
      EXPECT_EQ(sdk.LoadRequestCount(f), 0);
    EXPECT_FALSE(ads->IsInterstitialReady());
    EXPECT_FALSE(ads->IsRewardedReady());
    EXPECT_FALSE(ads->showBannerOnLoad);
  }
}

TEST_F(AdsManagerTest, TheOneRegisteredAssetIsFoundAndSwitchedOffKindsStayIdle) {
  TidewellAdUnitID::Register(Units(true, false, false));
  // No configure step here, so the registered asset is what supplies the units.
  AdsManager* ads = Make<AdsManager>("AdsManager");
  Seconds(8.0);
  EXPECT_TRUE(ads->IsInterstitialReady());
  EXPECT_EQ(sdk.LoadRequestCount(AdFormat::Rewarded), 0);
  EXPECT_FALSE(ads->IsBannerCreated());
}

TEST_F(AdsManagerTest, PaidImpressionsGoToTheRevenueForwarderWhenPresent) {
  std::vector<std::string> forwarded;
  std::string attributedUser;
  // Both hooks are registered before the manager starts, because the user id is handed over during
  // the start and is checked right after it.
  OptionalSdks::RegisterRevenueForwarder([&](const AdInfo& info) { forwarded.push_back(info.format); });
  OptionalSdks::RegisterAttributionUserIdSetter([&](const std::string& id) { attributedUser = id; });
  AdsManager* ads = StartAds([](AdsManager& a) { a.showBannerOnLoad = true; });
  EXPECT_EQ(attributedUser, Pulsegate::CustomUserID());
  ASSERT_TRUE(RunUntil([&] { return ads->IsInterstitialReady(); }, 10.0));
  ads->ShowInterstitial();
  Seconds(1.0);
  // The banner is created first and shows at once through showBannerOnLoad, so its impression
  // precedes the interstitial's.
  EXPECT_EQ(forwarded, (std::vector<std::string>{"BANNER", "INTER"}));
}

TEST_F(AdsManagerTest, ASecondCopyDestroysItselfAndTheFirstKeepsWorking) {
  AdsManager* first = StartAds();
  // A Ref turns false once its object is destroyed, so the copy can be checked after it has gone;
  // a raw pointer could not.
  Ref<GameObject> second = GameObject::Create("Second");
  second->AddComponent<AdsManager>();
  Frames(1);
  EXPECT_FALSE(second);
  EXPECT_EQ(AdsManager::Instance(), first);
  ASSERT_TRUE(RunUntil([&] { return first->IsRewardedReady(); }, 10.0));
  // A single request shows that the second copy started no loading of its own.
  EXPECT_EQ(sdk.LoadRequestCount(AdFormat::Rewarded), 1);
}
}  // namespace
