#pragma once
#include <string>

class Engine;
struct UiScript;

// Plays a UI script against the app from start-up: `firstScene` loads as it does in the window,
// and the script's taps and drags are the only input. Returns 0 when every step is done, 1 (with
// the failing step on stderr) when one cannot be.
int RunScript(Engine& engine, const UiScript& script, const std::string& firstScene);
