#pragma once
#include <string>

#include "app/CommandLine.h"

// `--screenshot FILE`: plays the app's road with the autopilot on the simulated clock from
// `firstScene` until options.at unscaled seconds since start-up, draws that frame offscreen at
// the picture size and writes it as PNG. Returns 0, or 1 with the reason logged when no GL
// context can be had or FILE cannot be written.
int RunScreenshot(const Options& options, const std::string& firstScene);
