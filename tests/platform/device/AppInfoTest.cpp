/*
 * Checks what AppInfo reports about the device and the application: region, a lasting device id,
 * network reachability and a few fixed desktop answers. Parsing is tested on plain strings passed
 * in, and the live calls on environment variables, save stores and overrides set for the purpose.
 * Those overrides, the shared store and the application identifier are process-wide, so a test
 * that changes one puts it back for the tests after it.
 */
#include <gtest/gtest.h>

#include "platform/PlatformTestUtil.h"
#include "platform/device/AppInfo.h"
#include "platform/scene/MainThread.h"
#include "platform/storage/SaveStore.h"

using platform_test::LogCapture;
using platform_test::ScopedEnv;
using platform_test::TempDir;

namespace {

// The length is checked as well, because an empty string contains no forbidden character and would
// pass the second test alone.
bool IsLowerHex32(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(AppInfoTest, RegionComesFromTheLocaleTerritory) {
  // The territory is what stands between the underscore and a dot, an at sign or the end. It
  // counts when it is exactly two letters, and is given in upper case: "pt_br.utf8" gives BR,
  // while "419" and "ABC" fall back to US.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"de_AT.UTF-8", "AT"},
      {"en_US", "US"},
      {"en_GB.ISO-8859-1", "GB"},
      {"pt_br.utf8", "BR"},
      {"sr_RS@latin", "RS"},
      {"ca_ES.UTF-8@valencia", "ES"},
      // No territory to read: the default.
      {"C", "US"},
      {"POSIX", "US"},
      {"C.UTF-8", "US"},
      {"", "US"},
      {"de", "US"},
      {"es_419.UTF-8", "US"},
      {"en_", "US"},
      {"xx_ABC", "US"},
  };
  for (const auto& [locale, region] : cases) {
    SCOPED_TRACE(locale);
    EXPECT_EQ(AppInfo::RegionFromLocale(locale), region);
  }
}

TEST(AppInfoTest, RegionPrefersLcAllThenLang) {
  // A null pointer stands for a variable that is not set, an empty string for one set to nothing;
  // LANG is consulted in both cases.
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* region;
  };
  const std::vector<Case> cases = {
      {"de_AT.UTF-8", "fr_FR.UTF-8", "AT"},
      {"", "fr_FR.UTF-8", "FR"},
      {nullptr, "ja_JP.UTF-8", "JP"},
      {"C", "de_DE.UTF-8", "US"},  // LC_ALL overrides even when it names no territory
      {nullptr, nullptr, "US"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "<unset>") + " / " + (c.lang ? c.lang : "<unset>"));
    EXPECT_EQ(AppInfo::RegionFromEnvironment(c.lcAll, c.lang), c.region);
    ScopedEnv lcAll("LC_ALL", c.lcAll);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(AppInfo::RegionCode(), c.region) << "the live answer reads the same variables";
  }
  // Gives the live answer a known value, so that clearing the override below can be told apart
  // from keeping it.
  ScopedEnv lcAll("LC_ALL", "de_AT.UTF-8");
  AppInfo::SetRegionOverride("NZ");
  EXPECT_EQ(AppInfo::RegionCode(), "NZ");
  AppInfo::SetRegionOverride(std::nullopt);
  EXPECT_EQ(AppInfo::RegionCode(), "AT");
}

TEST(AppInfoTest, DeviceIdIsMadeOnceAndSurvivesRestarts) {
  TempDir dir;
  TempDir otherDir;
  std::string id;
  {
    // This store goes out of scope before the directory is opened again, so the second store has
    // to read the id from disk.
    SaveStore store;
    ASSERT_TRUE(store.Open(dir.Path()).Ok());
    id = AppInfo::DeviceUniqueIdentifier(store);
    EXPECT_TRUE(IsLowerHex32(id)) << id;
    EXPECT_EQ(store.GetString(AppInfo::kDeviceIdKey), id);
    EXPECT_EQ(AppInfo::DeviceUniqueIdentifier(store), id);
  }
  {
    auto store = std::make_shared<SaveStore>();
    // Asks for the exact status, since Ok() is also what the first open of an empty directory
    // satisfies. It comes before the shared store is swapped, so a failure that leaves the test
    // here has nothing to restore.
    ASSERT_EQ(store->Open(dir.Path()).status, SaveOpenStatus::Opened);
    const auto previous = SaveStore::Shared();
    SaveStore::SetShared(store);
    // A non-fatal check, so that the previous store is put back even when it fails.
    EXPECT_EQ(AppInfo::DeviceUniqueIdentifier(), id) << "the shared store keeps the same id";
    SaveStore::SetShared(previous);
  }
  SaveStore other;
  ASSERT_TRUE(other.Open(otherDir.Path()).Ok());
  // A separate directory stands for another installation. It also shows that the id is taken from
  // the store passed in and not from a value remembered for the process.
  const std::string otherId = AppInfo::DeviceUniqueIdentifier(other);
  EXPECT_TRUE(IsLowerHex32(otherId));
  EXPECT_NE(otherId, id) << "another installation gets its own id";
}

