/*
 * Checks how the data directory is chosen from the environment and how EnsurePrivateDir treats
 * missing, existing and unusable paths. The directory tests work on real files and folders under a
 * temporary root and read the modes or contents back afterwards. A LogCapture has to be opened
 * before the call whose warning it counts.
 */
#include <gtest/gtest.h>

#include "platform/PlatformTestUtil.h"
#include "platform/storage/DataDir.h"

using platform_test::LogCapture;
using platform_test::ModeOf;
using platform_test::ScopedEnv;
using platform_test::TempDir;

namespace {

TEST(DataDirTest, DefaultFollowsXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string expected;
  };
  // The XDG directory wins when both are set; with neither there is no default, and the result is
  // empty.
  const std::vector<Case> cases = {
      {"/x/data", "/home/p", "/x/data/wobble-arena"},
      {"", "/home/p", "/home/p/.local/share/wobble-arena"},
      {nullptr, "/home/p", "/home/p/.local/share/wobble-arena"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.xdg ? c.xdg : "<unset>"));
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultDataDir(), c.expected);
  }
}

TEST(DataDirTest, EnsurePrivateDirMakesEveryMissingLevelPrivate) {
  TempDir root;
  // A strict umask could hide a mode that is too wide: 0777 under 077 comes out as 0700. With 0,
  // the bits seen are those the code asked for.
  const mode_t oldMask = ::umask(0);
  const std::string leaf = root / "a/b/c";
  EXPECT_TRUE(EnsurePrivateDir(leaf));
  ::umask(oldMask);
  for (const std::string& level : {root / "a", root / "a/b", leaf}) EXPECT_EQ(ModeOf(level), 0700) << level;

  // Existing directory: accepted as it is.
  ASSERT_EQ(::chmod(leaf.c_str(), 0755), 0);
  EXPECT_TRUE(EnsurePrivateDir(leaf));
  EXPECT_TRUE(EnsurePrivateDir(leaf + "/"));
  EXPECT_EQ(ModeOf(leaf), 0755);
}

TEST(DataDirTest, AnExistingFolderKeepsItsModeAndOneOthersCanWriteToIsNamed) {
  struct Case {
    int mode;
    bool warned;
  };
  // The write bits for group and others decide: 0755 & 022 is 0, 0775 & 022 is 020. The sticky bit
  // in 01777 does not prevent the warning.
  const Case cases[] = {
      {0700, false}, {0750, false}, {0755, false}, {0775, true}, {0722, true}, {0777, true}, {01777, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir root;
    const std::string folder = root / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    LogCapture log;
    EXPECT_TRUE(EnsurePrivateDir(folder));
    EXPECT_EQ(ModeOf(folder), c.mode);
    EXPECT_EQ(log.Count(Log::Level::Warning, {"data directory " + folder + " ", "other users"}), c.warned ? 1 : 0);
  }
}

TEST(DataDirTest, EnsurePrivateDirRefusesWhatIsNotADirectory) {
  TempDir root;
  platform_test::WriteFile(root / "file", "x");
  LogCapture log;
  for (const std::string& path : {root / "file", root / "file/below", std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(EnsurePrivateDir(path));
  }
  EXPECT_EQ(platform_test::ReadFile(root / "file"), "x");
}

}  // namespace
