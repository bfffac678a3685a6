#pragma once
#include <string>

#include "app/CommandLine.h"

// Generates one arena, writes it as JSON to options.dumpArena and returns the exit status.
int DumpArena(const Options& options);
