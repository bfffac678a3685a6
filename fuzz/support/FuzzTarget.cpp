/*
 * Puts input and asset files into one temporary folder per process, and ends the process when that
 * or a target's check fails. The folder is made on the first call of Scratch(), which Put and
 * CopyAssets use to turn relative names into full paths. Files stay there between inputs until
 * they are overwritten or removed by the target.
 */
#include "FuzzTarget.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/Log.h"

namespace fs = std::filesystem;

namespace fuzz {
namespace {
struct ScratchFolder {
  ScratchFolder() {
    std::error_code ec;
    std::string base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path(ec).string();
    // mkdtemp writes the unique name over the six X's, so it needs this string's own buffer, and
    // path is taken only afterwards.
    std::string pattern = base + "/wobble-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) Fail("cannot make a scratch folder in " + base);
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};
}  // namespace

const std::string& Scratch() {
  // Built on first use and destroyed at a normal exit, which removes the folder.
  static ScratchFolder folder;
  return folder.path;
}

std::string Put(const std::string& relative, std::string_view bytes) {
  fs::path path = fs::path(Scratch()) / relative;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path.string());
  return path.string();
}

void CopyAssets(const std::string& folder) {
  const fs::path from = fs::path(WOBBLE_SOURCE_ASSETS) / folder;
  const fs::path to = fs::path(Scratch()) / folder;
  std::error_code ec;
  fs::create_directories(to, ec);
  int copied = 0;
  for (const auto& entry : fs::directory_iterator(from, ec))
    if (entry.is_regular_file() &&
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing, ec))
      ++copied;
  if (ec || copied == 0) Fail("cannot copy the files of " + from.string());
}

void QuietLog() {
  // A variable that is set but empty counts as unset.
  if (const char* verbose = std::getenv("FUZZ_VERBOSE"); verbose && *verbose) return;
  Log::SetSink(nullptr);
  Log::SetQuiet(true);
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  // abort runs no static destructors, so the scratch folder stays behind with the failing input's
  // files.
  std::abort();
}
}  // namespace fuzz
