/*
 * Passes each message to an optional sink and then, unless quiet, to stderr; the level helpers all
 * go through Write, which reads both settings.
 */
#include "platform/base/Log.h"

#include <cstdio>

namespace Log {
namespace {
Sink g_sink;
bool g_quiet = false;
}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::Info: return "INFO";
    case Level::Warning: return "WARNING";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

void Write(Level level, const std::string& msg) {
  // An empty std::function tests false here; calling it would throw.
  if (g_sink) g_sink(level, msg);
  if (g_quiet) return;
  std::fprintf(stderr, "[%s] %s\n", LevelName(level), msg.c_str());
}

void Info(const std::string& msg) { Write(Level::Info, msg); }
void Warning(const std::string& msg) { Write(Level::Warning, msg); }
void Error(const std::string& msg) { Write(Level::Error, msg); }

// Hands the old sink back so that a caller can put it back later; an empty Sink ends the
// listening.
Sink SetSink(Sink sink) {
  Sink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}
void SetQuiet(bool quiet) { g_quiet = quiet; }
}  // namespace Log
