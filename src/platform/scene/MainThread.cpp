/*
 * Carries callbacks from any thread to the one that calls Drain, through a queue guarded by a
 * mutex.
 */
#include "platform/scene/MainThread.h"

#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Log.h"

namespace MainThread {
namespace {
std::mutex g_mutex;
std::vector<std::function<void()>> g_queue;
// Holds the thread that ran static initialisation until BindToCurrentThread replaces it.
std::thread::id g_main = std::this_thread::get_id();
}  // namespace

void Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_queue.push_back(std::move(fn));
}

int Drain() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Callbacks run after the lock is released, so one may call Post without deadlock; its work
    // waits for the next Drain.
    work.swap(g_queue);
  }
  for (auto& fn : work) {
    try {
      fn();
    } catch (const std::exception& e) {
      Log::Error(std::string("Main-thread callback threw: ") + e.what());
    } catch (...) {
      Log::Error("Main-thread callback threw an unknown exception");
    }
  }
  return static_cast<int>(work.size());
}

bool IsMainThread() { return std::this_thread::get_id() == g_main; }
void BindToCurrentThread() { g_main = std::this_thread::get_id(); }
}  // namespace MainThread
