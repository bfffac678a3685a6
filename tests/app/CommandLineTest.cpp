/*
 * Checks the option parser inside the test process and then the built binary, run as a process of
 * its own. AllOptions is the table that ties parser and usage text together: each entry is parsed,
 * checked and looked up in the usage, and the number of options listed there must equal the
 * table's size. A new option therefore needs an entry here. The tables of bad input mostly ask
 * that the message names the option at fault, not for its full wording. The runs of the binary pin
 * down the exit status and that a refused start writes nothing.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "common/RunWobble.h"

namespace {

using Args = std::vector<std::string>;

// Every option of the binary, with one good use and what it must set.
struct OptionCase {
  // The option as it is written, used to name the case and to find it in the usage text.
  const char* key;
  // One word for a switch, two for an option with a value. The usage test goes by this size to
  // decide whether to try the inline form.
  Args args;
  std::function<bool(const Options&)> check;
};

// The table is built on the first call and then shared, so callers hold a reference that stays
// valid for the whole run.
const std::vector<OptionCase>& AllOptions() {
  static const std::vector<OptionCase> cases = {
      {"--headless", {"--headless"}, [](const Options& o) { return o.headless; }},
      {"--seed", {"--seed", "42"}, [](const Options& o) { return o.seed == 42u; }},
      {"--data-dir", {"--data-dir", "/tmp/d"}, [](const Options& o) { return o.dataDir == "/tmp/d"; }},
      {"--assets", {"--assets", "/tmp/a"}, [](const Options& o) { return o.assets == "/tmp/a"; }},
      {"--dump-arena", {"--dump-arena", "arena.json"}, [](const Options& o) { return o.dumpArena == "arena.json"; }},
      {"--autoplay", {"--autoplay"}, [](const Options& o) { return o.autoplay; }},
      {"--matches", {"--matches", "3"}, [](const Options& o) { return o.matches == 3; }},
      {"--report", {"--report", "out.json"}, [](const Options& o) { return o.report == "out.json"; }},
      {"--window",
       {"--window", "540x1170"},
       [](const Options& o) { return o.windowWidth == 540 && o.windowHeight == 1170; }},
      {"--no-vsync", {"--no-vsync"}, [](const Options& o) { return !o.vsync; }},
      {"--screenshot", {"--screenshot", "shot.png"}, [](const Options& o) { return o.screenshot == "shot.png"; }},
      {"--at", {"--at", "12.5"}, [](const Options& o) { return o.at == 12.5; }},
      {"--size", {"--size", "270x585"}, [](const Options& o) { return o.shotWidth == 270 && o.shotHeight == 585; }},
      {"--script", {"--script", "s.json"}, [](const Options& o) { return o.script == "s.json"; }},
      {"--scene", {"--scene", "Lobby"}, [](const Options& o) { return o.scene == "Lobby"; }},
      {"--offline", {"--offline"}, [](const Options& o) { return o.offline; }},
      {"--help", {"--help"}, [](const Options& o) { return o.help; }},
  };
  return cases;
}

TEST(CommandLineTest, NoArgumentsGiveTheDefaults) {
  Options o;
  ParseResult r = ParseCommandLine({}, o);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(o.headless);
  // An absent seed can be told apart from --seed 0, because the field is empty and not zero.
  EXPECT_FALSE(o.seed.has_value());
  EXPECT_TRUE(o.dataDir.empty());
  EXPECT_TRUE(o.assets.empty());
  EXPECT_EQ(o.matches, 1);
  EXPECT_FALSE(o.help);
  // A portrait window like the phones', with vertical sync.
  EXPECT_EQ(o.windowWidth, 480);
  EXPECT_EQ(o.windowHeight, 1040);
  EXPECT_TRUE(o.vsync);
  EXPECT_TRUE(o.screenshot.empty());
  EXPECT_TRUE(o.scene.empty()) << "the start-up scene";
  EXPECT_FALSE(o.offline);
}

TEST(CommandLineTest, EveryOptionIsParsedAndListedInTheUsage) {
  const std::string usage = UsageText("wobble");
  EXPECT_EQ(usage.rfind("Usage: wobble", 0), 0u);
  for (const OptionCase& c : AllOptions()) {
    SCOPED_TRACE(c.key);
    Options o;
    ParseResult r = ParseCommandLine(c.args, o);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(c.check(o));
    // The two spaces in front look for an indented entry of the list. For an option with a value,
    // the space behind keeps a longer option with the same beginning from matching.
    EXPECT_NE(usage.find(std::string("  ") + c.key + (c.args.size() > 1 ? " " : "")), std::string::npos);
    // The inline form works for options with a value.
    if (c.args.size() == 2) {
      // A fresh set of options, since values left from the two-word form would let the check pass
      // even if the inline form set nothing.
      Options inl;
      EXPECT_TRUE(ParseCommandLine({c.args[0] + "=" + c.args[1]}, inl).ok);
      EXPECT_TRUE(c.check(inl));
    }
  }
  // And the usage has no option the table does not know.
  size_t listed = 0;
  // Counts the lines that start with two spaces and two dashes. Each search starts one past the
  // last hit, or it would find the same line forever.
  for (size_t at = usage.find("\n  --"); at != std::string::npos; at = usage.find("\n  --", at + 1)) ++listed;
  EXPECT_EQ(listed, AllOptions().size());
}

TEST(CommandLineTest, OptionsCombine) {
  Options o;
  // Both ways of giving a value are mixed on purpose, with switches between them, so a value taken
  // from the wrong word would show up in another option.
  ParseResult r =
      ParseCommandLine({"--headless", "--seed=7", "--autoplay", "--matches", "12", "--report", "r.json"}, o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_TRUE(o.autoplay);
  EXPECT_EQ(o.matches, 12);
  EXPECT_EQ(o.report, "r.json");
}

// A seed is a run of decimal digits that fits 64 bits. The largest, 18446744073709551615, is 2^64
// - 1, and one more is refused instead of wrapping round to 0. Leading zeros do not make it octal,
// so 007 is 7, while signs, spaces, fractions and hexadecimal are errors.
TEST(CommandLineTest, SeedValues) {
  struct Case {
    const char* value;
    bool ok;
    // Compared only when the value is accepted, so the zeros of the refused cases mean nothing.
    uint64_t seed;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"1", true, 1},
      {"18446744073709551615", true, 18446744073709551615ull},
      {"007", true, 7},
      {"18446744073709551616", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"12abc", false, 0},
      {"1.5", false, 0},
      {"0x10", false, 0},
      {" 5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("seed '") + c.value + "'");
    // Both forms have to agree on every value, including the empty one, which arrives once as an
    // empty word and once as nothing behind the equals sign.
    for (const Args& args : {Args{"--seed", c.value}, Args{std::string("--seed=") + c.value}}) {
      Options o;
      ParseResult r = ParseCommandLine(args, o);
      EXPECT_EQ(r.ok, c.ok) << r.error;
      if (c.ok) {
        EXPECT_EQ(o.seed, c.seed);
      } else {
        EXPECT_NE(r.error.find("--seed"), std::string::npos) << r.error;
      }
    }
  }
}

TEST(CommandLineTest, UnknownOptionsAndBadValuesAreErrors) {
  struct Case {
    Args args;
    // A part of the message that must appear, usually just the option's name.
    const char* mentions;
  };
  // Apart from misspelt options, the table covers missing and empty values, values given to
  // switches, and numbers out of range. A size needs two numbers joined by a small x, and both 8x8
  // and 480x100000 lie outside the accepted limits. The 100001 matches are refused although they
  // are a well-formed number.
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--headless", "--nope=1"}, "--nope"},
      {{"headless"}, "headless"},
      {{"-h"}, "-h"},
      {{"--"}, "--"},
      {{"--HEADLESS"}, "--HEADLESS"},
      {{"--seed"}, "--seed"},
      {{"--data-dir"}, "--data-dir"},
      {{"--data-dir="}, "--data-dir"},
      {{"--assets="}, "--assets"},
      {{"--dump-arena="}, "--dump-arena"},
      {{"--report="}, "--report"},
      {{"--matches", "0"}, "--matches"},
      {{"--matches", "-2"}, "--matches"},
      {{"--matches", "100001"}, "--matches"},
      {{"--matches", "two"}, "--matches"},
      {{"--headless=yes"}, "--headless"},
      {{"--help=1"}, "--help"},
      {{"--autoplay=false"}, "--autoplay"},
      // A value that is the next option is a missing value, not a directory named "--headless".
      {{"--data-dir", "--headless"}, "--data-dir"},
      {{"--report", "--seed", "3"}, "--report"},
      {{"--window", "480"}, "--window"},
      {{"--window", "480x"}, "--window"},
      {{"--window", "x1040"}, "--window"},
      {{"--window", "8x8"}, "--window"},
      {{"--window", "480x100000"}, "--window"},
      {{"--window", "-480x1040"}, "--window"},
      {{"--size", "540X1170"}, "--size"},
      {{"--size", "540x1170x3"}, "--size"},
      {{"--at", "-1"}, "--at"},
      {{"--at", "soon"}, "--at"},
      {{"--at", "5s"}, "--at"},
      {{"--at", "1e9"}, "--at"},
      {{"--screenshot="}, "--screenshot"},
      {{"--no-vsync=1"}, "--no-vsync"},
      // Only the two game scenes; the splash is where the app starts anyway.
      {{"--scene", "Splash"}, "bad value for --scene: 'Splash' (the scenes are Lobby and Game)"},
      {{"--scene", "lobby"}, "--scene"},
      {{"--scene="}, "--scene"},
      {{"--offline=1"}, "--offline"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Options o;
    ParseResult r = ParseCommandLine(c.args, o);
    // What a failed parse leaves in the options is not checked, so callers have no promise about
    // it.
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
  }
}

// --- the binary -----------------------------------------------------------------------------

TEST(CommandLineTest, TheBinaryExitsWithStatusTwoOnAnUnknownOption) {
  RunResult r = RunWobble("--no-such-option");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("unknown option: --no-such-option"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Usage: wobble"), std::string::npos) << r.output;
}

TEST(CommandLineTest, TheBinaryExitsWithStatusTwoOnABadValue) {
  for (const char* bad : {"--seed banana", "--scene Arena"}) {
    SCOPED_TRACE(bad);
    RunResult r = RunWobble(bad);
    EXPECT_EQ(r.status, 2);
    // Only the part before the space, such as --seed, has to be in the output.
    EXPECT_NE(r.output.find(std::string(bad).substr(0, std::string(bad).find(' '))), std::string::npos) << r.output;
  }
}

// Without its assets the game refuses to start (it used to play on built-in settings and exit 0).
TEST(CommandLineTest, TheBinaryRefusesToStartWithoutItsAssetFolderOrArenaTemplate) {
  // mkdtemp writes the folder's real name over the X's, so the pattern has to be an array that can
  // be changed and not a pointer to a literal.
  char pattern[] = "/tmp/wobble-assets-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const std::filesystem::path dir = pattern;
  // This folder exists and is not even empty, so it gets past the first two checks and is refused
  // only for the missing Map.json.
  std::filesystem::create_directories(dir / "empty" / "Color");
  std::ofstream(dir / "file") << "{}";
  struct Case {
    std::string env;  // WOBBLE_ASSETS moves the default folder
    std::string assets;
    // A bad folder named on the command line counts as a usage error and gives 2. A bad default
    // folder gives 1, because the command line itself was fine.
    int status;
    std::string mentions;
  };
  const Case cases[] = {
      {"", (dir / "none").string(), 2, "asset folder " + (dir / "none").string() + ": missing"},
      {"", (dir / "file").string(), 2, "asset folder " + (dir / "file").string() + ": not a folder"},
      {"", (dir / "empty").string(), 2, (dir / "empty").string() + ": holds no arena template (Map.json is missing)"},
      {(dir / "none").string(), "", 1, "asset folder " + (dir / "none").string() + ": missing"},
  };
  for (const Case& c : cases) {
    // One of the two is empty in each case, so joining them gives the folder being tried.
    SCOPED_TRACE(c.assets + c.env);
    std::string args = "--headless --seed 1 --data-dir '" + (dir / "data").string() + "' --dump-arena '" +
                       (dir / "dump.json").string() + "'";
    // The option is left out when the case moves the default folder, so that the default is what
    // gets used.
    if (!c.assets.empty()) args += " --assets '" + c.assets + "'";
    RunResult r = RunWobble(args, c.env.empty() ? "" : "WOBBLE_ASSETS='" + c.env + "'");
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.output.find(c.mentions), std::string::npos) << r.output;
    // The arena dump is asked for in every run, so its absence shows that the game stopped before
    // it got that far.
    EXPECT_FALSE(std::filesystem::exists(dir / "dump.json")) << "nothing is played or written";
  }
  // The checks inside the loop do not end the test when they fail, so the folder is removed in
  // that case too.
  std::filesystem::remove_all(dir);
}

TEST(CommandLineTest, TheBinaryPrintsItsUsageOnHelp) {
  RunResult r = RunWobble("--help");
  EXPECT_EQ(r.status, 0);
  // Equality, not a search: help prints the usage and nothing before or after it.
  EXPECT_EQ(r.output, UsageText("wobble"));
}

}  // namespace
