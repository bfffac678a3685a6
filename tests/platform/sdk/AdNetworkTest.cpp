/*
 * Checks a simulated advert network: initialisation, loading, showing, rewards, banners and reset,
 * followed by the event type it uses. A typical test initialises the network, subscribes recorders
 * to one format, starts a load or a show, steps frames, and compares the recorded event names with
 * the expected sequence. The network is a single shared object, so the fixture resets it around
 * each test. Delays run on real time, which lets several tests freeze the game clock and still
 * expect events.
 */
#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/scene/MainThread.h"
#include "platform/sdk/AdNetwork.h"
#include "platform/time/Time.h"

namespace {
const char* const UNIT = "unit-1";

class AdNetworkTest : public EngineTest {
 protected:
  // The network outlives a single test, so its state is cleared before use, and a fixed seed makes
  // fill draws repeatable.
  void SetUp() override {
    EngineTest::SetUp();
    sdk.Reset();
    sdk.SetSeed(42);
  }
  void TearDown() override {
    sdk.Reset();
    EngineTest::TearDown();
  }
  void Initialize() {
    sdk.InitializeSdk();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(engine->RunUntil([&] { return sdk.IsInitialized(); }, 120));
  }
  // Records "<event>@<real seconds>" for every event of a kind.
  void Record(AdFormat format) {
    AdFormatEvents& e = sdk.EventsOf(format);
    // Copied into each handler, since this local is gone once Record returns. It fills two lists
    // in step: log[i] happened at times[i].
    auto at = [this](const std::string& what) {
      EXPECT_TRUE(MainThread::IsMainThread());
      log.push_back(what);
      times.push_back(Time::RealtimeSinceStartup());
    };
    // The connections are kept because a subscription ends when its connection is destroyed.
    conns.push_back(e.onAdLoaded.Subscribe([at](const std::string&, const AdInfo&) { at("loaded"); }));
    conns.push_back(e.onAdDisplayed.Subscribe([at](const std::string&, const AdInfo&) { at("displayed"); }));
    conns.push_back(e.onAdHidden.Subscribe([at](const std::string&, const AdInfo&) { at("hidden"); }));
    conns.push_back(e.onAdRevenuePaid.Subscribe([at, this](const std::string&, const AdInfo& info) {
      at("revenue");
      lastInfo = info;
    }));
    errConns.push_back(e.onAdLoadFailed.Subscribe([at, this](const std::string&, const AdError& err) {
      at("load-failed");
      lastError = err;
    }));
    failConns.push_back(e.onAdDisplayFailed.Subscribe(
        [at](const std::string&, const AdError&, const AdInfo&) { at("display-failed"); }));
    rewardConns.push_back(
        e.onAdReceivedReward.Subscribe([at](const std::string&, const AdReward&, const AdInfo&) { at("reward"); }));
  }

