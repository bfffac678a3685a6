#include <nlohmann/json.hpp>

#include "app/Services.h"
#include "platform/base/Md5.h"
#include "platform/net/HttpClient.h"
#include "platform/scene/MainThread.h"
#include "platform/time/WallClock.h"
#include "services/Accessor.h"
#include "services/Identifier.h"
#include "services/Pulsegate.h"
#include "services/Referrer.h"
#include "services/ServicesTestUtil.h"

namespace {
using services_test::BeaconServer;
using services_test::NOON;
using services_test::ScopedEnv;
using services_test::ServicesTest;

constexpr int64_t DAY = 24 * 3600;

class PulsegateTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    Pulsegate::SetHttpClient(&http);
    WallClock::SetFake(1000.0);
  }
  void TearDown() override {
    ServicesTest::TearDown();
    http.Shutdown();
    WallClock::SetFake(std::nullopt);
  }
  // Lets the beacon's POST under way get its answer (the wall clock stands still meanwhile).
  void Settle() {
    Accessor* accessor = Pulsegate::GetAccessor();
    EXPECT_TRUE(platform_test::DrainUntil([&] { return accessor->GetState() != Accessor::State::Posting; }));
  }
  // Starts the beacon against server and runs frames of 1/60 s on the frame clock and the
  // machine's clock alike until it is done, letting each POST complete before time moves on.
  // Returns the machine's time of every POST.
  std::vector<double> RunBeacon(BeaconServer& server, double maxSeconds = 60.0) {
    ScopedEnv url(Accessor::URL_ENV, server.Url().c_str());
    std::vector<double> times;
    Pulsegate::Initialize();
    Accessor* accessor = Pulsegate::GetAccessor();
    auto settle = [&] {
      if (accessor->PostCount() == static_cast<int>(times.size())) return;
      times.push_back(WallClock::NowSeconds());
      Settle();
    };
    settle();
    for (int i = 0; i < maxSeconds * 60 && !Pulsegate::IsIdle(); ++i) {
      WallClock::AdvanceFake(1.0 / 60.0);
      Frames(1);
      settle();
    }
    EXPECT_TRUE(Pulsegate::IsIdle());
    return times;
  }
  // The next start of the game in the same installation.
  void NextStart() {
    Restart();
    Pulsegate::SetHttpClient(&http);
  }
  static nlohmann::ordered_json Body(const std::string& text) { return nlohmann::ordered_json::parse(text); }

  HttpClient http;
};

