// The balance runner: plays N seeded autoplay matches, J at a time in separate processes, and
// prints one table with each figure's mean and 95 % interval over the matches.
//
//   balance [--matches N] [--jobs J] [--seed S] [--csv FILE] [--assets DIR]
//
// Match i (from 1) is played alone with seed S + i - 1 and a fresh data folder, numbered i, so
// odd matches take the rewarded adverts at half time and for extra time and even ones decline
// them, as in one long autoplay run. The same seeds give the same figures (wall time aside).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/BalanceTable.h"
#include "app/CommandLine.h"
#include "app/Game.h"

namespace fs = std::filesystem;

namespace {
using Clock = std::chrono::steady_clock;

const char* USAGE =
    "usage: balance [--matches N] [--jobs J] [--seed S] [--csv FILE] [--assets DIR]\n"
    "  --matches N   matches to play (default 50)\n"
    "  --jobs J      processes at once (default: half the cores, at least 1)\n"
    "  --seed S      seed of the first match; match i has S + i - 1 (default 1)\n"
    "  --csv FILE    also write one row per match\n"
    "  --assets DIR  the asset folder (default: as the game finds it)\n";

struct Settings {
  int matches = 50;
  // hardware_concurrency may return 0 when the count is unknown, and one core halves to 0; max
  // turns both into 1. Eight cores give 4.
  int jobs = std::max(1u, std::thread::hardware_concurrency() / 2);
  uint64_t seed = 1;
  std::string csv;
  std::string assets;
};

bool ParseNumber(const std::string& text, long long min, long long& out) {
  // Digits only, so signs and spaces are refused. The limit of 18 digits keeps stoll within long
  // long, which means it cannot throw here.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  out = std::stoll(text);
  return out >= min;
}

// False means "do not run" for two reasons: an empty error is a request for help, any other text
// is a bad command line. main picks the stream and the exit code (0 or 2) from that.
bool Parse(int argc, char** argv, Settings& s, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      error.clear();
      return false;
    }
    if (i + 1 >= argc) {
      error = a + " needs a value";
      return false;
    }
    const std::string v = argv[++i];
    long long n = 0;
    // A number that ParseNumber refuses makes the condition false, so the option falls through the
    // whole chain to the "bad option or value" branch.
    if (a == "--matches" && ParseNumber(v, 1, n)) {
      s.matches = static_cast<int>(std::min(n, 100000LL));
    } else if (a == "--jobs" && ParseNumber(v, 1, n)) {
      s.jobs = static_cast<int>(std::min(n, 256LL));
    } else if (a == "--seed" && ParseNumber(v, 0, n)) {
      s.seed = static_cast<uint64_t>(n);
    } else if (a == "--csv" && !v.empty()) {
      s.csv = v;
    } else if (a == "--assets" && !v.empty()) {
      s.assets = v;
    } else {
      error = "bad option or value: " + a + " " + v;
      return false;
    }
  }
  return true;
}

// A file that cannot be opened reads as empty text, which main relies on when a match has left no
// report.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The child: one match through the game's own start-up, its line to nowhere, its log to a file.
[[noreturn]] void PlayOne(const Settings& s, int index, const fs::path& dir, const char* argv0) {
  int null = ::open("/dev/null", O_WRONLY);
  // The parent has already created dir, so the log can be opened before the game starts. main
  // prints it if the match fails.
  int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  if (err >= 0) ::dup2(err, STDERR_FILENO);
  Options o;
  o.headless = true;
  o.autoplay = true;
  o.seed = s.seed + static_cast<uint64_t>(index - 1);
  o.matches = 1;
  o.firstMatch = index;
  o.dataDir = (dir / "data").string();
  o.report = (dir / "report.json").string();
  o.assets = s.assets;
  const int status = RunGame(o, argv0);
  // _Exit runs no static destructors or exit handlers, and need not write out stdio buffers, so
  // they are flushed by hand first.
  std::fflush(nullptr);
  std::_Exit(status);
}

// What the parent remembers about a child until it ends, kept under the child's process id.
struct Running {
  int index = 0;
  fs::path dir;
  Clock::time_point start;
};
}  // namespace

