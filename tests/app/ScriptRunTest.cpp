#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "common/RunWobble.h"
#include "platform/PlatformTestUtil.h"
#include "platform/assets/ImageIO.h"

namespace {
using platform_test::TempDir;

// The game binary plays scripts headless; its exit status says how the script went.
TEST(ScriptRunTest, TheBinaryPlaysAScriptAndExitsWithItsStatus) {
  TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  };
  struct Case {
    const char* name;
    std::string script;
    int status;
    const char* output;
  };
  const Case cases[] = {
      {"unparsable", write("broken.json", "[\n  {\"at\": 1},\n  {\"tap\": \n"), 2, "broken.json:4: not JSON"},
      {"a bad step", write("bad.json", "[\n  {\"at\": 1},\n  {\"wait\": 2}\n]"), 2, "bad.json:3: step 2"},
      {"no such file", dir / "missing.json", 2, "missing.json:0: cannot be read"},
      {"a widget that never shows",
       write("wait.json", R"([{"at": 0.5}, {"wait_for": "gameMoreTimePopup", "timeout": 1}])"), 1,
       "wait.json: step 2 (wait_for gameMoreTimePopup): 'GameCanvas/gameScreen/gameMoreTimePopup' is not visible after "
       "1 s"},
      // The dump lands in the current folder.
      {"a dump", write("dump.json", R"([{"at": 1}, {"dump": "ui.json"}])"), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the match scene, where the widgets named live.
    RunResult r = RunWobble("--script '" + c.script + "' --scene Game --seed 7");
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
  }
  // Files the steps write are relative to the current folder; the data folder is the one asked for.
  std::filesystem::create_directories(dir / "work");
  RunResult r = RunWobble("--script ../dump.json --seed 7 --data-dir '" + (dir / "data") + "'", "", dir / "work");
  EXPECT_EQ(r.status, 0) << r.output;
  std::ifstream in(dir / "work/ui.json");
  ASSERT_TRUE(in.good());
  auto doc = nlohmann::json::parse(in, nullptr, false);
  EXPECT_TRUE(doc.contains("widgets") && doc["widgets"].is_array());
  EXPECT_TRUE(std::filesystem::exists(dir / "data"));
}

// A shot step draws the frame offscreen at the size asked for, widgets included.
TEST(ScriptRunTest, AShotStepWritesAPictureOfTheAskedSize) {
  TempDir dir;
  std::ofstream(dir / "shot.json") << R"([{"at": 1}, {"shot": "frame.png", "size": [54, 117]}])";
  // The GL driver keeps allocations the leak checker cannot name.
  RunResult r = RunWobble("--script '" + (dir / "shot.json") + "' --seed 3", "ASAN_OPTIONS=detect_leaks=0", dir.Path());
  ASSERT_EQ(r.status, 0) << r.output;
  ImageIO::Image img;
  std::string error;
  ASSERT_TRUE(ImageIO::ReadPng(dir / "frame.png", img, error)) << error;
  EXPECT_EQ(img.width, 54);
  EXPECT_EQ(img.height, 117);
}
}  // namespace

namespace {
// F5 mid-splash and again in the lobby, by the script's reload step: the splash still hands over
// to the lobby, whose tile still plays its clip and whose Play still starts the match.
TEST(ScriptRunTest, ReloadsMidSplashAndInTheLobbyLeaveTheRoadAndTheTileWorking) {
  TempDir dir;
  std::ofstream(dir / "reload.json") << R"([
    {"wait_for": "Splash Canvas/Logo/Word", "timeout": 10},
    {"reload": "layouts", "after": 0.5},
    {"wait_for": "StartGame", "timeout": 20},
    {"reload": "layouts", "after": 0.5},
    {"wait_for": "menuScreen/CPButton/Button/Video", "timeout": 2},
    {"tap": "StartGame", "after": 0.5},
    {"wait_for": "readyTutorialGroup/Next", "timeout": 20}
  ])";
  RunResult r = RunWobble("--script '" + (dir / "reload.json") + "' --seed 7", "", dir.Path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("[CPButton]"), std::string::npos) << r.output;
}

