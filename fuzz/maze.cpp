// The maze settings of the arena template, Map.json, as the arena loads them.
#include <cmath>

#include "arena/ArenaTemplates.h"
#include "platform/assets/Assets.h"
#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process, so later inputs find the asset root and the registered templates in
  // place.
  static const bool ready = [] {
    fuzz::QuietLog();
    Assets::SetRoot(fuzz::Scratch());
    ArenaTemplates::Register();
    return true;
  }();
  (void)ready;
  // Drops what earlier inputs loaded, so that this input's Map.json is the one examined.
  Assets::UnloadAll();
  fuzz::Put("Map.json", fuzz::Text(data, size));
  const StageSetting::Maze maze = ArenaTemplates::LoadMazeSetting();
  // Comes before the cell count below, which is worked out from Size and means nothing for NaN or
  // infinity.
  for (float v : {maze.Size, maze.TeamSize, maze.WallPlacementThreshold, maze.CubePlacementThreshold})
    if (!std::isfinite(v)) fuzz::Fail("a maze setting that is not a finite number");
  if (StageSetting::MazeCountOf(maze.Size) > 100) fuzz::Fail("a maze of more than 100 cells a side");
  return 0;
}