TEST_F(PulsegateTest, TheBodyHasItsKeysInOrderAndAFirstStartIsAnInstall) {
  BeaconServer server;
  RunBeacon(server);
  ASSERT_EQ(server.Count(), 1);
  const auto body = Body(server.Bodies()[0]);
  std::vector<std::string> keys;
  for (auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cc", "platform", "packageName", "cuid", "idfv", "idfa", "accessType"}));
  for (auto& [k, v] : body.items()) EXPECT_TRUE(v.is_string()) << k;
  EXPECT_EQ(body["cc"], "AT");
  EXPECT_EQ(body["platform"], "unknown");
  EXPECT_EQ(body["packageName"], AppInfo::ApplicationIdentifier());
  EXPECT_EQ(body["cuid"], Pulsegate::CustomUserID());
  EXPECT_EQ(body["idfv"], AppInfo::DeviceUniqueIdentifier());
  EXPECT_EQ(body["idfa"], "");
  EXPECT_EQ(body["accessType"], "install");
  EXPECT_EQ(server.ContentTypes()[0], "application/json");
  EXPECT_EQ(store->GetString(Accessor::PREF_LAST_ACCESS_DATE), "03/05/2024");
  EXPECT_TRUE(Pulsegate::GetAccessor()->BodyBuffer().empty());
}

TEST_F(PulsegateTest, WithTheDailyRuleTheSameUtcDayPostsNothingMoreAndTheNextDayIsAnAccess) {
  ScopedEnv once(Accessor::ONCE_A_DAY_ENV, "1");
  BeaconServer server;
  RunBeacon(server);
  ASSERT_EQ(server.Count(), 1);
  struct Start {
    int64_t at;
    int posts;
    const char* type;
  };
  const Start starts[] = {
      {NOON + 11 * 3600, 1, nullptr},   // 23:00 the same UTC day
      {NOON + 12 * 3600, 2, "access"},  // 00:00 the next day
      {NOON + 12 * 3600 + 60, 2, nullptr},
  };
  for (const auto& s : starts) {
    Clock::SetFake(s.at);
    NextStart();
    LogCapture log;
    RunBeacon(server);
    EXPECT_EQ(server.Count(), s.posts) << Clock::FormatCompactUtc(s.at);
    if (s.type) {
      EXPECT_EQ(Body(server.Bodies().back())["accessType"], s.type);
    } else {
      EXPECT_TRUE(log.Contains("[PULSEGATE] Did Access Today? True", Log::Level::Info));
    }
  }
}

TEST_F(PulsegateTest, AStoredDateFromYesterdayGivesAnAccess) {
  store->SetString(Accessor::PREF_LAST_ACCESS_DATE, Clock::FormatShortDate(NOON - DAY));
  BeaconServer server;
  RunBeacon(server);
  ASSERT_EQ(server.Count(), 1);
  EXPECT_EQ(Body(server.Bodies()[0])["accessType"], "access");
}

TEST_F(PulsegateTest, ThreeFailuresThenASuccessGiveFourPostsThreeSixAndNineSecondsApart) {
  BeaconServer server({500, 503, 404});
  LogCapture log;
  const auto times = RunBeacon(server);
  ASSERT_EQ(server.Count(), 4);
  ASSERT_EQ(times.size(), 4u);
  const double expected[] = {3.0, 6.0, 9.0};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(times[i + 1] - times[i], expected[i], 1.5 / 60) << i;
  EXPECT_EQ(Pulsegate::GetAccessor()->RetryCount(), 3);
  EXPECT_TRUE(log.Contains("[PULSEGATE] ERROR: 500", Log::Level::Warning));
  EXPECT_TRUE(log.Contains("[PULSEGATE] SUCCESSFUL: 200", Log::Level::Info));
  const auto bodies = server.Bodies();
  for (const auto& b : bodies) EXPECT_EQ(b, bodies[0]);  // the same body each time
  EXPECT_EQ(store->GetString(Accessor::PREF_LAST_ACCESS_DATE), Clock::UtcShortDate());
}

TEST_F(PulsegateTest, FourFailuresGiveNoFifthPostAndTheNextStartTriesAgain) {
  BeaconServer server({500, 500, 500, 500});
  RunBeacon(server);
  Seconds(30.0);
  EXPECT_EQ(server.Count(), 4);
  EXPECT_FALSE(store->HasKey(Accessor::PREF_LAST_ACCESS_DATE));
  NextStart();
  RunBeacon(server);
  EXPECT_EQ(server.Count(), 5);
  EXPECT_EQ(Body(server.Bodies().back())["accessType"], "install");
}

TEST_F(PulsegateTest, ARedirectIsAFailureRetriedAsOneAndItsTargetGetsNothing) {
  BeaconServer elsewhere;
  BeaconServer server({307, 302});
  server.RedirectTo(elsewhere.Url());
  LogCapture log;
  RunBeacon(server);
  EXPECT_EQ(elsewhere.Count(), 0) << "the body carries the device's identifiers";
  EXPECT_EQ(server.Count(), 3);
  EXPECT_EQ(Pulsegate::GetAccessor()->RetryCount(), 2);
  EXPECT_TRUE(log.Contains("[PULSEGATE] ERROR: 307", Log::Level::Warning));
  EXPECT_TRUE(log.Contains("[PULSEGATE] ERROR: 302", Log::Level::Warning));
  EXPECT_EQ(store->GetString(Accessor::PREF_LAST_ACCESS_DATE), Clock::UtcShortDate());
}

TEST_F(PulsegateTest, AnUnreachableEndpointIsRetriedAndOnlyLogged) {
  int port = -1;
  {
    BeaconServer closed;  // a port that was free a moment ago and now refuses
    port = closed.Port();
  }
  ScopedEnv url(Accessor::URL_ENV, ("http://127.0.0.1:" + std::to_string(port) + "/client/access").c_str());
  LogCapture log;
  Pulsegate::Initialize();
  Accessor* accessor = Pulsegate::GetAccessor();
  for (int i = 0; i < 40 * 60 && !Pulsegate::IsIdle(); ++i) {
    WallClock::AdvanceFake(1.0 / 60.0);
    Frames(1);
    platform_test::DrainUntil([&] { return accessor->GetState() != Accessor::State::Posting; });
  }
  EXPECT_TRUE(Pulsegate::IsIdle());
  EXPECT_EQ(accessor->PostCount(), 4);
  EXPECT_TRUE(log.Contains("[PULSEGATE] ERROR: 0", Log::Level::Warning));
  EXPECT_EQ(log.Count(Log::Level::Error), 0);
}

TEST_F(PulsegateTest, InitialiseTwiceKeepsTheFirstAndLogsIt) {
  BeaconServer server;
  RunBeacon(server);
  Accessor* first = Pulsegate::GetAccessor();
  LogCapture log;
  Pulsegate::Initialize();
  EXPECT_TRUE(log.Contains("[PULSEGATE] Already initialized", Log::Level::Info));
  EXPECT_EQ(Pulsegate::GetAccessor(), first);
  EXPECT_EQ(server.Count(), 1);
}

TEST_F(PulsegateTest, TheCustomUserIdInitialisesFirstAndStaysTheSame) {
  BeaconServer server;
  ScopedEnv url(Accessor::URL_ENV, server.Url().c_str());
  ASSERT_FALSE(Pulsegate::IsInitialized());
  const std::string id = Pulsegate::CustomUserID();
  EXPECT_TRUE(Pulsegate::IsInitialized());
  EXPECT_EQ(id, Md5Hex(AppInfo::DeviceUniqueIdentifier() + std::to_string(NOON)));
  EXPECT_EQ(id.size(), 32u);
  Clock::AdvanceFake(100);
  EXPECT_EQ(Pulsegate::CustomUserID(), id);
  EXPECT_EQ(store->GetString(Identifier::PREF_IDCU), id);
  NextStart();
  EXPECT_EQ(Pulsegate::CustomUserID(), id);
}

TEST_F(PulsegateTest, TheIdentifierAndReferrerAreReadyAtOnceOnTheDesktop) {
  BeaconServer server;
  RunBeacon(server);
  Identifier* identifier = Pulsegate::GetIdentifier();
  EXPECT_TRUE(identifier->IsIdentifierReady());
  EXPECT_TRUE(identifier->ForAdvertising().empty());
  EXPECT_FALSE(identifier->TrackingEnabled());
  EXPECT_EQ(store->GetInt(Identifier::PREF_TRACKING_ENABLED, -1), 0);
  EXPECT_TRUE(Pulsegate::GetReferrer()->IsReferrerReady());
  EXPECT_EQ(Pulsegate::GetReferrer()->GetReferrer(), "PREF_REFERRER");
}

TEST_F(PulsegateTest, HashMd5IsLowercaseHexOfTheUtf8Bytes) {
  EXPECT_EQ(Identifier::HashMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Identifier::HashMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Identifier::HashMd5("\xc3\xa9"), Md5Hex("\xc3\xa9"));
}

TEST_F(PulsegateTest, ADesktopPostsOnEveryStartAsAnAccessUnlessToldToKeepTheDailyRule) {
  BeaconServer server;
  RunBeacon(server);
  struct Start {
    const char* onceADay;
    int posts;
    const char* storedBeforePosting;  // nullptr: nothing is posted
  };
  const Start starts[] = {
      {nullptr, 2, "TEST"},
      {"0", 3, "TEST"},
      {"1", 3, nullptr},
      {nullptr, 4, "TEST"},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.onceADay ? s.onceADay : "unset");
    NextStart();
    ScopedEnv once(Accessor::ONCE_A_DAY_ENV, s.onceADay);
    ScopedEnv url(Accessor::URL_ENV, server.Url().c_str());
    Pulsegate::Initialize();
    if (s.storedBeforePosting) {
      EXPECT_EQ(store->GetString(Accessor::PREF_LAST_ACCESS_DATE), s.storedBeforePosting);
    }
    RunBeacon(server);
    ASSERT_EQ(server.Count(), s.posts);
    EXPECT_EQ(Body(server.Bodies().back())["accessType"], server.Count() == 1 ? "install" : "access");
    EXPECT_EQ(store->GetString(Accessor::PREF_LAST_ACCESS_DATE), Clock::UtcShortDate());
  }
}

