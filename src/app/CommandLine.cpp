/*
 * Turns the argument list into an Options and prints the help, both from one table, so a new row
 * is enough to make an option parse and show up in the usage text. ParseCommandLine splits an
 * argument at its '=', finds the row by key and hands the value to the row's function, which
 * checks it and stores it. The first argument that fails ends the parse with a message; what
 * earlier arguments stored stays in the caller's Options.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <functional>
#include <sstream>

#include "app/GameScene.h"

namespace {
// One row of the table. argName decides whether a value is taken at all, and apply returns false
// to refuse the value it was given.
struct OptionSpec {
  const char* key;
  const char* argName;  // nullptr for a flag
  const char* help;
  std::function<bool(Options&, const std::string&)> apply;
  const char* valuesHint = nullptr;  // told with a bad value
};

// The whole text has to be digits: "12x" stops at the x, short of the end, and fails, and a number
// beyond 64 bits fails through ec. After a failure v may still hold the digits read so far, so
// callers parse into a local first.
bool ParseU64(const std::string& s, uint64_t& v) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// The range is checked while the number still has 64 bits, so the cast to int cannot cut it. v is
// written only on success.
bool ParseCount(const std::string& s, int& v) {
  uint64_t u = 0;
  if (!ParseU64(s, u) || u < 1 || u > 100000) return false;
  v = static_cast<int>(u);
  return true;
}

// "WxH" with both sides from 16 to 8192 pixels.
bool ParseSize(const std::string& s, int& w, int& h) {
  // Splits at the first x: "480x1040" gives 480 and 1040, while "480x10x4" leaves "10x4" for the
  // height, which ParseU64 refuses. A missing side is an empty string and fails too.
  const auto x = s.find('x');
  if (x == std::string::npos) return false;
  uint64_t a = 0, b = 0;
  if (!ParseU64(s.substr(0, x), a) || !ParseU64(s.substr(x + 1), b)) return false;
  if (a < 16 || b < 16 || a > 8192 || b > 8192) return false;
  // Written only once both sides have passed, so a bad height never leaves a new width behind.
  w = static_cast<int>(a);
  h = static_cast<int>(b);
  return true;
}

// Seconds from 0 to a day, in decimal.
bool ParseSeconds(const std::string& s, double& v) {
  // from_chars would take a minus sign, and "-0" would then pass the range test below.
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The range test also turns away the words from_chars reads as numbers: "inf" is above the
  // limit, and "nan" fails both comparisons.
  return ec == std::errc() && p == s.data() + s.size() && v >= 0.0 && v <= 86400.0;
}

// Built on the first call and kept for the whole run, so pointers to its rows stay valid. The
// order of the rows is the order of the help.
const std::vector<OptionSpec>& Specs() {
  static const std::vector<OptionSpec> specs = {
      {"--headless", nullptr, "run without a window, GPU or audio device, on a simulated frame clock",
       [](Options& o, const std::string&) { return o.headless = true; }},
      {"--seed", "N", "seed the random generator so the run is reproducible (unseeded by default)",
       [](Options& o, const std::string& v) {
         // Parsed into a local so that a bad value leaves the seed unset.
         uint64_t n = 0;
         if (!ParseU64(v, n)) return false;
         o.seed = n;
         return true;
       }},
      {"--data-dir", "DIR",
       "where the player's data lives (default $XDG_DATA_HOME/wobble-arena, else ~/.local/share/wobble-arena)",
       [](Options& o, const std::string& v) { return !v.empty() && ((o.dataDir = v), true); }},
      {"--assets", "DIR", "asset folder (default: the one next to the binary)",
       [](Options& o, const std::string& v) { return !v.empty() && ((o.assets = v), true); }},
      {"--dump-arena", "FILE", "generate one arena, write it as JSON to FILE and exit",
       [](Options& o, const std::string& v) { return !v.empty() && ((o.dumpArena = v), true); }},
      {"--autoplay", nullptr, "play matches with an autopilot steering the player's jelly",
       [](Options& o, const std::string&) { return o.autoplay = true; }},
      {"--matches", "K", "number of autoplay matches (default 1)",
       [](Options& o, const std::string& v) { return ParseCount(v, o.matches); }},
      {"--report", "FILE", "write the autoplay report as JSON to FILE",
       [](Options& o, const std::string& v) { return !v.empty() && ((o.report = v), true); }},
      {"--window", "WxH", "size of the window in pixels (default 480x1040)",
       [](Options& o, const std::string& v) { return ParseSize(v, o.windowWidth, o.windowHeight); }},
      {"--no-vsync", nullptr, "draw without waiting for vertical sync, paced by the target frame rate alone",
       [](Options& o, const std::string&) { return !(o.vsync = false); }},
      {"--screenshot", "FILE",
       "play an autoplay run to --at seconds with a fresh data folder, draw that frame offscreen, write it "
       "as PNG and exit",
       [](Options& o, const std::string& v) { return !v.empty() && ((o.screenshot = v), true); }},
      {"--at", "SECONDS", "time of the --screenshot picture, unscaled seconds since start-up (default 5)",
       [](Options& o, const std::string& v) { return ParseSeconds(v, o.at); }},
      {"--size", "WxH", "size of the --screenshot picture (default: the window's size)",
       [](Options& o, const std::string& v) { return ParseSize(v, o.shotWidth, o.shotHeight); }},
      {"--script", "FILE",
       "play the UI script FILE headless (fresh temporary data unless --data-dir); exit 1 when a step "
       "fails, 2 when the file does not parse",
       [](Options& o, const std::string& v) { return !v.empty() && ((o.script = v), true); }},
      {"--scene", "NAME", "start in the scene NAME (Lobby or Game) without the splash",
       [](Options& o, const std::string& v) {
         // Compares the text, case included, so "lobby" is refused, and so is the splash.
         if (v != GameScene::LOBBY && v != GameScene::GAME) return false;
         o.scene = v;
         return true;
       },
       "the scenes are Lobby and Game"},
      {"--offline", nullptr, "make the game believe the device is offline (the offline screen shows)",
       [](Options& o, const std::string&) { return o.offline = true; }},
      {"--help", nullptr, "print this help and exit", [](Options& o, const std::string&) { return o.help = true; }},
  };
  return specs;
}
}  // namespace

// Arguments are applied from left to right, so when an option is repeated the last one wins.
ParseResult ParseCommandLine(const std::vector<std::string>& args, Options& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool inlineValue = false;
    // Only the first '=' splits: "--report=a=b.json" gives the key "--report" and the value
    // "a=b.json".
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    const OptionSpec* spec = nullptr;
    for (auto& s : Specs())
      if (arg == s.key) spec = &s;
    // Names the argument as it was typed, with any value after the '='.
    if (!spec) return {false, "unknown option: " + args[i]};
    if (spec->argName) {
      // An inline value skips the test below, so a value that itself starts with "--" can be given
      // as "--data-dir=--odd".
      if (!inlineValue) {
        // The next option is not a value: "--data-dir --headless" lacks its directory.
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
          return {false, std::string("missing value for ") + spec->key};
        // Steps over the value, or the next round would read it as an option.
        value = args[++i];
      }
      if (!spec->apply(out, value))
        return {false, std::string("bad value for ") + spec->key + ": '" + value + "'" +
                           (spec->valuesHint ? std::string(" (") + spec->valuesHint + ")" : "")};
    } else {
      // Refused rather than ignored, since "--headless=false" would otherwise switch headless on.
      if (inlineValue) return {false, std::string(spec->key) + " takes no value"};
      spec->apply(out, value);
    }
  }
  return {};
}

std::string UsageText(const std::string& program) {
  std::ostringstream os;
  os << "Usage: " << program << " [options]\n\nOptions:\n";
  for (auto& s : Specs()) {
    std::string left = std::string("  ") + s.key + (s.argName ? std::string(" ") + s.argName : "");
    os << left;
    // Help texts line up at column 22: "  --seed N" has 10 characters and gets 12 spaces. A label
    // of 22 or more would put its help on the next line, at the same column.
    if (left.size() < 22)
      os << std::string(22 - left.size(), ' ');
    else
      os << "\n" << std::string(22, ' ');
    os << s.help << "\n";
  }
  return os.str();
}
