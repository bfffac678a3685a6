#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "arena/StageSetting.h"
#include "core/GameTypes.h"
#include "platform/base/Math.h"
#include "platform/scene/Prefab.h"

// The code-built templates of the arena, loadable by key: the cube "Cube", the team plate
// "Plate" and the arena "Map" (its maze settings come from the asset "Map", assets/Map.json).
namespace ArenaTemplates {
inline constexpr const char* CUBE_KEY = "Cube";
inline constexpr const char* PLATE_KEY = "Plate";
inline constexpr const char* MAP_KEY = "Map";
// The plate's slab: wide enough for a row of four finished models at half size.
inline constexpr Vector3 PLATE_SIZE{36.0f, 0.2f, 24.0f};
inline constexpr float GROUND_THICKNESS = 10.0f;
inline constexpr int START_POSITIONS = 5;

// Everything generation needs outside a match, except the physics world (its owner adds it to
// the engine): layer names and matrix, the palette and model loaders, these templates.
// Safe to call more than once.
void Register();

// The maze settings of the asset "Map"; the defaults of StageSetting::Maze when it cannot be read.
StageSetting::Maze LoadMazeSetting();
// The largest maze side a settings file may ask for: 100 cells a side.
inline constexpr float MAX_MAZE_SIZE = 100 * StageSetting::CELL_SIZE;
// Settings read from a JSON object; false with `error` set when a field is not a number, is
// beyond a float, or the maze is larger than MAX_MAZE_SIZE.
bool ParseMaze(const nlohmann::json& doc, StageSetting::Maze& out, std::string& error);

PrefabPtr MakeCubeTemplate();
PrefabPtr MakePlateTemplate();
// An arena template for the given settings; "Map" is this with LoadMazeSetting().
// startsPerTeam beyond START_POSITIONS (benchmarks of crowded matches) stand in rows behind them.
PrefabPtr MakeArenaTemplate(const StageSetting::Maze& maze, int startsPerTeam = START_POSITIONS);
// Start position `index` of a team: inside its area, in front of its plate.
Vector3 StartPosition(const StageSetting::Maze& maze, TeamType team, int index);
// The way a team's plate faces: towards the middle of the maze.
Quaternion PlateRotation(TeamType team);
}  // namespace ArenaTemplates
