#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/Log.h"
#include "platform/scene/MainThread.h"

namespace platform_test {

// A private directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/wobble-platform-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Collects log lines while alive; keeps stderr quiet so expected errors do not look like failures.
class LogCapture {
 public:
  LogCapture() {
    previous_ = Log::SetSink([this](Log::Level level, const std::string& msg) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(level, msg);
    });
    Log::SetQuiet(true);
  }
  ~LogCapture() {
    Log::SetQuiet(false);
    Log::SetSink(std::move(previous_));
  }
  // Error lines containing every fragment.
  int CountErrors(const std::vector<std::string>& fragments) const { return Count(Log::Level::Error, fragments); }
  // Lines of the level containing every fragment.
  int Count(Log::Level wanted, const std::vector<std::string>& fragments) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& [level, msg] : lines_) {
      if (level != wanted) continue;
      bool all = true;
      for (const auto& f : fragments) all = all && msg.find(f) != std::string::npos;
      n += all ? 1 : 0;
    }
    return n;
  }
  int CountErrors() const { return CountErrors(std::vector<std::string>{}); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<Log::Level, std::string>> lines_;
  Log::Sink previous_;
};

// Sets or unsets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Repeats step() until it returns true; the deadline only stops a hang.
template <typename Step>
bool PollUntil(Step step, std::chrono::seconds deadline = std::chrono::seconds(60)) {
  const auto stop = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (step()) return true;
    if (std::chrono::steady_clock::now() > stop) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs the main-thread queue until done() holds.
template <typename Pred>
bool DrainUntil(Pred done, std::chrono::seconds deadline = std::chrono::seconds(60)) {
  return PollUntil(
      [&] {
        MainThread::Drain();
        return done();
      },
      deadline);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Permission bits, or -1 if the file is missing.
inline int ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace platform_test
