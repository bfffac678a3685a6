/*
 * Parses the command line and runs the game; a bad command line exits with 2, help with 0, and
 * otherwise RunGame's result is the exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Game.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  ParseResult parsed = ParseCommandLine(args, options);
  if (!parsed.ok) {
    std::fprintf(stderr, "wobble: %s\n\n%s", parsed.error.c_str(), UsageText("wobble").c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText("wobble").c_str(), stdout);
    return 0;
  }
  return RunGame(options, argc > 0 ? argv[0] : "wobble");
}
