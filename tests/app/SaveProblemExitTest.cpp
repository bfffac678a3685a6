// The game binary played headless where its progress cannot be kept: the run plays its match,
// names the reason and ends with status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/SmallArenaAssets.h"
#include "platform/PlatformTestUtil.h"

namespace {
using platform_test::TempDir;

int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

struct Child {
  FILE* pipe = nullptr;
  int status = -1;
  std::string output;
};

TEST(SaveProblemExitTest, AHeadlessRunWhoseSavesFailEndsWithStatusOneNamingTheReason) {
  TempDir tmp;
  platform_test::WriteFile(tmp / "file", "not a folder");
  const std::string binary = std::string(WOBBLE_BINARY_DIR) + "/wobble";
  struct Case {
    const char* what;
    std::string dataDir;
    // Runs the binary under this shell prefix; the file size limit stands in for a full disk,
    // which no permission bit can make for root.
    std::string prefix;
    int status;
    std::string reason;  // in the last line; empty: none
  };
  const std::vector<Case> cases = {
      {"the data folder is a file", tmp / "file", "exec", 1, "cannot use data directory " + tmp / "file"},
      {"the data folder lies below a file", tmp / "file/below", "exec", 1, "cannot use data directory"},
      {"the disk is full", tmp / "full", "ulimit -f 64 && trap \"\" XFSZ && exec", 1, tmp / "full"},
      {"every save works", tmp / "fine", "exec", 0, ""},
  };
  // The save is what matters here, not the match: a small arena, and all runs at once, each on
  // its own pipe, as they are slow under the sanitizers.
  const std::string assets = SmallArenaAssets(tmp / "assets");
  std::vector<Child> runs(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY WOBBLE_BEACON_URL=http://127.0.0.1:9/client/access sh -c '" + c.prefix +
        " \"$0\" \"$@\"' '" + binary + "' --headless --seed 4 --assets '" + assets + "' --data-dir '" + c.dataDir +
        "' 2>&1";
    runs[i].pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(runs[i].pipe, nullptr) << c.what;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, runs[i].pipe)) > 0) runs[i].output.append(buffer, n);
    const int raw = ::pclose(runs[i].pipe);
    runs[i].status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Child& r = runs[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find("match 1:"), std::string::npos) << "the match is played all the same\n" << r.output;
    const std::string last = "wobble: progress could not be saved: ";
    const size_t at = r.output.rfind(last);
    if (c.reason.empty()) {
      EXPECT_EQ(at, std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("Progress can't be saved"), std::string::npos) << r.output;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_GT(at, r.output.find("match 1:")) << "after the match";
    EXPECT_NE(r.output.find(c.reason, at), std::string::npos) << r.output;
    // The log says it once, when it first happens.
    EXPECT_EQ(CountOf(r.output, "Progress can't be saved"), 1) << r.output;
  }
}
}  // namespace
