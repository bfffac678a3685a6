// Runs the built game binary headless on a fresh data directory, with the access beacon
// pointed at a loopback server.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "common/SmallArenaAssets.h"
#include "platform/storage/SaveRecordText.h"
#include "services/Accessor.h"
#include "services/ServicesTestUtil.h"

extern char** environ;

namespace {
using platform_test::ModeOf;
using platform_test::ReadFile;
using platform_test::TempDir;
using services_test::BeaconServer;

struct RunResult {
  int exitCode = -1;
  std::string stderrText;
  double wallSeconds = 0.0;  // from start to exit, as this process saw it
};

// Runs the game with the beacon URL set (and extraEnv, NAME=VALUE entries); the deadline only
// stops a hang.
RunResult RunGame(const std::string& dataDir, const std::string& beaconUrl, const TempDir& logs,
                  const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind(std::string(Accessor::URL_ENV) + "=", 0) == 0) continue;
    if (entry.rfind(std::string(Accessor::ONCE_A_DAY_ENV) + "=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back(std::string(Accessor::URL_ENV) + "=" + beaconUrl);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string binary = std::string(WOBBLE_BINARY_DIR) + "/wobble";
  std::vector<std::string> args = {binary,       "--headless", "--seed",   "5",
                                   "--data-dir", dataDir,      "--assets", SmallArenaAssets(logs / "assets")};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string errPath = logs / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (logs / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  RunResult result;
  const auto started = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(rc);
    return result;
  }
  int status = 0;
  const bool exited =
      platform_test::PollUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(180));
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the game did not exit by itself";
  }
  result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.stderrText = ReadFile(errPath);
  return result;
}

int CountLines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(PublisherServicesEndToEndTest, AFreshRunCreatesTheSaveAndEachStartSendsTheAccess) {
  TempDir tmp;
  const std::string data = tmp / "data";
  BeaconServer server;
  const RunResult first = RunGame(data, server.Url(), tmp);
  ASSERT_EQ(first.exitCode, 0) << first.stderrText;
  ASSERT_EQ(server.Count(), 1) << first.stderrText;
  const auto body = nlohmann::json::parse(server.Bodies()[0]);
  EXPECT_EQ(body["accessType"], "install");
  EXPECT_EQ(body["platform"], "unknown");
  EXPECT_EQ(ModeOf(data + "/" + SaveStore::kFileName), 0600);
  EXPECT_EQ(ModeOf(data + "/" + AnalyticsSdk::FILE_NAME), 0600);
  EXPECT_EQ(first.stderrText.find(body["cuid"].get<std::string>()), std::string::npos) << "no identifier in the log";

  {
    SaveStore store;
    ASSERT_EQ(store.Open(data).status, SaveOpenStatus::Opened);
    for (const char* key : {"OPTION_DATA", "PLAY_DATA", "UPGRADE_DATA", "UNLOCK_DATA"})
      EXPECT_TRUE(store.HasRecord(key)) << key;
    const auto option = nlohmann::json::parse(SaveRecordText::Read(store, "OPTION_DATA").value_or("{}"));
    EXPECT_EQ(option.value("_first", false), true);
    EXPECT_EQ(store.GetString("PREF_IDCU"), body["cuid"]);
    EXPECT_FALSE(store.GetString(Accessor::PREF_LAST_ACCESS_DATE).empty());
  }
  const std::string events = ReadFile(data + "/" + AnalyticsSdk::FILE_NAME);
  EXPECT_EQ(CountLines(events, R"("event":"app_open")"), 1);
  EXPECT_EQ(CountLines(events, R"("event":"Clear","params":{"Stage":"Stage 000"})"), 1);

  // The desktop is a test machine: a second start the same day posts again, as an access.
  const RunResult second = RunGame(data, server.Url(), tmp);
  ASSERT_EQ(second.exitCode, 0) << second.stderrText;
  ASSERT_EQ(server.Count(), 2) << second.stderrText;
  EXPECT_EQ(nlohmann::json::parse(server.Bodies()[1])["accessType"], "access");
  const std::string eventsAfter = ReadFile(data + "/" + AnalyticsSdk::FILE_NAME);
  EXPECT_EQ(CountLines(eventsAfter, R"("event":"app_open")"), 2);
  EXPECT_EQ(CountLines(eventsAfter, R"("event":"Clear","params":{"Stage":"Stage 000"})"), 1);
}

TEST(PublisherServicesEndToEndTest, ToldToKeepTheDailyRuleADesktopThatPostedTodayPostsNothing) {
  TempDir tmp;
  const std::string data = tmp / "data";
  const std::string today = Clock::UtcShortDate();
  {
    SaveStore store;
    ASSERT_TRUE(store.Open(data).Ok());
    ASSERT_TRUE(store.SetString(Accessor::PREF_LAST_ACCESS_DATE, today));
  }
  BeaconServer server;
  const RunResult run = RunGame(data, server.Url(), tmp, {std::string(Accessor::ONCE_A_DAY_ENV) + "=1"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  // A run that starts after midnight UTC posts for the new day.
  if (Clock::UtcShortDate() == today) {
    EXPECT_EQ(server.Count(), 0) << run.stderrText;
  }
}

TEST(PublisherServicesEndToEndTest, AFailingEndpointIsLoggedAndTheRunStillEndsByItself) {
  TempDir tmp;
  BeaconServer server({500, 500, 500, 500});
  const RunResult run = RunGame(tmp / "data", server.Url(), tmp);
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_NE(run.stderrText.find("[PULSEGATE] ERROR: 500"), std::string::npos) << run.stderrText;
  // The retries wait 3, 6 and 9 s of real time, and a run that ends first does not send the
  // rest: no more POSTs than the run's own length allows.
  int allowed = 1;
  for (double due : {3.0, 9.0, 18.0}) allowed += run.wallSeconds >= due;
  EXPECT_GE(server.Count(), 1);
  EXPECT_LE(server.Count(), allowed) << "in " << run.wallSeconds << " s";
}
}  // namespace
