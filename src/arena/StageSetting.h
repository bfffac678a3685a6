#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "arena/BaseModel.h"
#include "arena/ColorGroup.h"
#include "core/GameTypes.h"
#include "platform/base/Math.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"
#include "platform/scene/Prefab.h"
#include "platform/time/Task.h"
#include "units/GameCube.h"

class MeshRenderer;
class TeamPlate;

// The arena of one match: a square maze of wall blocks on the ground, loose cubes scattered in
// small shapes over the free cells, two team areas kept clear at the ends and the two plates
// behind them. It builds itself when the arena object first becomes active.
class StageSetting : public Component {
 public:
  // The maze settings of an arena template.
  struct Maze {
    float Size = 300.0f;                  // side of the square maze, world units
    float TeamSize = 60.0f;               // side of each (cubic) team area
    float WallPlacementThreshold = 0.5f;  // a lattice cell gets walls when a draw in [0, 1] is above it
    float CubePlacementThreshold = 0.5f;  // a cell gets a cube shape when a draw in [0, 1] is above it
  };
  // One cube shape: (offset in cube units, rotation) per cube.
  using CubeModel = std::vector<std::pair<Vector3, Quaternion>>;
  // Where palettes and voxel models come from: the resource folders "Color" and "Base" unless
  // replaced (tests, tools). An empty function keeps the resource folder.
  struct ContentSource {
    std::function<std::vector<ColorGroupPtr>()> colorGroups;
    std::function<std::vector<BaseModelPtr>()> baseModels;
  };
  static void SetContentSource(ContentSource source);

  static constexpr float CELL_SIZE = 20.0f;
  static constexpr float PLATE_HEIGHT = 0.1f;
  static constexpr float PLATE_BACK_OFFSET = 9.0f;

  // Set by the arena template.
  PrefabPtr cubePrefab;
  Ref<MeshRenderer> groundRender;
  std::vector<Ref<GameObject>> startPositionsBlue;  // index 0 is the player's
  Ref<TeamPlate> bluePlate;
  std::vector<Ref<GameObject>> startPositionsRed;
  Ref<TeamPlate> redPlate;
  Maze mazeSetting;

  void Awake() override;
  void OnDestroy() override;
  static Task ScanNextFrame(Ref<StageSetting> self);

  int GetStartPositionCount(TeamType type) const;
  // Callers stay below the count; an index outside it is logged and gives the origin.
  Vector3 GetStartPositon(TeamType type, int index) const;
  std::vector<GameCube*>& GetPlaceCubes() { return placeCubes; }
  TeamPlate* GetBluePlate() const;
  TeamPlate* GetRedPlate() const;
  const ColorGroupPtr& GetColorGroup() const { return colorGroup; }
  // A random unlocked voxel model (the first model without save data); reads no arena state.
  static BaseModelPtr GetRandomBaseModel();

  // Removes every loose cube and scatters a fresh set over the free cells.
  void GenerateCube();
  GameCube* GenerateGameCube(GameCube::CubeType type, const Vector3& position, const Quaternion& rotation);

  static ColorGroupPtr GetRandomColorGroup();
  static CubeModel GetRandomCubeModel();
  // Cube shape k (0 to 8) with its random yaws.
  static CubeModel GetCubeModel(int k);

  void GenerateMaze(const ColorGroupPtr& group);
  // A full rebuild with a new palette.
  void GenerateMaze();
  void GenerateWall();
  Bounds GetTeamBounds(TeamType type) const;
  static Bounds TeamBoundsOf(const Maze& maze, TeamType type);
  // Destroys the walls, the loose cubes and both plates' models.
  void Clean();
  void CleanCube();

  // The maze as generated: N, the taken cells ([x][z]), the team areas and the wall blocks.
  int GetMazeCount() const { return mazeCount; }
  static int MazeCountOf(float size);
  const std::vector<std::vector<bool>>& GetMazeData() const { return mazeData; }
  const std::vector<Bounds>& GetIgnoreBounds() const { return ignoreBounds; }
  const std::vector<Ref<GameCube>>& GetWallCubes() const { return wallCubes; }
  // Centre of cell (x, z) of an n-cell maze at height y.
  static Vector3 CellCenter(int n, int x, int z, float y);

 private:
  void CreateWall(int n, int x, int z, bool force);
  void CreateCube(int n, int x, int z, const Vector3& offset, const Quaternion& rotation,
                  std::vector<GameCube*>& chainCubes);
  bool TouchesTeamArea(const Bounds& box) const;
  void PlacePlate(TeamPlate* plate, TeamType type);

  ColorGroupPtr colorGroup;
  std::vector<Bounds> ignoreBounds;
  std::vector<std::vector<bool>> mazeData;
  std::vector<Ref<GameCube>> wallCubes;
  std::vector<GameCube*> placeCubes;
  int mazeCount = 0;
  ScanId scanId = kNoScan;  // the path-finding scan this arena asked for
};
