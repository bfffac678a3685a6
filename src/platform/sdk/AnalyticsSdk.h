#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/time/Cancellation.h"

// A local stand-in for an analytics SDK. Events with text and number parameters are appended
// as JSON lines to events.jsonl in the data directory (mode 0600), one object per line:
//   {"time":<unix seconds>,"event":"<name>","params":{"<name>":<text or number>,...}}
// The dependency check completes asynchronously, on the main thread, after a short real-time
// latency, like the real SDK's task continuation.
enum class DependencyStatus {
  Available = 0,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailableOther
};
const char* ToString(DependencyStatus status);

struct AnalyticsParameter {
  std::string name;
  std::variant<std::string, double, int64_t> value;
};

struct AnalyticsApp {
  std::string name;
};

class AnalyticsSdk {
 public:
  // The SDK's own name for its standard app-open event.
  static constexpr const char* EVENT_APP_OPEN = "app_open";
  static constexpr const char* FILE_NAME = "events.jsonl";
  // The log is rotated to events.jsonl.1 past this size, so it cannot grow without bound.
  static constexpr int64_t MAX_FILE_BYTES = 8 << 20;

  static AnalyticsSdk& Instance();
  // Back to a new process's state (no directory, default status, nothing recorded).
  void Reset();

  // Where events.jsonl lives; empty keeps events in memory only.
  void SetDataDirectory(const std::string& dir) { dataDir_ = dir; }
  const std::string& DataDirectory() const { return dataDir_; }
  std::string FilePath() const;

  // What the next dependency checks report, and how long they take (real time).
  void SetDependencyStatus(DependencyStatus status) { status_ = status; }
  void SetCheckLatencySeconds(double seconds) { latencySeconds_ = seconds; }

  void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done);
  AnalyticsApp* DefaultInstance() { return &app_; }
  // Kept for the events' attribution; never written to the log file or to the log.
  void SetUserId(const std::string& userId) { userId_ = userId; }
  const std::string& UserId() const { return userId_; }
  void LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters = {});

  // Every event logged since the last Reset, oldest first, as the JSON lines written.
  const std::vector<std::string>& RecordedLines() const { return lines_; }
  int CountEvents(const std::string& name) const;

 private:
  AnalyticsSdk() = default;
  bool AppendLine(const std::string& line);

  std::string dataDir_;
  DependencyStatus status_ = DependencyStatus::Available;
  double latencySeconds_ = 0.2;
  AnalyticsApp app_{"[DEFAULT]"};
  std::string userId_;
  std::vector<std::string> lines_;
  std::vector<std::string> names_;
  CancellationTokenSource pending_;
};
