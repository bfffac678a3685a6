#pragma once
#include "app/CommandLine.h"

// `--screenshot FILE`: plays an autoplay run on the simulated clock until options.at unscaled
// seconds since start-up, draws that frame offscreen at the picture size and writes it as PNG.
// Returns 0, or 1 with the reason logged when no GL context can be had or FILE cannot be written.
int RunScreenshot(const Options& options);
