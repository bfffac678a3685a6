// The game binary as built, played headless: its printed lines, its report and its save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/Autopilot.h"
#include "common/MatchFixture.h"
#include "core/SaveManager.h"
#include "platform/storage/SaveStore.h"
#include "units/Joystick.h"

namespace {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using match_test::Countdown;

const std::string BINARY = std::string(WOBBLE_BINARY_DIR) + "/wobble";
constexpr int SEED = 20240305;

struct Played {
  int status = -1;
  std::vector<std::string> lines;  // stdout
  std::string reportText;
  Json report;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One run of the binary. Runs are slow under the sanitizers, so each distinct run is made once
// per build of the binary: the ctest processes of these tests share it through a directory in the
// build tree, guarded by a lock file (a second process waits for the first one's run).
class BinaryRun {
 public:
  // `name` tells runs with the same arguments apart (the same seed played twice); `prepare` fills
  // the data folder before the run.
  BinaryRun(std::string name, std::vector<std::string> args, bool report,
            std::function<void(const fs::path&)> prepare = nullptr)
      : name_(std::move(name)), args_(std::move(args)), prepare_(std::move(prepare)) {
    struct stat st {};
    ::stat(BINARY.c_str(), &st);
    std::string key = name_ + "-" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "-" +
                      std::to_string(st.st_mtim.tv_nsec);
    dir_ = fs::path(WOBBLE_BINARY_DIR) / "autoplay-runs" / key;
    report_ = report;
  }