int main(int argc, char** argv) {
  Settings s;
  std::string error;
  if (!Parse(argc, argv, s, error)) {
    std::fputs(USAGE, error.empty() ? stdout : stderr);
    if (!error.empty()) std::fprintf(stderr, "balance: %s\n", error.c_str());
    return error.empty() ? 0 : 2;
  }
  std::FILE* csv = nullptr;
  // Opened before any match is played, so a bad path ends the run at once and not after all the
  // work.
  if (!s.csv.empty() && !(csv = std::fopen(s.csv.c_str(), "w"))) {
    std::fprintf(stderr, "balance: cannot write %s\n", s.csv.c_str());
    return 1;
  }
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/wobble-balance-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    std::perror("balance: mkdtemp");
    return 1;
  }
  const fs::path base = tmpl;

  std::vector<Balance::MatchFigures> done;
  std::map<pid_t, Running> running;
  int next = 1, failed = 0;
  // Fills the free places, then waits for one child to end, which frees a place. With 50 matches
  // and 4 jobs, four start at once and match 5 starts when the first of them finishes. After the
  // last start the loop only collects.
  while (next <= s.matches || !running.empty()) {
    while (next <= s.matches && static_cast<int>(running.size()) < s.jobs) {
      Running r{next, base / std::to_string(next), Clock::now()};
      fs::create_directories(r.dir / "data");
      // fork copies unwritten stdio buffers; without this flush the child's own fflush could write
      // the parent's text a second time.
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      if (pid < 0) {
        std::perror("balance: fork");
        return 1;
      }
      // PlayOne never returns, so the child cannot reach the bookkeeping below or fork matches
      // itself.
      if (pid == 0) PlayOne(s, next, r.dir, argv[0]);
      running[pid] = r;
      ++next;
    }
    int status = 0;
    rusage usage{};
    // wait4 takes whichever child ends first and gives the resource use of that child, so CPU time
    // is counted per match.
    const pid_t pid = ::wait4(-1, &status, 0, &usage);
    if (pid < 0) break;
    auto it = running.find(pid);
    if (it == running.end()) continue;
    const Running r = it->second;
    running.erase(it);
    Balance::MatchFigures m;
    m.index = r.index;
    m.seed = s.seed + static_cast<uint64_t>(r.index - 1);
    m.wallSeconds = std::chrono::duration<double>(Clock::now() - r.start).count();
    m.cpuSeconds =
        usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // With exceptions off, an empty or broken report becomes a discarded value and counts as a
    // failed match instead of ending the run.
    auto report = nlohmann::json::parse(ReadText(r.dir / "report.json"), nullptr, false);
    if (!exited || report.is_discarded() || !Balance::FiguresFromReport(report, m, error)) {
      ++failed;
      std::fprintf(stderr, "balance: match %d (seed %llu) failed (%s); its log:\n%s\n", r.index,
                   static_cast<unsigned long long>(m.seed), exited ? error.c_str() : "bad exit",
                   ReadText(r.dir / "stderr.txt").c_str());
    } else {
      done.push_back(m);
    }
    std::error_code ec;
    // Comes after the log has been read for the message above. Removing each folder here keeps the
    // disk use to the matches still running.
    fs::remove_all(r.dir, ec);
  }
  std::error_code ec;
  fs::remove_all(base, ec);

  // Children finish in any order; sorting by index makes the rows independent of the number of
  // jobs.
  std::sort(done.begin(), done.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  if (csv) {
    std::fputs(Balance::CsvHeader().c_str(), csv);
    for (const auto& m : done) std::fputs(Balance::CsvRow(m).c_str(), csv);
    // fclose writes the last buffered rows, so a full disk may show only here.
    if (std::fclose(csv) != 0) {
      std::fprintf(stderr, "balance: cannot write %s\n", s.csv.c_str());
      return 1;
    }
  }
  std::printf("%zu matches (seeds %llu to %llu), %d at a time\n", done.size(), static_cast<unsigned long long>(s.seed),
              static_cast<unsigned long long>(s.seed + s.matches - 1), s.jobs);
  std::fputs(Balance::FormatTable(done).c_str(), stdout);
  if (failed) std::fprintf(stderr, "balance: %d of %d matches failed\n", failed, s.matches);
  return failed ? 1 : 0;
}