// The app's whole road by taps alone, from the splash: the lobby's Play, the match (the tutorial,
// a rewarded video skipped: no magnet, the popup stays; the half time declined with its
// interstitial closed; the extra time taken with the video watched through), its end, the
// ending's continue control and skin panel, the interstitial on the way out, and the lobby again.
TEST(ScriptRunTest, TheWholeRoadIsPlayedByTapsAloneFromTheSplashToTheLobbyAgain) {
  TempDir dir;
  const std::string script = std::string(WOBBLE_SOURCE_ASSETS) + "/../tests/scripts/whole-road.json";
  RunResult r = RunWobble("--script '" + script + "' --seed 5 --data-dir '" + (dir / "data") + "'", "", dir.Path());
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream events(dir / "data/events.jsonl");
  std::map<std::string, int> counts;
  for (std::string line; std::getline(events, line);) {
    auto doc = nlohmann::json::parse(line, nullptr, false);
    if (doc.is_discarded()) continue;
    // The first launch clears "Stage 000"; the match is "Stage 001".
    const std::string stage = doc["params"].value("Stage", "");
    ++counts[doc.value("event", "") + (stage.empty() ? "" : " " + stage)];
  }
  EXPECT_EQ(counts["Try Stage 001"], 1);
  EXPECT_EQ(counts["Reward Magnet"], 0) << "the skipped video grants nothing";
  EXPECT_EQ(counts["Reward MoreTime"], 1);
  EXPECT_EQ(counts["Clear Stage 001"], 1) << "the match ended";
  EXPECT_EQ(counts["Try Stage 002"], 0) << "no second match";
  auto read = [&](const char* file) {
    std::ifstream in(dir / file);
    return nlohmann::json::parse(in, nullptr, false);
  };
  auto shows = [](const nlohmann::json& dump, const std::string& path) {
    for (auto& w : dump["widgets"])
      if (w["path"] == path) return true;
    return false;
  };
  const auto afterSkip = read("after-skip.json");
  ASSERT_FALSE(afterSkip.is_discarded());
  EXPECT_TRUE(shows(afterSkip, "GameCanvas/gameScreen/gameHalfTimePopup/RV"))
      << "after the skipped video the offer is still up";
  for (const char* lobby : {"lobby.json", "lobby-again.json"}) {
    SCOPED_TRACE(lobby);
    const auto dump = read(lobby);
    ASSERT_FALSE(dump.is_discarded());
    EXPECT_TRUE(shows(dump, "LobbyCanvas/menuScreen/StartGame"));
    EXPECT_FALSE(shows(dump, "GameCanvas/gameScreen")) << "the match is gone";
  }
}
}  // namespace

namespace {
// The game gives scripts its numbers, switches and objects: the autopilot steers the player's
// jelly to its first cubes, the script waits until some jelly carries more, looks close at the
// biggest one, and an unknown value names the ones there are.
TEST(ScriptRunTest, AScriptWaitsOnTheGamesValuesAndLooksCloseAtItsObjects) {
  TempDir dir;
  std::ofstream(dir / "close.json") << R"([
    {"wait_for": ["StartGame", "readyTutorialGroup/Next"], "timeout": 30},
    {"tap": "StartGame", "optional": true},
    {"wait_for": "readyTutorialGroup/Next"},
    {"tap": "readyTutorialGroup/Next"},
    {"tap": "readyTutorialGroup/Next"},
    {"wait_for": "readyTutorialCloseObj"},
    {"tap": "readyTutorialCloseObj"},
    {"set": "autopilot", "to": true},
    {"wait_until": "playerCubes", "min": 5, "timeout": 30},
    {"wait_until": "mostCubes", "min": 8, "timeout": 30},
    {"shot": "game.png", "size": [108, 234]},
    {"camera": "biggestJelly", "distance": 2},
    {"shot": "close.png", "size": [108, 234]},
    {"wait_until": "cubesEaten", "min": 1}
  ])";
  RunResult r = RunWobble("--script close.json --seed 3", "ASAN_OPTIONS=detect_leaks=0", dir.Path());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("step 14 (wait_until cubesEaten): no value 'cubesEaten' (known: blueBuilt, blueDelivered, "
                          "confetti, loadingMask, mostCubes, playerCubes, playerDelivered, redBuilt, redDelivered)"),
            std::string::npos)
      << r.output;
  ImageIO::Image game, close;
  std::string error;
  ASSERT_TRUE(ImageIO::ReadPng(dir / "game.png", game, error)) << error;
  ASSERT_TRUE(ImageIO::ReadPng(dir / "close.png", close, error)) << error;
  // The same frame from two places: most of the picture changes.
  ASSERT_EQ(game.rgba.size(), close.rgba.size());
  int differ = 0;
  for (size_t i = 0; i + 3 < game.rgba.size(); i += 4)
    if (std::abs(game.rgba[i] - close.rgba[i]) + std::abs(game.rgba[i + 1] - close.rgba[i + 1]) +
            std::abs(game.rgba[i + 2] - close.rgba[i + 2]) >
        30)
      ++differ;
  EXPECT_GT(differ, static_cast<int>(game.rgba.size() / 4 / 3));
}
}  // namespace
