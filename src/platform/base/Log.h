#pragma once
#include <functional>
#include <string>

// One line per message on stderr, with its level.
namespace Log {
enum class Level { Info, Warning, Error };
void Info(const std::string& msg);
void Warning(const std::string& msg);
void Error(const std::string& msg);
void Write(Level level, const std::string& msg);
const char* LevelName(Level level);
// Tests listen here; the sink sees every line before it is printed. Returns the previous sink.
using Sink = std::function<void(Level, const std::string&)>;
Sink SetSink(Sink sink);
// Silences stderr (the sink still hears everything); used by noisy tests.
void SetQuiet(bool quiet);
}  // namespace Log
