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

// One level: mkdir, accepting a directory that is already there (possibly made by a racing
// process). created tells whether this call made it.
bool MakeOne(const std::string& path, bool& created) {
  created = false;
  if (::mkdir(path.c_str(), 0700) == 0) {
    created = true;
    return true;
  }
  const int err = errno;
  struct stat st {};
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  Log::Error("Cannot create directory " + path + ": " + std::strerror(err == EEXIST ? ENOTDIR : err));
  return false;
}

// The umask can strip owner bits from a folder just made: insist on exactly 0700.
bool MakePrivate(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    Log::Error("Cannot look at " + path + ": " + std::strerror(errno));
    return false;
  }
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    Log::Error("Cannot make " + path + " private: " + std::strerror(errno));
    return false;
  }
  return true;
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
    // A folder that was there already may be shared (a home, a temporary folder): its mode is
    // its owner's choice. The game's own files in it are private all the same.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
      Log::Warning("The data directory " + path +
                   " can be written by other users, who could change or replace the save in it");
    return true;
  }
  // Walk the parents from the top so each level made here is private.
  bool created = false;
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    const std::string prefix = path.substr(0, pos);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (::stat(prefix.c_str(), &st) == 0) continue;
    if (!MakeOne(prefix, created)) return false;
    if (created && !MakePrivate(prefix)) return false;
  }
  if (!MakeOne(path, created)) return false;
  return !created || MakePrivate(path);
}
