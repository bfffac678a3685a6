// The balance runner as built: its command line, and matches that fail are named, not counted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/PlatformTestUtil.h"

namespace {
// The status stays -1 when the runner is missing or its command did not end by a normal exit, so
// it cannot be mistaken for the 0, 1 or 2 the tests expect.
struct Ran {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Ran RunBalance(const std::string& args, const platform_test::TempDir& dir) {
  const std::string binary = std::string(WOBBLE_BINARY_DIR) + "/balance";
  Ran r;
  if (!std::filesystem::exists(binary)) {
    ADD_FAILURE() << "no balance runner at " << binary;
    return r;
  }
  // The arguments go to the shell as they are, so one string can hold several options, and a
  // caller that passes a path has to put its own single quotes around it. The two output streams
  // go to separate files because the tests check which of them a message was written to.
  const std::string command =
      "'" + binary + "' " + args + " > '" + (dir / "out.txt") + "' 2> '" + (dir / "err.txt") + "'";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, so the code has to be unpacked from it
  // first.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(dir / "out.txt");
  r.err = ReadFile(dir / "err.txt");
  return r;
}

TEST(BalanceRunnerTest, BadOptionsAreRefusedAndHelpIsPrinted) {
  platform_test::TempDir dir;
  struct Case {
    std::string args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"--matches 0", 2, "bad option or value: --matches 0"}, {"--jobs two", 2, "bad option or value: --jobs two"},
      {"--seed -1", 2, "bad option or value: --seed -1"},     {"--csv", 2, "--csv needs a value"},
      {"--fast yes", 2, "bad option or value: --fast yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Ran r = RunBalance(c.args, dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: balance"), std::string::npos) << r.err;
    // A refused command line writes to the error stream alone. Each run overwrites both files in
    // the shared folder, so nothing from the case before is read here.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  Ran help = RunBalance("--help", dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: balance"), std::string::npos) << help.out;
}

// Matches whose process fails (here the game refuses a missing asset folder at once) end the run
// with status 1, each named with its log; the table and the CSV hold only the matches played.
TEST(BalanceRunnerTest, FailedMatchesAreNamedAndLeftOutOfTheFigures) {
  platform_test::TempDir dir;
  // The seeds count up from the given one: match 1 plays seed 40 and match 2 plays 40 + 1 = 41.
  Ran r = RunBalance("--matches 2 --jobs 2 --seed 40 --csv '" + (dir / "m.csv") + "' --assets '" + (dir / "none") + "'",
                     dir);
  EXPECT_EQ(r.status, 1);
  for (const char* named : {"match 1 (seed 40) failed", "match 2 (seed 41) failed", "2 of 2 matches failed"})
    EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
  EXPECT_NE(r.err.find("asset folder " + (dir / "none") + ": missing"), std::string::npos) << r.err;
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // table begins with the line.
  EXPECT_EQ(r.out.rfind("0 matches (seeds 40 to 41), 2 at a time\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("BLUE win rate"), std::string::npos) << r.out;
  const std::string csv = ReadFile(dir / "m.csv");
  EXPECT_EQ(csv.rfind("match,seed,", 0), 0u) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1) << "the header only";
}
}  // namespace
