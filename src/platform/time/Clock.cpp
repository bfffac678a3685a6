/*
 * Supplies the current UTC time in whole seconds and turns such values into date strings. A
 * mutex-guarded optional override decides whether a reading is the system clock or a held value.
 * The formatters take their seconds as an argument and touch no shared state.
 */
#include "platform/time/Clock.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace Clock {
namespace {
std::mutex g_mutex;
std::optional<int64_t> g_fake;

int64_t RealNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
};

Civil ToCivil(int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds t{seconds{unixSeconds}};
  // floor rounds towards the past, so times before 1970 also get a time of day from 0 to 86399: -1
  // is 23:59:59 on 1969-12-31.
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const int64_t secOfDay = (t - day).count();
  return Civil{static_cast<int>(ymd.year()),
               static_cast<unsigned>(ymd.month()),
               static_cast<unsigned>(ymd.day()),
               static_cast<unsigned>(secOfDay / 3600),
               static_cast<unsigned>(secOfDay / 60 % 60),
               static_cast<unsigned>(secOfDay % 60)};
}
}  // namespace

int64_t UtcNowUnixSeconds() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_fake ? *g_fake : RealNow();
}

std::string UtcShortDate() { return FormatShortDate(UtcNowUnixSeconds()); }

std::string FormatShortDate(int64_t unixSeconds) {
  const Civil c = ToCivil(unixSeconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", c.month, c.day, c.year);
  return buf;
}

std::string FormatCompactUtc(int64_t unixSeconds) {
  const Civil c = ToCivil(unixSeconds);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02u%02uT%02u%02u%02uZ", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

void SetFake(std::optional<int64_t> unixSeconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fake = unixSeconds;
}

void AdvanceFake(int64_t seconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Reads g_fake directly: calling UtcNowUnixSeconds here would lock the same non-recursive mutex
  // twice.
  g_fake = (g_fake ? *g_fake : RealNow()) + seconds;
}

bool IsFake() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_fake.has_value();
}
}  // namespace Clock