TEST_F(PulsegateTest, AFirstDesktopStartIsStillAnInstall) {
  BeaconServer server;
  RunBeacon(server);
  ASSERT_EQ(server.Count(), 1);
  EXPECT_EQ(Body(server.Bodies()[0])["accessType"], "install");
}

TEST_F(PulsegateTest, TheRetryWaitsFollowTheMachinesClockNotTheFrameClock) {
  BeaconServer server({500, 500});
  ScopedEnv url(Accessor::URL_ENV, server.Url().c_str());
  Pulsegate::Initialize();
  Accessor* accessor = Pulsegate::GetAccessor();
  Settle();
  ASSERT_EQ(accessor->GetState(), Accessor::State::WaitingToRetry);
  // A headless run: frames pass far faster than the machine's clock.
  Seconds(20.0);
  EXPECT_EQ(accessor->PostCount(), 1);
  struct Step {
    double wallSeconds;
    int posts;
  };
  const Step steps[] = {{2.9, 1}, {0.2, 2}, {5.8, 2}, {0.3, 3}};
  for (const Step& step : steps) {
    WallClock::AdvanceFake(step.wallSeconds);
    Frames(1);
    EXPECT_EQ(accessor->PostCount(), step.posts) << "after " << step.wallSeconds << " s more";
    Settle();
  }
  EXPECT_EQ(accessor->GetState(), Accessor::State::Done);
  EXPECT_EQ(server.Count(), 3);
}

