/*
 * Checks, without opening anything, that the asset folder and the template file in it exist, and
 * stops at the first problem.
 */
#include "app/AssetFolder.h"

#include <filesystem>

#include "arena/ArenaTemplates.h"

namespace fs = std::filesystem;

bool CheckAssetFolder(const std::string& dir, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    // is_directory is false for an absent path and for a plain file alike; exists tells them
    // apart.
    error = "asset folder " + dir + ": " + (fs::exists(dir, ec) ? "not a folder" : "missing");
    return false;
  }
  const std::string map = std::string(ArenaTemplates::MAP_KEY) + ".json";
  if (!fs::is_regular_file(fs::path(dir) / map, ec)) {
    error = "asset folder " + dir + ": holds no arena template (" + map + " is missing)";
    return false;
  }
  return true;
}
