/*
 * Checks which links UrlOpener accepts and what becomes of them. IsWebLink judges the text; Open
 * applies the same judgement, then hands the link to the recorder if one is set, and in a headless
 * run without one just logs and returns false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/PlatformTestUtil.h"
#include "platform/device/UrlOpener.h"

namespace {
TEST(UrlOpenerTest, OnlyWebLinksAreHandedOnAndAHeadlessRunOpensNothing) {
  struct Case {
    const char* url;
    bool web;
  };
  // The scheme may be in any case, but a host must follow it, and blanks or control characters
  // anywhere refuse the link.
  const std::vector<Case> cases = {
      {"https://tidewell.example/a?b=c#d", true},
      {"http://127.0.0.1:8080/", true},
      {"HtTpS://x.example", true},
      {"", false},
      {"tidewell.example", false},
      {"ftp://x.example/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mailto:a@b.example", false},
      {"https://", false},
      {"https:///x", false},
      {"https://?q", false},
      {"https://x.example/a b", false},
      {"https://x.example/\t", false},
      {"https://x.example/\x7f", false},
      {" https://x.example/", false},
      {"httpsx://x.example", false},
  };
  std::vector<std::string> opened;
  UrlOpener::SetRecorder([&](const std::string& url) { opened.push_back(url); });
  std::vector<std::string> expected;
  {
    platform_test::LogCapture log;
    for (const Case& c : cases) {
      EXPECT_EQ(UrlOpener::IsWebLink(c.url), c.web) << c.url;
      EXPECT_EQ(UrlOpener::Open(c.url), c.web) << c.url;
      if (c.web) expected.push_back(c.url);
    }
    // Three of the 17 links are accepted, so 14 warnings are due: Open warns once, IsWebLink stays
    // silent.
    EXPECT_EQ(log.Count(Log::Level::Warning, {"only http and https links are opened"}),
              static_cast<int>(cases.size() - expected.size()));
  }
  EXPECT_EQ(opened, expected);
  UrlOpener::SetRecorder(nullptr);
  // Without a recorder a headless run leaves the system's browser alone.
  Engine engine;
  platform_test::LogCapture log;
  EXPECT_FALSE(UrlOpener::Open("https://tidewell.example/"));
  EXPECT_EQ(log.Count(Log::Level::Info, {"headless"}), 1);
}
}  // namespace
