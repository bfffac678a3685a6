#pragma once
#include "app/CommandLine.h"

// Plays options.matches matches headless with the autopilot on the player's jelly, prints one
// line per match and writes the report when asked. Returns the exit status.
int RunAutoplay(const Options& options, uint64_t seed);
