#pragma once
// Shared pieces of the fuzz targets. Each fuzz/<name>.cpp defines LLVMFuzzerTestOneInput and
// feeds one input to one loader of outside data, the way the game reads it. Built with
// -DWOBBLE_FUZZ=ON it is a libFuzzer program; in every other build the plain driver in
// Replay.cpp runs it over its committed corpus, fuzz/corpus/<name>/, as a test.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {
// A private folder for the files a target writes, removed when the process ends. In
// /dev/shm when there is one: the targets write a file for every input.
const std::string& Scratch();
// Writes bytes to Scratch()/relative (its folders made) and returns the full path.
std::string Put(const std::string& relative, std::string_view bytes);
// Copies the files of the committed asset folder's `folder` (not its subfolders) into the same
// place under Scratch().
void CopyAssets(const std::string& folder);
// Silences the game's log: every bad input is reported, and reports are not what is tested.
// FUZZ_VERBOSE=1 in the environment keeps it, to see why an input is refused.
void QuietLog();
// Stops the process with a message: an invariant of the loader does not hold.
[[noreturn]] void Fail(const std::string& what);

inline std::string_view Text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }
}  // namespace fuzz
