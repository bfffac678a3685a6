#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The one command line of the game binary. Every option is declared once, in
// CommandLine.cpp, with its key, argument and help text; the usage text comes from there.
struct Options {
  bool headless = false;
  std::optional<uint64_t> seed;
  std::string dataDir;  // empty: the default data directory
  bool help = false;
  std::string dumpArena;  // write one generated arena as JSON here and exit
  bool autoplay = false;
  int matches = 1;
  std::string report;  // write the autoplay report here
  std::string assets;  // asset folder; empty: found next to the binary
  int windowWidth = 480, windowHeight = 1040;
  bool vsync = true;
  std::string screenshot;  // play to `at` seconds, write a picture here and exit
  double at = 5.0;
  int shotWidth = 0, shotHeight = 0;  // 0: the window's size
  // Not on the command line: the number of the first autoplay match, for tools that play one
  // match of a longer run (odd-numbered matches take the rewarded adverts).
  int firstMatch = 1;
  std::string script;    // play this UI script headless and exit with its status
  std::string scene;     // start in this scene, without the splash; empty: the start-up scene
  bool offline = false;  // the game believes the device is offline
};

struct ParseResult {
  bool ok = true;
  std::string error;  // what was wrong, when !ok
};

ParseResult ParseCommandLine(const std::vector<std::string>& args, Options& out);
std::string UsageText(const std::string& program);
