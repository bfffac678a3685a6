#pragma once
#include <filesystem>
#include <fstream>
#include <string>

// The game's asset folder with a small, sparse arena, for tests that run whole matches of the
// binary to check what happens around a match rather than in it. Made once per folder.
inline std::string SmallArenaAssets(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  if (!fs::exists(dir / "Map.json")) {
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(WOBBLE_SOURCE_ASSETS))
      if (entry.path().filename() != "Map.json") fs::create_symlink(entry.path(), dir / entry.path().filename());
    std::ofstream(dir / "Map.json")
        << R"({"Size": 160, "TeamSize": 60, "WallPlacementThreshold": 0.3, "CubePlacementThreshold": 0.6})";
  }
  return dir.string();
}