  // Takes the lock; plays unless an earlier process did.
  std::function<Played()> Start() {
    fs::create_directories(dir_.parent_path());
    lock_ = ::open((dir_.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    const bool done = fs::exists(dir_ / "status");
    std::shared_future<int> running;
    if (!done) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
      // Runs of earlier builds of the binary are of no more use.
      const std::regex older(name_ + R"(-\d+-\d+-\d+(\.lock)?)");
      for (const auto& entry : fs::directory_iterator(dir_.parent_path(), ec))
        if (entry.path() != dir_ && std::regex_match(entry.path().filename().string(), older) &&
            entry.path().extension() != ".lock")
          fs::remove_all(entry.path(), ec);
      fs::create_directories(dir_ / "data");
      if (prepare_) prepare_(dir_ / "data");
      std::string cmd = "cd '" + dir_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + BINARY + "'";
      for (const auto& a : args_) cmd += " '" + a + "'";
      cmd += " --data-dir '" + (dir_ / "data").string() + "'";
      if (report_) cmd += " --report '" + (dir_ / "r.json").string() + "'";
      cmd += " > out.txt 2> err.txt; echo $? > status.tmp && mv status.tmp status";
      running = std::async(std::launch::async, [cmd] { return std::system(cmd.c_str()); }).share();
    }
    return [this, running]() {
      if (running.valid()) running.wait();
      Played p;
      p.status = std::stoi(ReadFile(dir_ / "status").empty() ? "-1" : ReadFile(dir_ / "status"));
      std::istringstream out(ReadFile(dir_ / "out.txt"));
      for (std::string line; std::getline(out, line);) p.lines.push_back(line);
      if (report_) {
        p.reportText = ReadFile(dir_ / "r.json");
        p.report = Json::parse(p.reportText, nullptr, false);
      }
      if (lock_ >= 0) ::close(lock_);
      lock_ = -1;
      return p;
    };
  }
  std::string Errors() const { return ReadFile(dir_ / "err.txt"); }

 private:
  std::string name_;
  std::vector<std::string> args_;
  std::function<void(const fs::path&)> prepare_;
  fs::path dir_;
  bool report_ = false;
  int lock_ = -1;
};

const std::vector<std::string> TWO_MATCHES = {"--headless", "--autoplay", "--matches",
                                              "2",          "--seed",     std::to_string(SEED)};

// The save the two-match run starts from: skins 1 to 3 opened and unlocked, and the meter one
// match short of opening skin 4, which asks for a rewarded unlock; so the first match's ending
// offers it and the second's only goes on.
void OneMatchShortOfTheRewardedSkin(const fs::path& data) {
  SaveStore store;
  ASSERT_TRUE(store.Open(data.string()).Ok());
  SaveManager::UnlockData unlock;
  unlock.UnlockedSkinIDList() = {1, 2, 3};
  unlock.OpenedSkinIDList() = {1, 2, 3};
  unlock.SetSkinOpenValue(3);
  ASSERT_TRUE(store.SetRecord("UNLOCK_DATA", nlohmann::json::parse(unlock.ToJson().dump())));
}

// The two-match run every report test reads, made once.
const Played& TwoMatches() {
  static BinaryRun run("two-matches", TWO_MATCHES, true, OneMatchShortOfTheRewardedSkin);
  static const Played played = run.Start()();
  return played;
}

class AutoplayTest : public ::testing::Test {
 protected:
  static const Played& Report() {
    const Played& p = TwoMatches();
    EXPECT_EQ(p.status, 0);
    EXPECT_FALSE(p.report.is_discarded());
    return p;
  }
  static const Json& MatchOf(int n) { return Report().report["matches"][n - 1]; }
  static std::vector<Json> EventsOf(int n, const std::string& type) {
    std::vector<Json> out;
    for (const auto& e : MatchOf(n)["events"])
      if (e["type"] == type) out.push_back(e);
    return out;
  }
  static std::vector<std::string> Keys(const Json& j) {
    std::vector<std::string> out;
    for (auto& [k, v] : j.items()) out.push_back(k);
    return out;
  }
  static double TimeOf(int match, const std::string& state) {
    for (const auto& e : EventsOf(match, "state"))
      if (e["value"] == state) return e["t"];
    return -1.0;
  }
};

TEST_F(AutoplayTest, PrintsOneLinePerMatchWithItsResultScoresAndGameSeconds) {
  const Played& p = Report();
  ASSERT_EQ(p.lines.size(), 2u);
  const std::regex line(
      R"(^match (\d+): (WIN|LOSE|DRAW)  BLUE (\d+)  RED (\d+)  player Eat (\d+) Team (\d+) Smash (\d+)  (\d+\.\d) s$)");
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(p.lines[n - 1], m, line)) << p.lines[n - 1];
    const Json& match = MatchOf(n);
    EXPECT_EQ(std::stoi(m[1]), n);
    EXPECT_EQ(m[2].str(), match["result"].get<std::string>());
    EXPECT_EQ(std::stoi(m[3]), match["blue"].get<int>());
    EXPECT_EQ(std::stoi(m[4]), match["red"].get<int>());
    EXPECT_EQ(std::stoi(m[5]), match["player"]["Eat"].get<int>());
    EXPECT_EQ(std::stoi(m[6]), match["player"]["Team"].get<int>());
    EXPECT_EQ(std::stoi(m[7]), match["player"]["Smash"].get<int>());
    // The game seconds are those of the match's end.
    EXPECT_NEAR(std::stod(m[8]), TimeOf(n, "END"), 0.05 + 1e-9);
    const int b = match["blue"], r = match["red"];
    EXPECT_EQ(match["result"], b > r ? "WIN" : (b < r ? "LOSE" : "DRAW"));
  }
}

TEST_F(AutoplayTest, ReportHasTheDocumentedShape) {
  const Json& r = Report().report;
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(Keys(r), (std::vector<std::string>{"seed", "matches", "scenes", "save"}));
  EXPECT_EQ(r["seed"], SEED);
  ASSERT_EQ(r["matches"].size(), 2u);
  for (const auto& m : r["matches"]) {
    EXPECT_EQ(Keys(m), (std::vector<std::string>{"result", "blue", "red", "player", "events", "cubes", "figures"}));
    EXPECT_EQ(Keys(m["figures"]),
              (std::vector<std::string>{"play", "noLooseCubes", "computerIdle", "computers", "delivered", "smashes"}));
    EXPECT_EQ(Keys(m["player"]), (std::vector<std::string>{"Eat", "Team", "Smash"}));
    EXPECT_EQ(Keys(m["cubes"]),
              (std::vector<std::string>{"loose", "carried", "flying", "plate", "deactivated", "total"}));
    EXPECT_TRUE(m["events"].is_array());
    EXPECT_GT(m["blue"].get<int>() + m["red"].get<int>(), 0) << "both teams deliver";
    EXPECT_GT(m["player"]["Eat"].get<int>(), 0) << "the autopilot plays";
  }
  const Json& save = r["save"];
  EXPECT_EQ(Keys(save), (std::vector<std::string>{"OPTION_DATA", "PLAY_DATA", "UPGRADE_DATA", "UNLOCK_DATA"}));
  EXPECT_EQ(save["PLAY_DATA"]["_playCount"], 2);
  EXPECT_EQ(save["OPTION_DATA"]["_tutorial"], true);
  EXPECT_EQ(save["UNLOCK_DATA"]["_unlockedModelIdList"], Json::array({1})) << "no fourth match yet";
}

// From the splash through the lobby into each match and out through its ending to the lobby, by
// taps alone; every scene is listed once, at the unscaled time it became active.
TEST_F(AutoplayTest, TheRoadGoesFromTheSplashThroughTheLobbyIntoEachMatchAndBack) {
  const Json& scenes = Report().report["scenes"];
  ASSERT_TRUE(scenes.is_array());
  std::vector<std::string> names;
  double last = -1.0;
  for (const auto& s : scenes) {
    SCOPED_TRACE(s.dump());
    EXPECT_EQ(Keys(s), (std::vector<std::string>{"t", "name"}));
    EXPECT_GT(s["t"].get<double>(), last);
    last = s["t"];
    names.push_back(s["name"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Splash", "Lobby", "Game", "Lobby", "Game", "Lobby"}));
  EXPECT_EQ(scenes[0]["t"], 0.0) << "the app opens on the splash";
  // A match lasts at least its two halves of play in unscaled time too.
  EXPECT_GT(scenes[3]["t"].get<double>() - scenes[2]["t"].get<double>(), 150.0);
}

TEST_F(AutoplayTest, TheOddMatchTakesTheRewardedSkinAndTheEvenOneGoesOn) {
  const Json& unlock = Report().report["save"]["UNLOCK_DATA"];
  EXPECT_EQ(unlock["_openedSkinIdList"], Json::array({1, 2, 3, 4}));
  EXPECT_EQ(unlock["_unlockedSkinIdList"], Json::array({1, 2, 3, 4})) << "the first match's rewarded unlock";
  EXPECT_EQ(unlock["_currentSkinId"], 4) << "and the skin is worn";
  EXPECT_EQ(unlock["_skinOpenValue"], 1) << "the second match moved the meter and went on with Next";
}

TEST_F(AutoplayTest, EventsComeInOrderWithTheirGameTimes) {
  const std::map<std::string, std::vector<std::string>> fields = {{"state", {"t", "type", "value", "prev"}},
                                                                  {"play_time", {"t", "type", "value"}},
                                                                  {"popup", {"t", "type", "name", "open"}},
                                                                  {"ad", {"t", "type", "kind", "rewarded"}},
                                                                  {"analytics", {"t", "type", "name", "params"}}};
  const std::vector<std::string> states = {"READY", "GAME", "GAME_HALF_TIME", "GAME_MORE_TIME", "END"};
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    double last = 0.0;
    std::string state = "READY";
    std::map<std::string, bool> open;
    for (const auto& e : MatchOf(n)["events"]) {
      SCOPED_TRACE(e.dump());
      ASSERT_TRUE(fields.count(e["type"]));
      EXPECT_EQ(Keys(e), fields.at(e["type"]));
      EXPECT_GE(e["t"].get<double>(), last);
      last = e["t"];
      if (e["type"] == "state") {
        EXPECT_NE(std::find(states.begin(), states.end(), e["value"]), states.end());
        EXPECT_EQ(e["prev"], state);
        state = e["value"];
      } else if (e["type"] == "popup") {
        EXPECT_TRUE(e["name"] == "half_time" || e["name"] == "more_time");
        EXPECT_NE(open[e["name"]], e["open"].get<bool>()) << "opened and closed in turn";
        open[e["name"]] = e["open"];
      } else if (e["type"] == "ad") {
        EXPECT_TRUE(e["kind"] == "rewarded" || e["kind"] == "interstitial");
        EXPECT_TRUE(e["rewarded"].is_boolean());
      } else if (e["type"] == "analytics") {
        EXPECT_TRUE(e["params"].is_object());
      }
    }
    EXPECT_EQ(state, "END");
    EXPECT_FALSE(open["half_time"]);
    EXPECT_FALSE(open["more_time"]);

    // The stage events carry the match's number and the time of the state they go with.
    const std::string stage = "Stage 00" + std::to_string(n);
    std::map<std::string, double> at;
    for (const auto& e : EventsOf(n, "analytics"))
      if ((e["name"] == "Try" || e["name"] == "Clear") && e["params"] == Json({{"Stage", stage}}))
        at[e["name"]] = e["t"];
    EXPECT_EQ(at.count("Try"), 1u);
    EXPECT_EQ(at["Try"], TimeOf(n, "GAME"));
    EXPECT_EQ(at["Clear"], TimeOf(n, "END"));

    // The clock: 120 to 60 at one-second steps from the start of play, then from 60 again.
    auto clock = EventsOf(n, "play_time");
    std::vector<int> values;
    for (const auto& e : clock) values.push_back(e["value"]);
    std::vector<int> want = Countdown(120, 60);
    for (int v : Countdown(60, 0)) want.push_back(v);
    if (n == 1)
      for (int v : Countdown(30, 0)) want.push_back(v);
    EXPECT_EQ(values, want);
    const double start = TimeOf(n, "GAME");
    for (int i = 0; i <= 60; ++i) EXPECT_NEAR(clock[i]["t"].get<double>() - start, i, 0.0015) << i;
    EXPECT_NEAR(TimeOf(n, "GAME_HALF_TIME") - start, 60.0, 0.0015);
  }
}

TEST_F(AutoplayTest, OddMatchesTakeTheRewardedAdvertsAndEvenMatchesDeclineThem) {
  auto sequence = [](int n) {
    std::vector<std::string> out;
    for (const auto& e : EventsOf(n, "state")) out.push_back(e["value"]);
    return out;
  };
  auto analytics = [](int n, const std::string& name) {
    int k = 0;
    for (const auto& e : EventsOf(n, "analytics")) k += e["name"] == name;
    return k;
  };
  EXPECT_EQ(sequence(1),
            (std::vector<std::string>{"READY", "GAME", "GAME_HALF_TIME", "GAME", "GAME_MORE_TIME", "GAME", "END"}));
  ASSERT_EQ(EventsOf(1, "ad").size(), 2u);
  for (const auto& ad : EventsOf(1, "ad")) {
    EXPECT_EQ(ad["kind"], "rewarded");
    EXPECT_EQ(ad["rewarded"], true);
  }
  EXPECT_EQ(analytics(1, "Reward Magnet"), 1);
  EXPECT_EQ(analytics(1, "Reward MoreTime"), 1);
  const auto states = EventsOf(1, "state");
  EXPECT_NEAR(TimeOf(1, "END") - states[states.size() - 2]["t"].get<double>(), 30.0, 0.0015) << "30 s more";

  EXPECT_EQ(sequence(2),
            (std::vector<std::string>{"READY", "GAME", "GAME_HALF_TIME", "GAME", "GAME_MORE_TIME", "END"}));
  for (const auto& ad : EventsOf(2, "ad")) {
    EXPECT_EQ(ad["kind"], "interstitial");
    EXPECT_EQ(ad["rewarded"], false);
  }
  EXPECT_EQ(analytics(2, "Reward Magnet"), 0);
  EXPECT_EQ(analytics(2, "Reward MoreTime"), 0);
  // Declining both: the match ends 120 s of play after it started, and each popup is answered by
  // a tap about half a second after it shows.
  EXPECT_GE(TimeOf(2, "END") - TimeOf(2, "GAME"), 121.0);
  EXPECT_LE(TimeOf(2, "END") - TimeOf(2, "GAME"), 121.5);
  auto popups = EventsOf(2, "popup");
  ASSERT_FALSE(popups.empty());
  EXPECT_EQ(popups.back()["name"], "more_time");
  EXPECT_EQ(popups.back()["open"], false);
  EXPECT_EQ(popups.back()["t"], TimeOf(2, "END"));
}

TEST_F(AutoplayTest, FiguresAddUpWithTheScoresAndThePlayTime) {
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const Json& m = MatchOf(n);
    const Json& f = m["figures"];
    EXPECT_EQ(f["delivered"]["player"], m["player"]["Team"]);
    EXPECT_EQ(f["delivered"]["player"].get<int>() + f["delivered"]["blueComputers"].get<int>(), m["blue"].get<int>());
    EXPECT_EQ(f["delivered"]["redComputers"], m["red"]);
    EXPECT_EQ(f["smashes"]["player"], m["player"]["Smash"]);
    EXPECT_EQ(f["computers"], 9);
    // Play: two halves of 60 s, and 30 s more in the match that took the extra time.
    EXPECT_NEAR(f["play"].get<double>(), n == 1 ? 150.0 : 120.0, 0.1);
    EXPECT_GE(f["noLooseCubes"].get<double>(), 0.0);
    EXPECT_LE(f["noLooseCubes"].get<double>(), f["play"].get<double>());
    EXPECT_GE(f["computerIdle"].get<double>(), 0.0);
    EXPECT_LE(f["computerIdle"].get<double>(), 9 * f["play"].get<double>());
  }
}

TEST_F(AutoplayTest, AReportThatCannotBeWrittenStopsTheRunBeforeItsFirstMatch) {
  static BinaryRun run("unwritable-report",
                       {"--headless", "--autoplay", "--seed", "3", "--report", "no-such-folder/r.json"}, false);
  const Played p = run.Start()();
  EXPECT_EQ(p.status, 1);
  EXPECT_TRUE(p.lines.empty()) << "no match is played";
  EXPECT_NE(run.Errors().find("cannot write the report no-such-folder/r.json: No such file or directory"),
            std::string::npos)
      << run.Errors();
}

TEST_F(AutoplayTest, EveryCubeOfTheArenaIsCountedInExactlyOnePlace) {
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const Json& c = MatchOf(n)["cubes"];
    int sum = 0;
    for (const char* k : {"loose", "carried", "flying", "plate", "deactivated"}) {
      EXPECT_GE(c[k].get<int>(), 0) << k;
      sum += c[k].get<int>();
    }
    EXPECT_EQ(sum, c["total"].get<int>());
    EXPECT_GT(c["total"].get<int>(), 500);
    // Delivered cubes lie on a plate or are still flying onto it.
    EXPECT_LE(MatchOf(n)["blue"].get<int>() + MatchOf(n)["red"].get<int>(),
              c["plate"].get<int>() + c["flying"].get<int>());
    EXPECT_GE(MatchOf(n)["blue"].get<int>() + MatchOf(n)["red"].get<int>(), c["plate"].get<int>());
  }
}

TEST_F(AutoplayTest, TheSameSeedGivesTheSameReport) {
  // The shared run and a second one with its own data directory, played side by side.
  static BinaryRun again("two-matches-again", TWO_MATCHES, true, OneMatchShortOfTheRewardedSkin);
  auto second = again.Start();
  const Played& first = Report();
  const Played replay = second();
  ASSERT_EQ(replay.status, 0) << again.Errors();
  EXPECT_EQ(replay.lines, first.lines);
  EXPECT_TRUE(replay.reportText == first.reportText) << "the reports differ";
  EXPECT_FALSE(first.reportText.empty());
}

// Believing the device offline, the lobby's check closes the gate: the offline screen stays up
// through the autopilot's retries, game time stands, and the run says where it stopped.
TEST_F(AutoplayTest, OfflineTheRoadStopsAtTheOfflineScreenInTheLobby) {
  static BinaryRun run("offline", {"--headless", "--autoplay", "--offline", "--scene", "Lobby", "--seed", "3"}, false);
  const Played p = run.Start()();
  EXPECT_EQ(p.status, 1);
  EXPECT_TRUE(p.lines.empty()) << "no match is played";
  EXPECT_NE(run.Errors().find("Autoplay: stuck in scene Lobby: the offline screen stayed up after 3 taps on "
                              "retryButton; game time stands still"),
            std::string::npos)
      << run.Errors();
}

TEST_F(AutoplayTest, WithoutADisplayAndWithoutOptionsOneMatchIsPlayed) {
  static BinaryRun plain("plain", {}, false);
  const Played p = plain.Start()();
  EXPECT_EQ(p.status, 0) << plain.Errors();
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(p.lines[0], std::regex(R"(^match 1: (WIN|LOSE|DRAW)  BLUE \d+  RED \d+  .* s$)")))
      << p.lines[0];
}

