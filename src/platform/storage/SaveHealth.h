#pragma once
#include <optional>
#include <string>

// Whether the player's progress can be kept in this run: the first reason it cannot (no save
// store could be opened, a write failed). The screens show the notice once; a headless run
// ends with an error status that names the reason. Thread-safe.
namespace SaveHealth {
// What the player is told.
constexpr const char* NOTICE = "Progress can't be saved";
// Keeps the first problem of the run and logs it once; later ones are left to their own logs.
void Report(const std::string& problem);
std::optional<std::string> Problem();
// True exactly once after the first problem, for the one notice on screen.
bool TakeNotice();
// A new process's state (tests).
void Reset();
}  // namespace SaveHealth
