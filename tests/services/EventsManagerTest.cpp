#include <stdexcept>

#include "services/EventsManager.h"
#include "services/ServicesTestUtil.h"

namespace {
using services_test::ServicesTest;

class EventsManagerTest : public ServicesTest {
 protected:
  EventsManager* StartEvents() {
    EventsManager* events = GameObject::Create("EventsManager")->AddComponent<EventsManager>();
    EXPECT_TRUE(RunUntil([&] { return events->GetEventTracker()->IsAnalyticsReady(); }, 5.0));
    return events;
  }
  const std::string& LastLine() { return AnalyticsSdk::Instance().RecordedLines().back(); }
};

TEST(EventTrackerTest, TheStageTextPadsToThreeDigitsAndKeepsLongerNumbers) {
  const std::pair<int, const char*> cases[] = {
      {7, "Stage 007"},   {0, "Stage 000"},     {42, "Stage 042"},
      {999, "Stage 999"}, {1234, "Stage 1234"}, {-5, "Stage -005"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(EventTracker::StageText(n, "Stage"), text) << n;
}

TEST_F(EventsManagerTest, StageEventsCarryOneParameterNamedAfterTheStage) {
  EventsManager* events = StartEvents();
  events->TryStage(7, "Stage");
  EXPECT_NE(LastLine().find(R"("event":"Try","params":{"Stage":"Stage 007"})"), std::string::npos) << LastLine();
  events->ClearStage(1234, "Stage");
  EXPECT_NE(LastLine().find(R"("event":"Clear","params":{"Stage":"Stage 1234"})"), std::string::npos) << LastLine();
}

TEST_F(EventsManagerTest, CustomEventsKeepTheirParameterOrderAndMayHaveNone) {
  EventsManager* events = StartEvents();
  events->LogCustomEvent("Best Smash", {{"Game", "Total"}, {"Area", "North"}});
  EXPECT_NE(LastLine().find(R"("event":"Best Smash","params":{"Game":"Total","Area":"North"})"), std::string::npos);
  events->LogCustomEvent("Skin", {});
  EXPECT_NE(LastLine().find(R"("event":"Skin","params":{}})"), std::string::npos) << LastLine();
}

TEST_F(EventsManagerTest, EventsBeforeReadinessVanishAndReadinessOpensTheApp) {
  LogCapture log;
  EventsManager* events = GameObject::Create("EventsManager")->AddComponent<EventsManager>();
  EXPECT_TRUE(events->IsAnalyticsPending());
  events->TryStage(1, "Stage");
  events->LogCustomEvent("Skin", {{"Game", "Total"}});
  EXPECT_TRUE(AnalyticsSdk::Instance().RecordedLines().empty());
  ASSERT_TRUE(RunUntil([&] { return !events->IsAnalyticsPending(); }, 5.0));
  EXPECT_EQ(AnalyticsSdk::Instance().CountEvents(AnalyticsSdk::EVENT_APP_OPEN), 1);
  EXPECT_EQ(AnalyticsSdk::Instance().CountEvents("Try"), 0);
  EXPECT_EQ(AnalyticsSdk::Instance().UserId(), Pulsegate::CustomUserID());
  EXPECT_EQ(log.Count(Log::Level::Error), 0);
}

TEST_F(EventsManagerTest, FailedDependenciesAreReportedAndEventsDropped) {
  AnalyticsSdk::Instance().SetDependencyStatus(DependencyStatus::UnavailableMissing);
  LogCapture log;
  EventsManager* events = GameObject::Create("EventsManager")->AddComponent<EventsManager>();
  Frames(60);
  EXPECT_TRUE(log.Contains("UnavailableMissing", Log::Level::Error));
  events->TryStage(1, "Stage");
  EXPECT_TRUE(AnalyticsSdk::Instance().RecordedLines().empty());
}

TEST_F(EventsManagerTest, EachPaidAdvertImpressionIsOneAdImpressionEvent) {
  StartEvents();
  AdNetwork::Instance().Rewarded().onAdRevenuePaid.Invoke("unit", AdInfo{"unit", "REWARDED", "Net A", 0.5});
  EXPECT_NE(LastLine().find(R"("event":"ad_impression","params":{"ad_platform":"MAX","ad_source":"Net A",)"
                            R"("ad_format":"REWARDED","currency":"USD","value":0.5})"),
            std::string::npos)
      << LastLine();
  AdNetwork::Instance().Interstitial().onAdRevenuePaid.Invoke("u", AdInfo{"u", "INTER", "Net", 0.1});
  AdNetwork::Instance().Banner().onAdRevenuePaid.Invoke("u", AdInfo{"u", "BANNER", "Net", 0.1});
  EXPECT_EQ(AnalyticsSdk::Instance().CountEvents("ad_impression"), 3);
}

TEST_F(EventsManagerTest, TheSocialSdkIsInitialisedThenTheAppActivatedAndAgainOnEachReturn) {
  StartEvents();
  Frames(30);
  EXPECT_TRUE(SocialSdk::Instance().IsInitialized());
  EXPECT_EQ(SocialSdk::Instance().ActivateCount(), 1);
  engine->SetApplicationPaused(true);
  EXPECT_EQ(SocialSdk::Instance().ActivateCount(), 1);
  engine->SetApplicationPaused(false);
  EXPECT_EQ(SocialSdk::Instance().ActivateCount(), 2);
  engine->SetApplicationPaused(false);  // no change, no second activation
  engine->SetApplicationPaused(true);
  engine->SetApplicationPaused(false);
  EXPECT_EQ(SocialSdk::Instance().ActivateCount(), 3);
}

TEST_F(EventsManagerTest, SocialSdkFailuresAreLoggedAndStartUpGoesOn) {
  struct Case {
    bool throws;
    const char* error;
  };
  const Case cases[] = {{true, "platform configuration missing"}, {false, nullptr}};
  for (const auto& c : cases) {
    Restart();
    SocialSdk::Instance().SetInitThrows(c.throws);
    SocialSdk::Instance().SetInitSucceeds(false);
    LogCapture log;
    EventsManager* events = StartEvents();
    Frames(30);
    EXPECT_TRUE(log.Contains("Failed to initialize the social-platform SDK", Log::Level::Warning));
    if (c.error) {
      EXPECT_TRUE(log.Contains(c.error, Log::Level::Error));
    }
    EXPECT_EQ(SocialSdk::Instance().ActivateCount(), 0);
    EXPECT_TRUE(events->GetEventTracker()->IsAnalyticsReady());
  }
}

TEST_F(EventsManagerTest, TheGameAnalyticsSdkIsStartedWhenPresentAndMissedOtherwise) {
  {
    LogCapture log;
    StartEvents();
    EXPECT_TRUE(log.Contains("game-analytics SDK is not integrated", Log::Level::Warning));
  }
  Restart();
  int started = 0;
  OptionalSdks::RegisterGameAnalyticsInitializer([&] { ++started; });
  LogCapture log;
  StartEvents();
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(log.Contains("not integrated", Log::Level::Warning));
}

TEST_F(EventsManagerTest, ASecondCopyDestroysItself) {
  EventsManager* first = StartEvents();
  Ref<GameObject> second = GameObject::Create("Second");
  second->AddComponent<EventsManager>()->TryStage(3, "Stage");
  Frames(1);
  EXPECT_EQ(EventsManager::Instance(), first);
  EXPECT_FALSE(second);
  EXPECT_EQ(AnalyticsSdk::Instance().CountEvents("Try"), 0);
  EXPECT_EQ(AnalyticsSdk::Instance().CountEvents(AnalyticsSdk::EVENT_APP_OPEN), 1);
}
}  // namespace
