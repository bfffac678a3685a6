#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "platform/time/Cancellation.h"

// Routines are C++20 coroutines that run on the main thread, started eagerly and left
// running. They resume only from the scheduler, in the per-frame update. A wait whose token
// is cancelled ends its routine silently: the frame is destroyed without being resumed.
//
// A coroutine's parameters are copied into its frame, but a lambda's captures are not:
// write routines as functions or member functions taking what they need by value, never as
// capturing lambdas that outlive their call.
struct TaskState {
  bool done = false;
  bool cancelled = false;
  bool faulted = false;
  std::string name;
  std::coroutine_handle<> continuation;
};

class Task {
 public:
  struct promise_type {
    std::shared_ptr<TaskState> state = std::make_shared<TaskState>();
    promise_type(std::source_location loc = std::source_location::current()) { state->name = loc.function_name(); }
    Task get_return_object() { return Task(state); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        auto st = h.promise().state;
        auto cont = st->continuation;
        st->continuation = {};
        h.destroy();
        if (cont && st->faulted) {
          // A failed child ends its awaiter (whose own frame-destruction ends the chain).
          cont.destroy();
          return std::noop_coroutine();
        }
        return cont ? cont : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() { state->done = true; }
    void unhandled_exception();
    ~promise_type();
  };

  Task() = default;
  bool IsDone() const { return !state_ || state_->done || state_->cancelled || state_->faulted; }
  bool IsCancelled() const { return state_ && state_->cancelled; }
  bool IsFaulted() const { return state_ && state_->faulted; }

  // co_await on a Task resumes when it finishes; a cancelled or faulted child ends the awaiter too,
  // also when it had ended before the await.
  bool await_ready() const { return !state_ || state_->done; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const {}

 private:
  explicit Task(std::shared_ptr<TaskState> s) : state_(std::move(s)) {}
  std::shared_ptr<TaskState> state_;
};

// The scheduler behind the awaitables below. One per engine.
class TaskScheduler {
 public:
  enum class Clock { Game, Realtime, Wall, NextFrame };
  struct Waiter {
    std::coroutine_handle<> handle;
    Clock clock;
    double due;
    CancellationToken token;
    uint64_t tick;
    int frame = 0;  // Time::FrameCount() when the wait began
  };
  static TaskScheduler* Current();
  TaskScheduler();
  ~TaskScheduler();

  // Resumes every routine whose wait is due; cancelled waits destroy their routine.
  void Tick();
  void Add(Waiter w);
  int PendingCount() const { return static_cast<int>(waiters_.size() - ended_); }
  // Destroys every waiting routine (engine shutdown, test tear-down).
  void Clear();
  // Ends a suspended routine on the next tick, as a cancelled wait would.
  void EndLater(std::coroutine_handle<> h);

 private:
  // Ends a wait in place; its slot stays, empty, until the list is packed.
  void Retire(size_t index);

  // In the order the waits began. A tick leaves its ended waits as empty slots (no handle) and
  // packs the list only when they are many, so a long list of idle waits costs one look each.
  std::vector<Waiter> waiters_;
  // Beside each wait, the game time it is due at: lower for the waits of other clocks, which are
  // always looked at, and infinite for an empty slot. A tick that need not read tokens passes the
  // waits that are not due by this list alone, without touching the waits themselves.
  std::vector<double> gameDue_;
  size_t ended_ = 0;
  uint64_t tick_ = 0;
  // Cancellations up to this generation have ended their waits; a wait that came cancelled
  // sets cancelledAdded_. Without either, a tick need not look at any token.
  uint64_t seenGeneration_ = 0;
  bool cancelledAdded_ = false;
};

// Waits of game (scaled) time on the per-frame timing.
struct WaitMs {
  double ms;
  CancellationToken token;
  explicit WaitMs(double milliseconds, CancellationToken t = {}) : ms(milliseconds), token(std::move(t)) {}
  bool await_ready() const { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const {}
};
inline WaitMs WaitSeconds(double seconds, CancellationToken t = {}) { return WaitMs(seconds * 1000.0, std::move(t)); }
// Waits of real time (unscaled; the simulated clock in headless runs).
struct WaitRealtimeMs {
  double ms;
  CancellationToken token;
  explicit WaitRealtimeMs(double milliseconds, CancellationToken t = {}) : ms(milliseconds), token(std::move(t)) {}
  bool await_ready() const { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const {}
};
// Waits of the machine's own clock (WallClock), also in headless runs; they resume on the main
// thread at the first frame after they are due.
struct WaitWallClockMs {
  double ms;
  CancellationToken token;
  explicit WaitWallClockMs(double milliseconds, CancellationToken t = {}) : ms(milliseconds), token(std::move(t)) {}
  bool await_ready() const { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const {}
};
// Resumes on the next frame (the frame after the one in which the wait began).
struct NextFrame {
  CancellationToken token;
  NextFrame() = default;
  explicit NextFrame(CancellationToken t) : token(std::move(t)) {}
  bool await_ready() const { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const {}
};

// Runs action after `ms` of game time unless the token is cancelled first.
Task DelayedCall(double ms, std::function<void()> action, CancellationToken token = {});
