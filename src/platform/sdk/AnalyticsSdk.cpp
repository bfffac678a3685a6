/*
 * Records analytics events as one JSON object per line, in memory and, when a data directory is
 * set, in a local file. LogEvent builds the line and stores it with its name for CountEvents, then
 * AppendLine rotates the file if needed and writes through WriteAll. An event logged while
 * dataDir_ is empty stays in memory only. The dependency check answers through a delayed callback,
 * which Reset cancels.
 */
#include "platform/sdk/AnalyticsSdk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/time/Clock.h"
#include "platform/time/Task.h"

namespace {
Task RunAfterRealtime(double ms, std::function<void()> action, CancellationToken token) {
  co_await WaitRealtimeMs(ms, token);
  action();
}

// Writes all of data, retrying short writes.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // Resumes after the bytes already taken: if 200 of 300 are written, the next call starts at
    // offset 200 with 100 left.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

const char* ToString(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Available:
      return "Available";
    case DependencyStatus::UnavailableDisabled:
      return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid:
      return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing:
      return "UnavailableMissing";
    case DependencyStatus::UnavailableOther:
      return "UnavailableOther";
  }
  return "UnavailableOther";
}

AnalyticsSdk& AnalyticsSdk::Instance() {
  static AnalyticsSdk sdk;
  return sdk;
}

// Clears the in-memory record and settings but leaves files on disk alone.
void AnalyticsSdk::Reset() {
  pending_.Cancel();
  pending_ = CancellationTokenSource();
  dataDir_.clear();
  status_ = DependencyStatus::Available;
  latencySeconds_ = 0.2;
  userId_.clear();
  lines_.clear();
  names_.clear();
}

std::string AnalyticsSdk::FilePath() const { return dataDir_.empty() ? std::string() : dataDir_ + "/" + FILE_NAME; }

void AnalyticsSdk::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
  // Copied now, so the callback reports the status at the time of the call even if it changes
  // during the delay.
  const DependencyStatus status = status_;
  RunAfterRealtime(
      std::max(0.0, latencySeconds_) * 1000.0,
      [done = std::move(done), status] {
        if (done) done(status);
      },
      pending_.Token());
}

void AnalyticsSdk::LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) {
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (const auto& p : parameters) {
    // Parameters keep their given order; a repeated name overwrites the earlier value.
    std::visit([&](const auto& v) { params[p.name] = v; }, p.value);
  }
  nlohmann::ordered_json line;
  line["time"] = Clock::UtcNowUnixSeconds();
  line["event"] = name;
  line["params"] = std::move(params);
  // Game texts are not checked for UTF-8 upstream; replace rather than throw.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // Stored before the file is touched, so counts hold even when writing fails.
  lines_.push_back(text);
  names_.push_back(name);
  if (!dataDir_.empty()) AppendLine(text + "\n");
}

int AnalyticsSdk::CountEvents(const std::string& name) const {
  return static_cast<int>(std::count(names_.begin(), names_.end(), name));
}

bool AnalyticsSdk::AppendLine(const std::string& line) {
  const std::string path = FilePath();
  struct stat st {};
  // Rotates only when the new line would push the file past the limit; landing exactly on it still
  // fits. The rename replaces an earlier ".1", so one old file is kept. If it fails, the line
  // still goes to the current file.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size + static_cast<int64_t>(line.size()) > MAX_FILE_BYTES) {
    if (::rename(path.c_str(), (path + ".1").c_str()) != 0)
      Log::Warning("[Analytics] Cannot rotate " + path + ": " + std::strerror(errno));
  }
  // O_NOFOLLOW makes the open fail if the path is a symbolic link, and O_APPEND puts each write at
  // the current end.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Log::Error("[Analytics] Cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
  // A file left by someone else's umask is made private before anything is added.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Each step runs only if the previous one succeeded: a file with mode 0644 is changed to 0600
  // first, and if that fails nothing is written.
  if (ok && (st.st_mode & 0777) != 0600) ok = ::fchmod(fd, 0600) == 0;
  ok = ok && WriteAll(fd, line);
  if (!ok) Log::Error("[Analytics] Cannot write " + path + ": " + std::strerror(errno));
  ::close(fd);
  return ok;
}
