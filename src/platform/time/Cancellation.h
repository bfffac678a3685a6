#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

// Counts cancellations, so that a scheduler can tell that none happened since it last looked.
inline std::atomic<uint64_t>& CancellationGeneration() {
  static std::atomic<uint64_t> generation{0};
  return generation;
}

// A cancellation source and the tokens it hands out. Copies share one flag.
class CancellationToken {
 public:
  CancellationToken() = default;
  bool IsCancellationRequested() const { return flag_ && *flag_; }
  bool CanBeCanceled() const { return static_cast<bool>(flag_); }

 private:
  friend class CancellationTokenSource;
  explicit CancellationToken(std::shared_ptr<bool> f) : flag_(std::move(f)) {}
  std::shared_ptr<bool> flag_;
};

class CancellationTokenSource {
 public:
  CancellationTokenSource() : flag_(std::make_shared<bool>(false)) {}
  void Cancel() {
    if (*flag_) return;
    *flag_ = true;
    CancellationGeneration().fetch_add(1, std::memory_order_relaxed);
  }
  bool IsCancellationRequested() const { return *flag_; }
  CancellationToken Token() const { return CancellationToken(flag_); }

 private:
  std::shared_ptr<bool> flag_;
};
using CancellationSourcePtr = std::shared_ptr<CancellationTokenSource>;
inline CancellationSourcePtr NewCancellationSource() { return std::make_shared<CancellationTokenSource>(); }