  AdNetwork& sdk = AdNetwork::Instance();
  std::vector<std::string> log;
  std::vector<double> times;
  AdInfo lastInfo;
  AdError lastError;
  // A connection's type includes its event's arguments, so each signature needs a list of its own.
  std::vector<SdkEvent<const std::string&, const AdInfo&>::Connection> conns;
  std::vector<SdkEvent<const std::string&, const AdError&>::Connection> errConns;
  std::vector<SdkEvent<const std::string&, const AdError&, const AdInfo&>::Connection> failConns;
  std::vector<SdkEvent<const std::string&, const AdReward&, const AdInfo&>::Connection> rewardConns;
};

TEST_F(AdNetworkTest, InitialisationTakesItsLatencyOfRealTimeAndIsRaisedOnce) {
  int raised = 0;
  auto c = sdk.OnSdkInitialized().Subscribe([&] { ++raised; });
  // Half a second is 30 frames. The 27 stepped first are too few, and with 6 more the latency has
  // passed.
  sdk.Settings().initLatencySeconds = 0.5;
  Time::SetTimeScale(0.0f);  // real time, not game time
  sdk.InitializeSdk();
  // A second call while the first is pending must not raise the event twice; the extra 60 frames
  // give a late duplicate time to appear.
  sdk.InitializeSdk();
  Frames(27);
  EXPECT_FALSE(sdk.IsInitialized());
  Frames(6);
  EXPECT_TRUE(sdk.IsInitialized());
  Frames(60);
  EXPECT_EQ(raised, 1);
}

TEST_F(AdNetworkTest, SdkKeysAreCheckedButNeverLogged) {
  const std::string good(86, 'k');
  struct Case {
    std::string key;
    bool initialises;
  };
  // Of the two refused keys, one is a character too short at 85, and the other has the right
  // length of 86 but ends in a character that is not accepted.
  const Case cases[] = {{"", true}, {good, true}, {good.substr(1), false}, {std::string(85, 'k') + "!", false}};
  for (const auto& c : cases) {
    sdk.Reset();
    LogCapture capture;
    sdk.SetSdkKey(c.key);
    sdk.InitializeSdk();
    Frames(60);
    EXPECT_EQ(sdk.IsInitialized(), c.initialises) << c.key;
    for (auto& [level, line] : capture.lines) {
      // An empty text is found in any line, so the search would fail without this check.
      if (!c.key.empty()) {
        // Searching for the first 20 characters also catches a key that was logged in shortened
        // form.
        EXPECT_EQ(line.find(c.key.substr(0, 20)), std::string::npos) << line;
      }
    }
  }
}

TEST_F(AdNetworkTest, LoadsFillAtTheFillRateAfterTheirLatency) {
  Initialize();
  Record(AdFormat::Interstitial);
  sdk.Settings().loadLatencySeconds = 1.0;
  // At rate 0 no load is filled; at 1 each one is. Both ends of the range take chance out of the
  // test.
  sdk.Settings().fillRate = 0.0;
  sdk.LoadInterstitial(UNIT);
  const double start = Time::RealtimeSinceStartup();
  Frames(90);
  ASSERT_EQ(log, std::vector<std::string>{"load-failed"});
  // Events fall on frames, so the time may be off by up to one and a half of them, 0.025 seconds.
  EXPECT_NEAR(times[0] - start, 1.0, 1.5 / 60);
  EXPECT_EQ(lastError.code, 204);
  EXPECT_FALSE(sdk.IsInterstitialReady(UNIT));

  sdk.Settings().fillRate = 1.0;
  sdk.LoadInterstitial(UNIT);
  sdk.LoadInterstitial(UNIT);  // one load at a time
  Frames(90);
  EXPECT_EQ(log, (std::vector<std::string>{"load-failed", "loaded"}));
  EXPECT_TRUE(sdk.IsInterstitialReady(UNIT));
  // Counts requests, not loads: one that failed, one that was filled, and one that was ignored
  // while the other was under way.
  EXPECT_EQ(sdk.LoadRequestCount(AdFormat::Interstitial), 3);
}

TEST_F(AdNetworkTest, AFillRateBetweenIsDeterministicForASeed) {
  // Rebuilds the same starting state for each run and writes the outcome as a string of 1 for
  // filled and 0 for failed.
  auto draw = [&](uint64_t seed) {
    sdk.Reset();
    sdk.SetSeed(seed);
    sdk.Settings().fillRate = 0.5;
    sdk.Settings().loadLatencySeconds = 0.0;
    sdk.InitializeSdk();
    Frames(60);
    std::string fills;
    auto ok = sdk.Rewarded().onAdLoaded.Subscribe([&](const std::string&, const AdInfo&) { fills += '1'; });
    auto bad = sdk.Rewarded().onAdLoadFailed.Subscribe([&](const std::string&, const AdError&) { fills += '0'; });
    for (int i = 0; i < 32; ++i) {
      // Each request uses its own unit, so no result depends on an advert that is already loaded.
      sdk.LoadRewardedAd("u" + std::to_string(i));
      Frames(2);
    }
    return fills;
  };
  const std::string a = draw(7);
  // Exactly one answer per request, filled or not.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(draw(7), a);
  EXPECT_NE(a.find('0'), std::string::npos);
  EXPECT_NE(a.find('1'), std::string::npos);
}

TEST_F(AdNetworkTest, LoadBeforeInitialisationFails) {
  Record(AdFormat::Rewarded);
  // Without initialisation the call still answers through the failure event, so a caller waiting
  // for a result gets one.
  sdk.LoadRewardedAd(UNIT);
  Frames(2);
  EXPECT_EQ(log, std::vector<std::string>{"load-failed"});
}

TEST_F(AdNetworkTest, AShownAdvertLastsItsLengthOfUnscaledTime) {
  Initialize();
  struct Case {
    AdFormat format;
    double length;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {AdFormat::Interstitial, 5.0, {"loaded", "displayed", "revenue", "hidden"}},
      {AdFormat::Rewarded, 15.0, {"loaded", "displayed", "revenue", "reward", "hidden"}},
  };
  for (const auto& c : cases) {
    log.clear();
    times.clear();
    Record(c.format);
    sdk.Settings().interstitialSeconds = 5.0;
    sdk.Settings().rewardedSeconds = 15.0;
    c.format == AdFormat::Rewarded ? sdk.LoadRewardedAd(UNIT) : sdk.LoadInterstitial(UNIT);
    Frames(120);
    Time::SetTimeScale(0.0f);  // a frozen game does not hold an advert
    c.format == AdFormat::Rewarded ? sdk.ShowRewardedAd(UNIT) : sdk.ShowInterstitial(UNIT);
    EXPECT_EQ(sdk.ShowingFullScreen(), c.format);
    // The advert's length in frames plus 10 to spare: 310 for the interstitial, 910 for the
    // rewarded one.
    Frames(static_cast<int>(c.length * 60) + 10);
    Time::SetTimeScale(1.0f);
    EXPECT_EQ(log, c.events);
    // Entry 1 is "displayed" and the last is "hidden", so the difference is the time on screen.
    // Both lists are cleared for each case to keep these positions right.
    EXPECT_NEAR(times.back() - times[1], c.length, 1.5 / 60);
    EXPECT_FALSE(sdk.ShowingFullScreen().has_value());
    EXPECT_EQ(lastInfo.format, ToString(c.format));
    EXPECT_EQ(lastInfo.networkName, sdk.Settings().networkName);
    EXPECT_GT(lastInfo.revenue, 0.0);
    conns.clear();
    errConns.clear();
    failConns.clear();
    rewardConns.clear();
  }
}

// A drawn advert waits for its close control; a rewarded one closed before its end grants nothing.
TEST_F(AdNetworkTest, AnAdvertThatWaitsForItsCloseControlRewardsOnlyWhenWatchedToItsEnd) {
  Initialize();
  sdk.Settings().waitForClose = true;
  sdk.Settings().interstitialSeconds = 2.0;
  sdk.Settings().rewardedSeconds = 3.0;
  struct Case {
    const char* name;
    AdFormat format;
    double closeAt;  // seconds after the show
    bool ended;
    std::vector<std::string> events;
  };
  // The rewarded advert lasts 3 seconds: closed after 1 it grants nothing, after 4 it does. The
  // interstitial lasts 2 and is closed after 10, so it must stay up for 8 seconds past its end.
  const Case cases[] = {
      {"rewarded closed early", AdFormat::Rewarded, 1.0, false, {"loaded", "displayed", "revenue", "hidden"}},
      {"rewarded watched through",
       AdFormat::Rewarded,
       4.0,
       true,
       {"loaded", "displayed", "revenue", "reward", "hidden"}},
      {"interstitial after its end", AdFormat::Interstitial, 10.0, true, {"loaded", "displayed", "revenue", "hidden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    Record(c.format);
    c.format == AdFormat::Rewarded ? sdk.LoadRewardedAd(UNIT) : sdk.LoadInterstitial(UNIT);
    Frames(120);
    c.format == AdFormat::Rewarded ? sdk.ShowRewardedAd(UNIT) : sdk.ShowInterstitial(UNIT);
    Frames(static_cast<int>(c.closeAt * 60));
    EXPECT_EQ(sdk.ShowingFullScreen(), c.format) << "still up until it is closed";
    EXPECT_EQ(sdk.ShowingEnded(), c.ended);
    // The application counts as paused while the advert is up, and resumes once it is closed.
    EXPECT_TRUE(engine->ApplicationPaused());
    sdk.CloseFullScreen();
    Frames(2);
    EXPECT_FALSE(sdk.ShowingFullScreen().has_value());
    EXPECT_FALSE(engine->ApplicationPaused());
    EXPECT_EQ(log, c.events);
    // Rewarded comes twice in the table; with the old subscriptions left in place, its second run
    // would log each event twice.
    conns.clear();
    errConns.clear();
    failConns.clear();
    rewardConns.clear();
  }
}

TEST_F(AdNetworkTest, ShowingWhatIsNotReadyFailsToDisplayAndConsumesNothing) {
  Initialize();
  Record(AdFormat::Interstitial);
  sdk.ShowInterstitial(UNIT);
  Frames(2);
  EXPECT_EQ(log, std::vector<std::string>{"display-failed"});
  // A failed show does not count as a show.
  EXPECT_EQ(sdk.ShowCount(AdFormat::Interstitial), 0);
}

TEST_F(AdNetworkTest, ABannerLoadsOnCreationAndCountsAnImpressionWhenShown) {
  Initialize();
  Record(AdFormat::Banner);
  sdk.ShowBanner(UNIT);  // not created: nothing
  EXPECT_FALSE(sdk.IsBannerShowing(UNIT));
  sdk.CreateBanner(UNIT, BannerPosition::BottomCenter);
  // Called before the load has finished. The wish to show is remembered, and the revenue event
  // follows once the banner is loaded.
  sdk.ShowBanner(UNIT);
  Frames(90);
  EXPECT_TRUE(sdk.IsBannerShowing(UNIT));
  EXPECT_EQ(log, (std::vector<std::string>{"loaded", "revenue"}));
  sdk.HideBanner(UNIT);
  EXPECT_FALSE(sdk.IsBannerShowing(UNIT));
  sdk.ShowBanner(UNIT);
  Frames(2);
  EXPECT_EQ(log.back(), "revenue");
}

TEST_F(AdNetworkTest, AnUnfilledBannerLoadsAgainByItself) {
  Initialize();
  Record(AdFormat::Banner);
  // Fixes the result of the first load only; the later one is drawn in the usual way.
  sdk.QueueLoadResults(AdFormat::Banner, {false});
  sdk.Settings().bannerRetrySeconds = 10.0;
  sdk.CreateBanner(UNIT, BannerPosition::BottomCenter);
  Frames(90);
  EXPECT_EQ(log, std::vector<std::string>{"load-failed"});
  // With the 90 frames before, that makes 11.5 seconds: enough for the 10 second wait and the load
  // after it, with no further call from the test.
  Frames(600);
  EXPECT_EQ(log, (std::vector<std::string>{"load-failed", "loaded"}));
}

TEST_F(AdNetworkTest, ResetDropsPendingCallbacksAndSubscribers) {
  int raised = 0;
  auto c = sdk.OnSdkInitialized().Subscribe([&] { ++raised; });
  sdk.InitializeSdk();
  // Initialisation is still pending here, so its callback must be dropped. The subscriber goes
  // too, even though its connection is still held.
  sdk.Reset();
  Frames(120);
  EXPECT_EQ(raised, 0);
  EXPECT_FALSE(sdk.IsInitialized());
  EXPECT_EQ(sdk.OnSdkInitialized().SubscriberCount(), 0);
}

TEST(SdkEventTest, AHandlerMayDropItsOwnAndOthersSubscriptions) {
  SdkEvent<int> event;
  std::vector<int> calls;
  // Declared before subscribing because the first handler refers to both, and they get their
  // values only afterwards.
  SdkEvent<int>::Connection a, b;
  a = event.Subscribe([&](int v) {
    calls.push_back(v);
    // The handler removes itself while the event is still calling it, then removes one that is
    // next in line. That one must be skipped within the same Invoke, or -1 would appear in the
    // list.
    a.Disconnect();
    b.Disconnect();
  });
  b = event.Subscribe([&](int v) { calls.push_back(-v); });
  event.Invoke(1);
  event.Invoke(2);
  EXPECT_EQ(calls, std::vector<int>{1});
  {
    // The connection ends with its block: 3 is recorded as 30, while 4 comes too late and would
    // have been 40.
    auto scoped = event.Subscribe([&](int v) { calls.push_back(v * 10); });
    event.Invoke(3);
  }
  event.Invoke(4);
  EXPECT_EQ(calls, (std::vector<int>{1, 30}));
}
}  // namespace
