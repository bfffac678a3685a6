#pragma once
#include <string>

#include "app/CommandLine.h"

// Plays the app's road options.matches times headless from `firstScene` with the autopilot
// tapping every screen and steering the player's jelly: into the match, through it and its
// ending, back to the lobby. Prints one line per match and writes the report when asked.
// Returns the exit status; a screen that never offers what the autopilot waits for ends the
// run, naming the scene and the control.
int RunAutoplay(const Options& options, uint64_t seed, const std::string& firstScene);