TEST(AppInfoTest, MalformedStoredDeviceIdIsReplaced) {
  TempDir dir;
  SaveStore store;
  ASSERT_TRUE(store.Open(dir.Path()).Ok());
  LogCapture log;
  // One value of the wrong length, one of the right length with no hex digits, and one of hex
  // digits in upper case.
  for (const std::string& bad : {std::string("short"), std::string(32, 'Z'), std::string(32, 'A')}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(store.SetString(AppInfo::kDeviceIdKey, bad));
    const std::string id = AppInfo::DeviceUniqueIdentifier(store);
    EXPECT_TRUE(IsLowerHex32(id));
    // The replacement must also be written back, or the next start would find the bad value again.
    EXPECT_EQ(store.GetString(AppInfo::kDeviceIdKey), id);
  }
}

TEST(AppInfoTest, WithoutAStoreTheIdIsStableForTheProcess) {
  LogCapture log;
  const auto previous = SaveStore::Shared();
  SaveStore::SetShared(nullptr);
  const std::string id = AppInfo::DeviceUniqueIdentifier();
  EXPECT_TRUE(IsLowerHex32(id));
  EXPECT_EQ(AppInfo::DeviceUniqueIdentifier(), id);
  SaveStore closed;
  // A store that was never opened can keep nothing, so it is treated like having none and gets the
  // same process-wide id.
  EXPECT_EQ(AppInfo::DeviceUniqueIdentifier(closed), id);
  SaveStore::SetShared(previous);
}

TEST(AppInfoTest, DefaultRouteNeedsAnActiveRouteOnAUsableInterface) {
  // The layout of Linux's /proc/net/route: a heading line, then one route to a line with tabs
  // between the columns.
  const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  // Passed in so that the answer does not hang on the interfaces of the machine running the test.
  auto usable = [](const std::string& iface) { return iface == "eth0" || iface == "wlan0"; };
  struct Case {
    const char* what;
    std::string routes;
    bool expected;
  };
  // A default route has zeros for both destination and mask. The flags tell whether it is up: 0003
  // counts, 0002 does not. A line cut off before its flags is passed over.
  const std::vector<Case> cases = {
      {"default via eth0", "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", true},
      {"only a subnet route", "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", false},
      {"default route down", "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", false},
      {"default via an unusable interface", "docker9\t00000000\t010011AC\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", false},
      {"second line has it",
       "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
       "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
       true},
      {"no routes", "", false},
      {"truncated line", "eth0\t00000000\t0102A8C0\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AppInfo::HasDefaultRoute(header + c.routes, usable), c.expected);
  }
}

TEST(AppInfoTest, ReachabilityOverrideWins) {
  for (bool pinned : {true, false}) {
    AppInfo::SetReachabilityOverride(pinned);
    EXPECT_EQ(AppInfo::IsInternetReachable(), pinned);
  }
  AppInfo::SetReachabilityOverride(std::nullopt);
  (void)AppInfo::IsInternetReachable();  // the OS answer depends on the machine; it must just not fail
}

TEST(AppInfoTest, DesktopFacts) {
  EXPECT_EQ(AppInfo::PlatformKind(), "unknown");
  EXPECT_EQ(AppInfo::ApplicationIdentifier(), "com.wobblearena.game");
  AppInfo::SetApplicationIdentifier("com.example.other");
  EXPECT_EQ(AppInfo::ApplicationIdentifier(), "com.example.other");
  // Put back for later tests in the same process.
  AppInfo::SetApplicationIdentifier("com.wobblearena.game");

  EXPECT_FALSE(AppInfo::IsAdvertisingIdentifierSupported());
  int calls = 0;
  EXPECT_FALSE(AppInfo::RequestAdvertisingIdentifier([&](const std::string&, bool, const std::string&) { ++calls; }));
  // Runs whatever may have been queued for the main thread, so a late callback would be counted
  // too.
  for (int i = 0; i < 3; ++i) MainThread::Drain();
  EXPECT_EQ(calls, 0) << "unsupported means no callback at all";
}

}  // namespace
