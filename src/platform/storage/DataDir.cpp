#include "platform/storage/DataDir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/Log.h"

namespace {
constexpr const char* kAppDirName = "wobble-arena";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// One level: mkdir, accepting a directory that is already there (possibly made by a racing process).
bool MakeOne(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  const int err = errno;
  struct stat st {};
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  Log::Error("Cannot create directory " + path + ": " + std::strerror(err == EEXIST ? ENOTDIR : err));
  return false;
}
}  // namespace

std::string DefaultDataDir() {
  const std::string xdg = Env("XDG_DATA_HOME");
  if (!xdg.empty()) return xdg + "/" + kAppDirName;
  const std::string home = Env("HOME");
  if (home.empty()) return {};
  return home + "/.local/share/" + kAppDirName;
}

bool EnsurePrivateDir(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      Log::Error("Cannot use " + path + " as a directory: something else is there");
      return false;
    }
  } else {
    // Walk the parents from the top so each missing level is made private.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
      const std::string prefix = path.substr(0, pos);
      if (prefix.empty() || prefix.back() == '/') continue;
      if (::stat(prefix.c_str(), &st) == 0) continue;
      if (!MakeOne(prefix)) return false;
    }
    if (!MakeOne(path)) return false;
    if (::stat(path.c_str(), &st) != 0) return false;
  }
  // The umask can strip owner bits and an older leaf may be looser: insist on exactly 0700.
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    Log::Error("Cannot make " + path + " private: " + std::strerror(errno));
    return false;
  }
  return true;
}