TEST_F(PulsegateTest, ARunThatEndsDuringARetryWaitLeavesTheRetriesUnsent) {
  BeaconServer server({500});
  ScopedEnv url(Accessor::URL_ENV, server.Url().c_str());
  Pulsegate::Initialize();
  EXPECT_FALSE(PublisherServicesIdle()) << "a POST under way holds the exit";
  Settle();
  ASSERT_EQ(Pulsegate::GetAccessor()->GetState(), Accessor::State::WaitingToRetry);
  EXPECT_TRUE(PublisherServicesIdle()) << "a retry waiting for its time does not";
  Pulsegate::Shutdown();
  for (int i = 0; i < 30; ++i) {
    WallClock::AdvanceFake(1.0);
    Frames(1);
  }
  EXPECT_EQ(server.Count(), 1);
}

TEST(AccessorUrlTest, OnlyHttpsOrLoopbackHttpMayCarryTheBeacon) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://beacon.example.org/client/access", true},
      {"HTTPS://beacon.example.org:8443/client/access", true},
      {"http://127.0.0.1:8888/client/access", true},
      {"http://localhost:1234/client/access", true},
      {"http://[::1]:99/client/access", true},
      {"http://beacon.example.org/client/access", false},
      {"http://127.0.0.1.example.org/client/access", false},
      {"http://user@evil.example.org/client/access", false},
      {"ftp://127.0.0.1/client/access", false},
      {"https:// spaced.example.org/", false},
      {"no scheme", false},
      {"https://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Accessor::IsAcceptableUrl(c.url), c.ok) << c.url;
}

TEST(AccessorUrlTest, TheEndpointDependsOnThePlatformAndAValidOverride) {
  LogCapture log;
  struct Case {
    const char* platform;
    const char* host;
    const char* override;
    const char* url;
  };
  const Case cases[] = {
      {"unknown", "", nullptr, "http://127.0.0.1:8888/client/access"},
      {"unknown", "prod.example.org", nullptr, "http://127.0.0.1:8888/client/access"},
      {"android", "prod.example.org", nullptr, "https://prod.example.org/client/access"},
      {"ios", "prod.example.org:8443", nullptr, "https://prod.example.org:8443/client/access"},
      {"android", "", nullptr, ""},
      {"unknown", "", "http://127.0.0.1:5555/client/access", "http://127.0.0.1:5555/client/access"},
      {"unknown", "", "http://public.example.org/client/access", "http://127.0.0.1:8888/client/access"},
  };
  for (const auto& c : cases) EXPECT_EQ(Accessor::ResolveUrl(c.platform, c.host, c.override), c.url) << c.platform;
  EXPECT_TRUE(log.Contains("Ignoring WOBBLE_BEACON_URL", Log::Level::Warning));
}

TEST(AccessorUrlTest, TheLoggedUrlLeavesOutCredentialsAndQueries) {
  EXPECT_EQ(Accessor::RedactUrl("https://user:secret@host.example.org:8443/client/access?token=abc#x"),
            "https://host.example.org:8443/client/access");
}
}  // namespace
