#pragma once
#include <functional>

#include "platform/time/Cancellation.h"

// A local stand-in for a social-platform SDK: initialisation completes after a short real-time
// latency on the main thread; activating the app is counted.
class SocialSdk {
 public:
  static SocialSdk& Instance();
  // Back to a new process's state.
  void Reset();

  bool IsInitialized() const { return initialized_; }
  // Completes on the main thread; a second call while one is pending only adds its completion.
  void Init(std::function<void()> onInitComplete);
  void ActivateApp();
  int ActivateCount() const { return activations_; }

  // Test settings: whether initialisation succeeds, whether Init throws, and its latency.
  void SetInitSucceeds(bool succeeds) { initSucceeds_ = succeeds; }
  void SetInitThrows(bool throws) { initThrows_ = throws; }
  void SetInitLatencySeconds(double seconds) { latencySeconds_ = seconds; }

 private:
  SocialSdk() = default;
  bool initialized_ = false;
  bool initSucceeds_ = true;
  bool initThrows_ = false;
  double latencySeconds_ = 0.1;
  int activations_ = 0;
  CancellationTokenSource pending_;
};
