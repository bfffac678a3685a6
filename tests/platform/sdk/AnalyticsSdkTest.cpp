/*
 * Checks the SDK's event log, in memory and on disk, and its delayed dependency check. The tests
 * share one process-wide SDK instance, so the fixture resets it around a test, freezes the clock
 * and points it at a temporary directory. Events go in through LogEvent and are read back through
 * FileLines, RecordedLines and CountEvents.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/EngineFixture.h"
#include "platform/PlatformTestUtil.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/time/Clock.h"

namespace {
using platform_test::ModeOf;
using platform_test::ReadFile;
using platform_test::TempDir;

class AnalyticsSdkTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    sdk.Reset();
    Clock::SetFake(1700000000);
    sdk.SetDataDirectory(dir.Path());
  }
  void TearDown() override {
    // dir is destroyed after TearDown, so the shared SDK is reset while its directory still
    // exists.
    sdk.Reset();
    Clock::SetFake(std::nullopt);
    EngineTest::TearDown();
  }
  std::vector<std::string> FileLines() {
    std::vector<std::string> out;
    std::string text = ReadFile(sdk.FilePath());
    size_t start = 0;
    // "a\nb\n" gives two lines and leaves start at 4, the text's size. Text after the last newline
    // would be left out of the result and fail the check below.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      out.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "the file ends with a whole line";
    return out;
  }
  AnalyticsSdk& sdk = AnalyticsSdk::Instance();
  TempDir dir;
};

TEST_F(AnalyticsSdkTest, EventsAreAppendedAsJsonLinesWithTextAndNumberParametersInOrder) {
  sdk.LogEvent(AnalyticsSdk::EVENT_APP_OPEN);
  sdk.LogEvent("ad_impression", {{"ad_source", std::string("Net")}, {"value", 0.25}, {"count", int64_t{3}}});
  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"time":1700000000,"event":"app_open","params":{}})");
  EXPECT_EQ(lines[1],
            R"({"time":1700000000,"event":"ad_impression","params":{"ad_source":"Net","value":0.25,"count":3}})");
  EXPECT_EQ(sdk.RecordedLines(), lines);
  EXPECT_EQ(ModeOf(sdk.FilePath()), 0600);
  EXPECT_EQ(std::string(AnalyticsSdk::EVENT_APP_OPEN), "app_open");
}

TEST_F(AnalyticsSdkTest, AnExistingLogIsMadePrivateAndOddTextIsWrittenSafely) {
  platform_test::WriteFile(sdk.FilePath(), "");
  ::chmod(sdk.FilePath().c_str(), 0644);
  // \xff is never valid UTF-8, and a raw newline would split the event over two lines, so neither
  // may reach the file as it is.
  sdk.LogEvent("Try", {{"Stage", std::string("bad \xff byte, \"quote\"\n")}});
  EXPECT_EQ(ModeOf(sdk.FilePath()), 0600);
  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(nlohmann::json::accept(lines[0])) << lines[0];
}

TEST_F(AnalyticsSdkTest, ASymlinkInPlaceOfTheLogIsRefused) {
  TempDir other;
  const std::string target = other / "elsewhere";
  platform_test::WriteFile(target, "");
  ASSERT_EQ(::symlink(target.c_str(), sdk.FilePath().c_str()), 0);
  LogCapture log;
  sdk.LogEvent("Clear");
  EXPECT_EQ(ReadFile(target), "");
  EXPECT_EQ(log.Count(Log::Level::Error), 1);
  EXPECT_EQ(sdk.CountEvents("Clear"), 1);  // still recorded in memory
}

TEST_F(AnalyticsSdkTest, WithoutADirectoryEventsStayInMemory) {
  sdk.SetDataDirectory("");
  sdk.LogEvent("Clear");
  EXPECT_EQ(sdk.CountEvents("Clear"), 1);
  EXPECT_EQ(ModeOf(dir / AnalyticsSdk::FILE_NAME), -1);
}

TEST_F(AnalyticsSdkTest, TheDependencyCheckAnswersLaterOnTheMainThread) {
  for (const auto status : {DependencyStatus::Available, DependencyStatus::UnavailableMissing}) {
    sdk.SetDependencyStatus(status);
    sdk.SetCheckLatencySeconds(0.5);
    std::optional<DependencyStatus> answer;
    sdk.CheckAndFixDependenciesAsync([&](DependencyStatus s) { answer = s; });
    EXPECT_FALSE(answer.has_value());
    // At 60 frames a second, 27 frames are 0.45 s and 33 are 0.55 s, on either side of the 0.5 s
    // latency.
    Frames(27);
    EXPECT_FALSE(answer.has_value());
    Frames(6);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, status);
  }
}

TEST_F(AnalyticsSdkTest, TheLogIsRotatedBeforeItGrowsPastItsLimit) {
  platform_test::WriteFile(sdk.FilePath(), std::string(AnalyticsSdk::MAX_FILE_BYTES - 10, 'x'));
  // This event takes 47 characters and a newline, 48 bytes where 10 remain, so the old bytes must
  // move to ".1" first.
  sdk.LogEvent("Clear");
  EXPECT_EQ(static_cast<int64_t>(ReadFile(sdk.FilePath() + ".1").size()), AnalyticsSdk::MAX_FILE_BYTES - 10);
  EXPECT_EQ(FileLines().size(), 1u);
}
}  // namespace