// The autopilot in the match scene: the controls a player would press, and the stick.
class AutopilotTest : public match_test::MatchTest {
 protected:
  Autopilot* Pilot(bool takeRewards) {
    auto* pilot = GameObject::Create("Autopilot")->AddComponent<Autopilot>();
    pilot->takeRewards = takeRewards;
    return pilot;
  }
  Joystick* Stick() const { return Player()->joystick.Get(); }
  static float Horizontal(const Vector3& v) { return std::hypot(v.x, v.z); }
};

TEST_F(AutopilotTest, StartsThroughTheTutorialsControlsAndSteersThePlayerByThePointer) {
  StartScene();
  Pilot(true);
  // A fresh save: two pages turned, the start control tapped, its fade, then play.
  ASSERT_TRUE(RunUntilState(GameState::GAME, 4.0));
  EXPECT_FALSE(Canvas()->Widget("readyTutorialGroup")->ActiveInHierarchy());
  const Vector3 from = Player()->GetTransform()->Position();
  ASSERT_TRUE(RunUntil([&] { return Stick()->IsDown() && glm::length(Stick()->GetValue()) > 0.9f; }, 1.0));
  ASSERT_TRUE(RunUntil([&] { return Player()->GetScoreData().Eat > 0; }, 20.0));
  EXPECT_GT(Horizontal(Player()->GetTransform()->Position() - from), 5.0f);
  EXPECT_EQ(Player()->GetTransform()->Position().y, 0.0f);
}

TEST_F(AutopilotTest, DeclinesTheOffersWhenToldAndLetsGoOfTheStickOutOfPlay) {
  StartScene();
  Pilot(false);
  ASSERT_TRUE(RunUntilState(GameState::GAME_HALF_TIME, 68.0, 1.0f / 30.0f));
  ASSERT_TRUE(RunUntilState(GameState::GAME, 1.0, 1.0f / 30.0f)) << "declined by a tap on No thanks";
  EXPECT_EQ(gm->PrevState(), GameState::GAME_HALF_TIME);
  EXPECT_FALSE(Player()->IsMagnet());
  ASSERT_TRUE(RunUntilState(GameState::GAME_MORE_TIME, 61.0, 1.0f / 30.0f));
  ASSERT_TRUE(RunUntilState(GameState::END, 1.0, 1.0f / 30.0f));
  EXPECT_EQ(CountAnalytics("Reward Magnet") + CountAnalytics("Reward MoreTime"), 0);
  Frames(2);
  EXPECT_FALSE(Stick()->IsDown()) << "the finger is lifted when play stops";
}
}  // namespace
