/*
 * Gives steady seconds that a test can replace; the fake value is shared by the whole process, and
 * one mutex guards each read and write of it.
 */
#include "platform/time/WallClock.h"

#include <mutex>

#include "platform/time/Stopwatch.h"

namespace WallClock {
namespace {
std::mutex g_mutex;
std::optional<double> g_fake;
}  // namespace

double NowSeconds() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_fake ? *g_fake : SteadySeconds();
}

void SetFake(std::optional<double> seconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fake = seconds;
}

void AdvanceFake(double seconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // With the real clock at 50, advancing by 2 pins it at 52.
  g_fake = (g_fake ? *g_fake : SteadySeconds()) + seconds;
}

bool IsFake() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_fake.has_value();
}
}  // namespace WallClock
