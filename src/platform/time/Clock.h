#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Wall clock for the game's services. Tests freeze it with SetFake so dates and stamps are predictable.
namespace Clock {
int64_t UtcNowUnixSeconds();
// Current UTC date as "MM/DD/YYYY".
std::string UtcShortDate();
// Pure formatters, shared by the live clock and tests.
std::string FormatShortDate(int64_t unixSeconds);
// "YYYYMMDDTHHMMSSZ", used for file stamps.
std::string FormatCompactUtc(int64_t unixSeconds);
// nullopt returns to the real clock.
void SetFake(std::optional<int64_t> unixSeconds);
// Moves the fake clock; with no fake set, freezes the clock at the real time first.
void AdvanceFake(int64_t seconds);
bool IsFake();
}  // namespace Clock
