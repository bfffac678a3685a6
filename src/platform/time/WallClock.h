#pragma once
#include <optional>

// Monotonic seconds of the machine's own clock, for the few waits that must last real time in
// every mode: a headless run's frame clock runs far faster than real time. Tests set a fake so
// that such waits stay fast and exact.
namespace WallClock {
double NowSeconds();
// nullopt returns to the real clock.
void SetFake(std::optional<double> seconds);
// Moves the fake clock; with no fake set, freezes the clock at the real time first.
void AdvanceFake(double seconds);
bool IsFake();
}  // namespace WallClock
