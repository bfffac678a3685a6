#include "platform/time/Task.h"

#include <algorithm>
#include <limits>

#include "platform/base/Log.h"
#include "platform/time/Time.h"
#include "platform/time/WallClock.h"

namespace {
// Live schedulers, oldest first; the newest is the current one (a fresh engine per test), and
// when it goes the one before comes back, whatever order they are destroyed in.
std::vector<TaskScheduler*>& Live() {
  static std::vector<TaskScheduler*> live;
  return live;
}
TaskScheduler* g_current = nullptr;
bool g_makingSpare = false;

TaskScheduler& Sched() {
  if (g_current) return *g_current;
  // Waits begun while no engine runs go to a spare scheduler that nobody ticks. It never becomes
  // current, or it would take the routines of every engine made later.
  static TaskScheduler* spare = [] {
    Live();  // made first, so it outlives the spare at exit
    g_makingSpare = true;
    static TaskScheduler s;
    g_makingSpare = false;
    return &s;
  }();
  return *spare;
}

CancellationToken AlreadyCancelled() {
  CancellationTokenSource source;
  source.Cancel();
  return source.Token();
}
}  // namespace

void Task::await_suspend(std::coroutine_handle<> h) const {
  if (state_->cancelled || state_->faulted) {
    // Not destroyed here: this awaiter lives in the frame that would be freed under it.
    Sched().EndLater(h);
    return;
  }
  state_->continuation = h;
}

void Task::promise_type::unhandled_exception() {
  state->faulted = true;
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Error("Routine " + state->name + " threw: " + e.what());
  } catch (...) {
    Log::Error("Routine " + state->name + " threw an unknown exception");
  }
}

Task::promise_type::~promise_type() {
  // Destroyed without finishing: the routine was cancelled at a wait.
  if (!state->done && !state->faulted) {
    state->cancelled = true;
    // A routine awaiting this one ends with it.
    if (state->continuation) {
      auto cont = state->continuation;
      state->continuation = {};
      cont.destroy();
    }
  }
}

TaskScheduler* TaskScheduler::Current() { return &Sched(); }

TaskScheduler::TaskScheduler() {
  if (g_makingSpare) return;
  Live().push_back(this);
  g_current = this;
}

TaskScheduler::~TaskScheduler() {
  Clear();
  std::erase(Live(), this);
  g_current = Live().empty() ? nullptr : Live().back();
}

void TaskScheduler::Add(Waiter w) {
  if (w.token.IsCancellationRequested()) cancelledAdded_ = true;
  w.tick = tick_;
  w.frame = Time::FrameCount();
  gameDue_.push_back(w.clock == Clock::Game ? w.due : -std::numeric_limits<double>::infinity());
  waiters_.push_back(std::move(w));
}

void TaskScheduler::EndLater(std::coroutine_handle<> h) { Add({h, Clock::NextFrame, 0.0, AlreadyCancelled(), 0}); }

void TaskScheduler::Tick() {
  ++tick_;
  const double game = Time::GameTime();
  const double real = Time::RealtimeSinceStartup();
  const int frame = Time::FrameCount();
  // Only the waits present now take part; a routine that waits again is appended, for the next tick.
  const size_t count = waiters_.size();
  // Tokens are read only when something was cancelled since the last look, also by a routine
  // resumed in this pass (a later wait of the pass then ends in it).
  std::atomic<uint64_t>& generation = CancellationGeneration();
  const uint64_t atStart = generation.load(std::memory_order_relaxed);
  bool checkTokens = atStart != seenGeneration_ || cancelledAdded_;
  cancelledAdded_ = false;
  seenGeneration_ = atStart;
  const double gameDue = game + 1e-7;
  // Resuming may append to the list (and move it): slots are reached by index, never held.
  for (size_t i = 0; i < count && i < waiters_.size(); ++i) {
    if (!checkTokens) checkTokens = generation.load(std::memory_order_relaxed) != atStart;
    if (!checkTokens) {
      // Game waits that are not due are passed by their due times alone; nothing runs meanwhile,
      // so no token can change.
      const size_t end = std::min(count, waiters_.size());
      const double* dueAt = gameDue_.data();
      while (i < end && !(gameDue >= dueAt[i])) ++i;
      if (i == end) break;
    }
    Waiter& w = waiters_[i];
    if (!w.handle) continue;
    if (checkTokens && w.token.IsCancellationRequested()) {
      std::coroutine_handle<> h = w.handle;
      Retire(i);
      h.destroy();
      continue;
    }
    bool due = false;
    switch (w.clock) {
      case Clock::Game:
        due = gameDue >= w.due;
        break;
      case Clock::Realtime:
        due = real + 1e-7 >= w.due;
        break;
      case Clock::Wall:
        due = WallClock::NowSeconds() + 1e-7 >= w.due;
        break;
      // By frame, not by tick: a wait begun in an Update before this frame's tick is not due yet.
      case Clock::NextFrame:
        due = w.tick < tick_ && w.frame < frame;
        break;
    }
    if (!due) continue;
    std::coroutine_handle<> h = w.handle;
    Retire(i);
    h.resume();
  }
  // Pack once the empty slots outnumber the waits, keeping the order.
  if (ended_ > 32 && ended_ * 2 > waiters_.size()) {
    size_t kept = 0;
    for (size_t i = 0; i < waiters_.size(); ++i) {
      if (!waiters_[i].handle) continue;
      if (kept != i) {
        waiters_[kept] = std::move(waiters_[i]);
        gameDue_[kept] = gameDue_[i];
      }
      ++kept;
    }
    waiters_.resize(kept);
    gameDue_.resize(kept);
    ended_ = 0;
  }
}

void TaskScheduler::Retire(size_t index) {
  Waiter& w = waiters_[index];
  w.handle = {};
  w.token = {};
  gameDue_[index] = std::numeric_limits<double>::infinity();
  ++ended_;
}

void TaskScheduler::Clear() {
  std::vector<Waiter> all;
  all.swap(waiters_);
  gameDue_.clear();
  ended_ = 0;
  for (auto& w : all)
    if (w.handle) w.handle.destroy();
  // Destroying frames can register nothing new, but be safe.
  if (!waiters_.empty()) Clear();
}

void WaitMs::await_suspend(std::coroutine_handle<> h) {
  double seconds = std::max(0.0, ms) / 1000.0;
  Sched().Add({h, TaskScheduler::Clock::Game, Time::GameTime() + seconds, token, 0});
}

void WaitRealtimeMs::await_suspend(std::coroutine_handle<> h) {
  double seconds = std::max(0.0, ms) / 1000.0;
  Sched().Add({h, TaskScheduler::Clock::Realtime, Time::RealtimeSinceStartup() + seconds, token, 0});
}

void WaitWallClockMs::await_suspend(std::coroutine_handle<> h) {
  double seconds = std::max(0.0, ms) / 1000.0;
  Sched().Add({h, TaskScheduler::Clock::Wall, WallClock::NowSeconds() + seconds, token, 0});
}

void NextFrame::await_suspend(std::coroutine_handle<> h) {
  Sched().Add({h, TaskScheduler::Clock::NextFrame, 0.0, token, 0});
}

Task DelayedCall(double ms, std::function<void()> action, CancellationToken token) {
  co_await WaitMs(ms, token);
  if (action) action();
}
