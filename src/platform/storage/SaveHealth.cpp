/*
 * Keeps the first save problem of the run and a flag for its single notice, both guarded by one
 * mutex.
 */
#include "platform/storage/SaveHealth.h"

#include <mutex>

#include "platform/base/Log.h"

namespace SaveHealth {
namespace {
std::mutex g_mutex;
std::optional<std::string> g_problem;
bool g_noticeTaken = false;
}  // namespace

void Report(const std::string& problem) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_problem) return;
    g_problem = problem;
  }
  // Logged after the lock is released, so the logger never runs with g_mutex held.
  Log::Error(std::string(NOTICE) + ": " + problem);
}

std::optional<std::string> Problem() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_problem;
}

bool TakeNotice() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_problem || g_noticeTaken) return false;
  g_noticeTaken = true;
  return true;
}

void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_problem.reset();
  g_noticeTaken = false;
}
}  // namespace SaveHealth
