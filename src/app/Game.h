#pragma once
#include <string>

#include "app/CommandLine.h"

// Sets up the engine, the asset folder, the data directory and the random generator, then
// runs what the options ask for. Returns the process exit status.
int RunGame(const Options& options, const std::string& argv0);

// True when a window can be opened (a display is set).
bool HasDisplay();
