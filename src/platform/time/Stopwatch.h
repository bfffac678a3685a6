#pragma once
#include <chrono>

// Monotonic seconds, for frame pacing and the debug timers.
inline double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Adds the time since `mark` to `slot` and moves the mark; nothing unless `on`.
inline void Lap(bool on, double& mark, double& slot) {
  if (!on) return;
  const double t = SteadySeconds();
  slot += t - mark;
  mark = t;
}
