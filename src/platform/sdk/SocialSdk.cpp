/*
 * Simulates an SDK start-up: Init starts a coroutine that waits in real time, then marks the SDK
 * initialised and runs the caller's completion.
 */
#include "platform/sdk/SocialSdk.h"

#include <algorithm>
#include <stdexcept>

#include "platform/time/Task.h"

namespace {
Task RunAfterRealtime(double ms, std::function<void()> action, CancellationToken token) {
  co_await WaitRealtimeMs(ms, token);
  action();
}
}  // namespace

SocialSdk& SocialSdk::Instance() {
  static SocialSdk sdk;
  return sdk;
}

void SocialSdk::Reset() {
  // The old source stays cancelled, so later Init calls need a token from a new one.
  pending_.Cancel();
  pending_ = CancellationTokenSource();
  initialized_ = false;
  initSucceeds_ = true;
  initThrows_ = false;
  latencySeconds_ = 0.1;
  activations_ = 0;
}

void SocialSdk::Init(std::function<void()> onInitComplete) {
  if (initThrows_) throw std::runtime_error("social SDK: platform configuration missing");
  RunAfterRealtime(
      std::max(0.0, latencySeconds_) * 1000.0,
      [this, done = std::move(onInitComplete)] {
        // The completion runs after a failed initialisation too; IsInitialized tells the outcome.
        if (initSucceeds_) initialized_ = true;
        if (done) done();
      },
      pending_.Token());
}

void SocialSdk::ActivateApp() {
  if (initialized_) ++activations_;
}
