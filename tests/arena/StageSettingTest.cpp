/*
 * Checks how an arena is built from its maze settings: the outer wall, the inner walls on a
 * lattice, the team areas, and the loose cube shapes on the cells left free. Most tests build an
 * arena, map objects back to 20-unit grid cells and compare them with the maze data, in which a
 * cell can be taken without holding a wall. Later tests cover the choice of palette and model,
 * stage loading through the GameManager and the limits on settings read from JSON. Seeds are set
 * before the build, because building draws from the shared random stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "arena/ArenaTemplates.h"
#include "arena/StageSetting.h"
#include "common/ArenaFixture.h"
#include "core/Callback.h"
#include "core/SaveManager.h"

namespace {
using Cell = std::pair<int, int>;

// The helpers translate between world positions and maze cells. They rely on a square grid of
// 20-unit cells centred on the world origin.
class StageSettingTest : public ArenaTest {
 protected:
  static bool Border(int n, int x, int z) { return x == 0 || z == 0 || x == n - 1 || z == n - 1; }
  static Cell CellOf(const StageSetting* s, const Vector3& p) {
    // Half the maze's width. With 15 cells it is 150, so x = -140 gives 10 / 20 and cell 0, while
    // x = 0 gives 7.5 and cell 7. Rounding down puts a point just outside the low edge in cell -1
    // rather than in 0.
    const float half = s->GetMazeCount() * 10.0f;
    return {static_cast<int>(std::floor((p.x + half) / 20.0f)), static_cast<int>(std::floor((p.z + half) / 20.0f))};
  }
  // Being a set, this merges blocks that share a cell; comparing its size with the wall list
  // therefore reveals doubled blocks.
  static std::set<Cell> WallCells(const StageSetting* s) {
    std::set<Cell> cells;
    for (const auto& w : s->GetWallCubes()) cells.insert(CellOf(s, w->GetTransform()->Position()));
    return cells;
  }
  // Counts the taken cells among the four side neighbours. It reads one cell further each way, so
  // x and z must not be on the border.
  static int TakenNeighbours(const StageSetting* s, int x, int z) {
    const auto& m = s->GetMazeData();
    return m[x - 1][z] + m[x + 1][z] + m[x][z - 1] + m[x][z + 1];
  }
  // The loose cubes grouped by the cell they lie in.
  static std::map<Cell, std::vector<GameCube*>> CubesByCell(StageSetting* s) {
    std::map<Cell, std::vector<GameCube*>> cells;
    for (GameCube* c : s->GetPlaceCubes()) cells[CellOf(s, c->GetTransform()->Position())].push_back(c);
    return cells;
  }
  StageSetting* MapArena() { return Assets::Load<Prefab>("Map")->Instantiate()->GetComponent<StageSetting>(); }
};

TEST_F(StageSettingTest, UpToFourCellsTheMazeIsAllBorder) {
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE(n);
    StageSetting* s = MakeArena(MazeOf(20.0f * n, 1.0f, -1.0f, -1.0f));
    ASSERT_EQ(s->GetMazeCount(), n);
    // 4(n - 1) counts a square's border but gives 0 for a single cell, so the smallest mazes use n
    // * n. For n = 4 the border has 12 cells.
    EXPECT_EQ(static_cast<int>(s->GetWallCubes().size()), n <= 2 ? n * n : 4 * (n - 1));
    for (const Cell& c : WallCells(s)) EXPECT_TRUE(Border(n, c.first, c.second));
    // With n = 4 there are four inner cells that may hold loose cubes; up to n = 2 there are none.
    if (n <= 2) {
      EXPECT_TRUE(s->GetPlaceCubes().empty());
    }
    for (int x = 0; x < n; ++x)
      for (int z = 0; z < n; ++z) EXPECT_EQ(s->GetMazeData()[x][z], Border(n, x, z));
    DestroyImmediate(s->GetGameObject());
  }
}

TEST_F(StageSettingTest, AWallThresholdOfOneOrMoreGivesOnlyTheOuterWall) {
  for (float threshold : {1.0f, 5.0f}) {
    SCOPED_TRACE(threshold);
    StageSetting* s = MakeArena(MazeOf(300.0f, 60.0f, threshold, 2.0f));
    // A 300-unit maze has 15 cells a side, and its border has 4 * 14 = 56.
    EXPECT_EQ(s->GetWallCubes().size(), 56u);
    for (const Cell& c : WallCells(s)) EXPECT_TRUE(Border(15, c.first, c.second));
    DestroyImmediate(s->GetGameObject());
  }
}

TEST_F(StageSettingTest, ANegativeThresholdTriesATwoBlockWallAtEveryLatticeCell) {
  StageSetting* s = MakeArena(MazeOf(300.0f, 60.0f, -1.0f, 2.0f));
  std::set<Cell> walls = WallCells(s);
  int lattice = 0;
  // Lattice coordinates are 3, 6, 9 and 12, which makes 16 cells. The loop stops before 14, the
  // border index.
  for (int z = 3; z < 14; z += 3)
    for (int x = 3; x < 14; x += 3) {
      SCOPED_TRACE(testing::Message() << x << "," << z);
      ++lattice;
      EXPECT_TRUE(s->GetMazeData()[x][z]);
      // Lattice cells are three apart: each second block has a neighbour of its own.
      EXPECT_EQ(TakenNeighbours(s, x, z), 1);
    }
  EXPECT_EQ(lattice, 16);
  // Every block stands on a taken cell; cells between lattice points never get walls.
  for (const Cell& c : walls) {
    EXPECT_TRUE(s->GetMazeData()[c.first][c.second]);
    // A second block moves one step along one axis from its lattice cell, so the other coordinate
    // is still a multiple of three.
    if (!Border(15, c.first, c.second)) {
      EXPECT_TRUE(c.first % 3 == 0 || c.second % 3 == 0);
    }
  }
  // The border and the first blocks can give at most 72 walls, so a larger number proves that
  // second blocks were built as well.
  EXPECT_GT(walls.size(), 56u + 16u);
}

TEST_F(StageSettingTest, ARefusedLatticeWallLeavesItsCellTakenWithoutWallsOrCubes) {
  // With a 60-wide team area, lattice cell (6, 3) lies inside the BLUE area.
  StageSetting* s = MakeArena(MazeOf(300.0f, 60.0f, -1.0f, -1.0f));
  const Bounds blue = s->GetTeamBounds(TeamType::BLUE);
  // The cell's centre is at x = -20, z = -80. The BLUE area runs from -30 to 30 in x and from -130
  // to -70 in z, so it covers the whole cell.
  const Vector3 center = StageSetting::CellCenter(15, 6, 3, 10.0f);
  ASSERT_TRUE(blue.Intersects(Bounds{center, Vector3(20.0f)}));
  EXPECT_TRUE(s->GetMazeData()[6][3]);
  EXPECT_EQ(WallCells(s).count({6, 3}), 0u);
  // No cubes here even though the neighbouring ground is free: cube placement goes by the taken
  // mark, not by whether a wall stands.
  EXPECT_EQ(CubesByCell(s).count({6, 3}), 0u);
  // Its second block was still attempted (and refused too: every neighbour touches the area).
  EXPECT_EQ(TakenNeighbours(s, 6, 3), 1);
  for (Cell n : {Cell{5, 3}, Cell{7, 3}, Cell{6, 2}, Cell{6, 4}}) EXPECT_EQ(WallCells(s).count(n), 0u);
}

TEST_F(StageSettingTest, ABlockAimedAtATakenCellIsNotBuilt) {
  // Walled again over the same maze, every first block and every border block finds its cell
  // taken; only second blocks that now point at a free cell add a block.
  StageSetting* s = MakeArena(MazeOf(300.0f, 60.0f, -1.0f, 2.0f));
  const std::set<Cell> before = WallCells(s);
  // Runs on top of the existing maze without clearing it, and the second blocks choose their
  // directions anew.
  s->GenerateWall();
  const std::set<Cell> after = WallCells(s);
  EXPECT_EQ(after.size(), s->GetWallCubes().size());  // never two blocks in one cell
  for (const Cell& c : before) EXPECT_EQ(after.count(c), 1u);
  for (const Cell& c : after)
    if (!before.count(c)) {
      EXPECT_FALSE(Border(15, c.first, c.second));
      EXPECT_TRUE(c.first % 3 == 0 || c.second % 3 == 0);
    }
}

TEST_F(StageSettingTest, TheOuterWallHasNoGapWhereASecondBlockReachesTheBorder) {
  // N = 5: the only lattice cell is (3, 3), next to the border cells (3, 4) and (4, 3), and it
  // touches the RED area. Whichever way its second block points, the border stays whole.
  int reachedBorder = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    // Seeded before the build, since the direction of the second block is drawn while the arena is
    // being made.
    Random::InitState(seed);
    StageSetting* s = MakeArena(MazeOf(100.0f, 20.0f, -1.0f, 2.0f));
    std::set<Cell> walls = WallCells(s);
    for (int x = 0; x < 5; ++x)
      for (int z = 0; z < 5; ++z)
        if (Border(5, x, z)) {
          EXPECT_EQ(walls.count({x, z}), 1u) << x << "," << z;
        }
    // Both refused blocks left their cells taken; the two border neighbours are always walls.
    EXPECT_EQ(walls.size(), 16u);
    EXPECT_TRUE(s->GetMazeData()[3][3]);
    const bool inward = s->GetMazeData()[2][3] || s->GetMazeData()[3][2];
    // The border neighbours (4, 3) and (3, 4) always count as two. A second block aimed inward
    // marks one more cell, one aimed at the border adds nothing.
    EXPECT_EQ(TakenNeighbours(s, 3, 3), inward ? 3 : 2);
    reachedBorder += !inward;
    DestroyImmediate(s->GetGameObject());
  }
  // Both outcomes must turn up among the twelve seeds, or one branch of the count above would go
  // untested.
  EXPECT_GT(reachedBorder, 0);
  EXPECT_LT(reachedBorder, 12);
}

TEST_F(StageSettingTest, TheMapTemplateHasTeamAreasPlatesAndStartPositions) {
  StageSetting* s = MapArena();
  const StageSetting::Maze& m = s->mazeSetting;
  EXPECT_EQ(s->GetMazeCount(), StageSetting::MazeCountOf(m.Size));
  struct Team {
    TeamType type;
    TeamPlate* plate;
    float z;
  };
  // From the maze's edge this goes past one 20-unit wall cell and then half the team area. With
  // Size 300 and TeamSize 60 it gives 20 + 30 - 150 = -100 for BLUE, and RED mirrors it at 100.
  const float areaZ = 20.0f + m.TeamSize * 0.5f - m.Size * 0.5f;
  for (Team t : {Team{TeamType::BLUE, s->GetBluePlate(), areaZ}, Team{TeamType::RED, s->GetRedPlate(), -areaZ}}) {
    SCOPED_TRACE(ToString(t.type));
    Bounds area = s->GetTeamBounds(t.type);
    EXPECT_EQ(area.center, Vector3(0, 0, t.z));
    EXPECT_EQ(area.size, Vector3(m.TeamSize));
    ASSERT_NE(t.plate, nullptr);
    EXPECT_EQ(t.plate->GetTeamType(), t.type);
    // The plate faces the maze's middle and sits 9 behind the area's centre, just above the ground.
    Vector3 forward = t.plate->GetTransform()->Forward();
    // The area at negative z looks towards +z and the other towards -z, so both plates face the
    // origin.
    EXPECT_NEAR(forward.z, t.z < 0 ? 1.0f : -1.0f, 1e-5f);
    EXPECT_LT(glm::length(t.plate->GetTransform()->Position() - (Vector3(0, 0.1f, t.z) - 9.0f * forward)), 1e-4f);
    ASSERT_TRUE(t.plate->GetCurrentPlateModel());
    EXPECT_EQ(t.plate->GetCurrentPlateModel()->Model, models.front());  // no save data: the first model
    ASSERT_EQ(s->GetStartPositionCount(t.type), 5);
    for (int i = 0; i < 5; ++i) {
      Vector3 p = s->GetStartPositon(t.type, i);
      EXPECT_EQ(p.y, 0.0f);
      // A jelly of radius 3 fits inside the area and clear of the plate.
      EXPECT_LE(std::abs(p.x - area.center.x) + 3.0f, m.TeamSize * 0.5f) << i;
      EXPECT_LE(std::abs(p.z - area.center.z) + 3.0f, m.TeamSize * 0.5f) << i;
      Bounds plateBox = t.plate->GetRenderer()->WorldBounds();
      // Growing the box by 6 adds 3 on each side, the jelly's radius, so testing the centre point
      // is enough to test the whole jelly.
      plateBox.size += Vector3(6.0f, 0.0f, 6.0f);
      // The point is lifted to the box's middle height, so that just its place on the ground
      // decides.
      EXPECT_FALSE(plateBox.Contains(Util::SetY(p, plateBox.center.y))) << i;
    }
  }
  EXPECT_EQ(s->groundRender->SharedMaterial(), s->GetColorGroup()->GroundMaterial());
  EXPECT_EQ(s->GetStartPositon(TeamType::BLUE, 0), ArenaTemplates::StartPosition(m, TeamType::BLUE, 0));
}

TEST_F(StageSettingTest, LooseCubesLieOnlyOnFreeCellsAndNeverTouchATeamArea) {
  // A fixed seed keeps the layout the same from run to run.
  Random::InitState(77);
  StageSetting* s = MakeArena(MazeOf(300.0f, 60.0f, 0.3f, -1.0f));
  ASSERT_FALSE(s->GetPlaceCubes().empty());
  for (GameCube* c : s->GetPlaceCubes()) {
    Vector3 p = c->GetTransform()->Position();
    Cell cell = CellOf(s, p);
    EXPECT_FALSE(s->GetMazeData()[cell.first][cell.second]);
    // The test uses the cube's rendered box, not its centre, so a cube that merely reaches into an
    // area fails.
    for (TeamType t : {TeamType::BLUE, TeamType::RED})
      EXPECT_FALSE(s->GetTeamBounds(t).Intersects(c->GetRenderer()->WorldBounds())) << p.x << "," << p.z;
    EXPECT_EQ(c->GetCubeState(), GameCube::CubeState::PLACE);
    EXPECT_TRUE(c->GetRigidbody()->IsKinematic());
    // One unit is half the height of a 2-unit cube, so nothing sinks into the ground; the small
    // slack absorbs rounding.
    EXPECT_GE(p.y, 1.0f - 1e-4f);
    // Shapes stay inside their cell.
    Vector3 center = StageSetting::CellCenter(15, cell.first, cell.second, p.y);
    EXPECT_LE(glm::length(p - center), 5.7f);
  }
}

TEST_F(StageSettingTest, AShapePartlyOverATeamAreaKeepsItsOtherCubesInOneChain) {
  // The sizes of the nine whole shapes. A cell with some other number of cubes must hold a shape
  // that lost cubes to a team area.
  const std::set<size_t> shapeSizes = {1, 6, 4, 18, 20, 2, 8, 53, 27};
  int cutShapes = 0;
  for (uint64_t seed : {3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    Random::InitState(seed);
    // With a TeamSize of 70 the BLUE area ends at z = -60, right through the centres of a row of
    // cells, so shapes there are cut. The high wall threshold keeps inner walls out of the way.
    StageSetting* s = MakeArena(MazeOf(300.0f, 70.0f, 2.0f, -1.0f));
    for (auto& [cell, cubes] : CubesByCell(s)) {
      cutShapes += shapeSizes.count(cubes.size()) == 0;
      for (GameCube* a : cubes) {
        // Every other cube of the shape once, in the order they were made: a release walks
        // the list in this order, and each cube's hop draws from the shared random stream.
        std::vector<GameCube*> partners;
        for (const auto& p : a->GetKinematicChainCubes()) partners.push_back(p.Get());
        std::vector<GameCube*> expected;
        for (GameCube* b : cubes)
          if (b != a) expected.push_back(b);
        // Comparing vectors checks order and duplicates as well as membership.
        EXPECT_EQ(partners, expected);
      }
    }
    DestroyImmediate(s->GetGameObject());
  }
  // Without at least one cut shape the loop would have tested whole shapes alone.
  EXPECT_GT(cutShapes, 0);
}

TEST_F(StageSettingTest, CubeShapesHaveTheirCountsAndFitTheirCell) {
  // Cubes per shape, indexed by the shape number that GetCubeModel takes.
  const int counts[9] = {1, 6, 4, 18, 20, 2, 8, 53, 27};
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    StageSetting::CubeModel model = StageSetting::GetCubeModel(k);
    ASSERT_EQ(static_cast<int>(model.size()), counts[k]);
    std::set<std::tuple<float, float, float>> offsets;
    std::set<float> yaws;
    for (auto& [o, q] : model) {
      offsets.insert({o.x, o.y, o.z});
      // Yaws only, of 0 to 180 degrees.
      EXPECT_NEAR(q.x, 0.0f, 1e-6f);
      EXPECT_NEAR(q.z, 0.0f, 1e-6f);
      // A yaw of 0 to 180 degrees has a half angle of 0 to 90, whose cosine, stored in w, is not
      // negative.
      EXPECT_GE(q.w, -1e-6f);
      yaws.insert(q.y);
      // Offsets are in cube units, so they are scaled by the 2-unit cube size and then turned. A
      // corner offset of (2, 2) becomes (4, 4), at a distance of about 5.657, just under the
      // limit.
      Vector3 placed = q * (o * 2.0f);
      EXPECT_LE(std::hypot(placed.x, placed.z), 5.66f);
      EXPECT_GE(o.y, 0.0f);
    }
    // Equal sizes mean that no two cubes of a shape share a place.
    EXPECT_EQ(offsets.size(), model.size());
    // One yaw for the whole shape, except the tower whose cubes turn each their own way.
    EXPECT_EQ(yaws.size(), k == 2 ? 4u : 1u);
  }
  // The battlement tower: corner posts at every height 0 to 5 (the deck fills y = 3).
  StageSetting::CubeModel tower = StageSetting::GetCubeModel(7);
  for (float x : {-2.0f, 2.0f})
    for (float z : {-2.0f, 2.0f})
      for (int y = 0; y <= 5; ++y)
        EXPECT_EQ(std::count_if(tower.begin(), tower.end(), [&](auto& c) { return c.first == Vector3(x, y, z); }), 1);
  // The deck is 25 cubes at height 3, and the four corner posts are counted among them.
  EXPECT_EQ(std::count_if(tower.begin(), tower.end(), [](auto& c) { return c.first.y == 3.0f; }), 25);
}

TEST_F(StageSettingTest, TheSingleCubeShapeStaysWithinTwoCubeUnitsAndAllShapesAreDrawn) {
  for (int i = 0; i < 200; ++i) {
    StageSetting::CubeModel one = StageSetting::GetCubeModel(0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first.y, 0.0f);
    // The single cube may be moved off centre in any direction, but by no more than two cube
    // units, or 4 world units.
    EXPECT_LE(std::hypot(one[0].first.x, one[0].first.z), 2.0f + 1e-5f);
  }
  std::set<size_t> sizes;
  // The nine shapes all have different sizes, so a size identifies its shape. 400 draws are ample
  // to meet each of them.
  for (int i = 0; i < 400; ++i) sizes.insert(StageSetting::GetRandomCubeModel().size());
  EXPECT_EQ(sizes, (std::set<size_t>{1, 2, 4, 6, 8, 18, 20, 27, 53}));
}

TEST_F(StageSettingTest, GenerateCubeAgainKeepsTheWallsAndGivesFreshCubesOnTheSameFreeCells) {
  StageSetting* s = MakeArena(MazeOf(300.0f, 60.0f, 0.3f, 0.5f));
  Frames(1);
  std::vector<GameCube*> walls;
  for (auto& w : s->GetWallCubes()) walls.push_back(w.Get());
  const auto mazeData = s->GetMazeData();
  // A Ref yields null once its object is destroyed, which is how the loop below can tell that the
  // old cubes are gone.
  std::vector<Ref<GameCube>> oldCubes(s->GetPlaceCubes().begin(), s->GetPlaceCubes().end());
  ASSERT_FALSE(oldCubes.empty());

  s->GenerateCube();
  Frames(1);
  std::vector<GameCube*> nowWalls;
  for (auto& w : s->GetWallCubes()) nowWalls.push_back(w.Get());
  // The same pointers in the same order mean that the walls were kept, not rebuilt in place.
  EXPECT_EQ(nowWalls, walls);
  EXPECT_EQ(s->GetMazeData(), mazeData);
  for (auto& old : oldCubes) EXPECT_EQ(old.Get(), nullptr);
  ASSERT_FALSE(s->GetPlaceCubes().empty());
  for (GameCube* c : s->GetPlaceCubes()) {
    Cell cell = CellOf(s, c->GetTransform()->Position());
    EXPECT_FALSE(mazeData[cell.first][cell.second]);
  }
}

TEST_F(StageSettingTest, MazeSizeRoundsHalvesToEvenAndAnEmptyMazeIsHarmless) {
  // Size divided by 20: 50 gives 2.5 and rounds to 2, 70 gives 3.5 and rounds to 4, and 10 gives
  // 0.5 and rounds to 0. A negative size is held at 0.
  const std::pair<float, int> table[] = {{300, 15}, {50, 2}, {70, 4}, {30, 2}, {10, 0}, {29, 1}, {-40, 0}};
  for (auto [size, n] : table) EXPECT_EQ(StageSetting::MazeCountOf(size), n) << size;
  StageSetting* s = MakeArena(MazeOf(0.0f, 60.0f, -1.0f, -1.0f));
  EXPECT_EQ(s->GetMazeCount(), 0);
  EXPECT_TRUE(s->GetWallCubes().empty());
  EXPECT_TRUE(s->GetPlaceCubes().empty());
  // Two frames run to show that an arena without cells also survives its updates.
  Frames(2);
}

TEST_F(StageSettingTest, PalettesAndModelsAreDrawnFromTheContentAndTheSave) {
  std::set<const ColorGroup*> drawn;
  // 50 draws give each palette in the content ample chance to appear.
  for (int i = 0; i < 50; ++i) drawn.insert(StageSetting::GetRandomColorGroup().get());
  EXPECT_EQ(drawn.size(), palettes.size());

  // Without save data: always the first model.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(StageSetting::GetRandomBaseModel(), models[0]);
  LogCapture logs;
  GameObject::Create("Save")->AddComponent<SaveManager>();
  Frames(1);
  ASSERT_NE(SaveManager::Instance(), nullptr);
  struct Case {
    std::vector<int> unlocked;
    std::set<int> ids;
  };
  // One unlocked model is drawn alone and two are both drawn. ID 99 matches no model, so the
  // choice falls back to the first model with a warning.
  for (const Case& c : {Case{{2}, {2}}, Case{{1, 2}, {1, 2}}, Case{{99}, {1}}}) {
    SaveManager::Instance()->GetUnlockedModel() = c.unlocked;
    std::set<int> ids;
    for (int i = 0; i < 40; ++i) ids.insert(StageSetting::GetRandomBaseModel()->GetID());
    EXPECT_EQ(ids, c.ids);
  }
  EXPECT_TRUE(logs.Contains("no unlocked voxel model", Log::Level::Warning));
}

TEST_F(StageSettingTest, WithoutPalettesTheArenaIsStillBuilt) {
  // Empties the content before the arena is made, so the build itself has to cope with a missing
  // palette.
  palettes.clear();
  LogCapture logs;
  EXPECT_EQ(StageSetting::GetRandomColorGroup(), nullptr);
  StageSetting* s = MakeArena(MazeOf(100.0f, 20.0f, -1.0f, -1.0f));
  EXPECT_EQ(s->GetWallCubes().size(), 16u);
  EXPECT_TRUE(logs.Contains("no palette", Log::Level::Error));
}

TEST_F(StageSettingTest, TheMatchHubLoadsTheArenaAndAnnouncesEveryStateChange) {
  GameObject* hub = GameObject::Create("Callback");
  auto* bus = hub->AddComponent<Callback>();
  // Pairs of new state and previous state, in the order in which the listener heard them.
  std::vector<std::pair<GameState, GameState>> heard;
  GameManager* gm = MakeGameManager();
  bus->SetListener(
      CallbackType::ON_CHANGE_GAMESTATE,
      [&] {
        heard.push_back({gm->State(), gm->PrevState()});
      },
      hub);
  EXPECT_EQ(GameManager::Instance(), gm);
  gm->SetState(GameState::GAME);
  // Setting the same state again is announced too, so GAME appears with GAME as its previous
  // state.
  gm->SetState(GameState::GAME);
  gm->LoadStage(3);
  Frames(1);
  ASSERT_NE(gm->GetStageSetting(), nullptr);
  GameObject* first = gm->GetStageObject();
  EXPECT_EQ(gm->GetCurrentStage(), 3);
  EXPECT_EQ(heard, (std::vector<std::pair<GameState, GameState>>{{GameState::GAME, GameState::READY},
                                                                 {GameState::GAME, GameState::GAME},
                                                                 {GameState::READY, GameState::GAME}}));

  // Holds the first arena weakly, to show that loading another stage destroys it.
  Ref<GameObject> old(first);
  gm->LoadStage(4);
  Frames(1);
  EXPECT_EQ(old.Get(), nullptr);
  EXPECT_NE(gm->GetStageObject(), nullptr);
  EXPECT_EQ(gm->GetTeamCubeCount(), std::make_pair(0, 0));

  // A template that cannot be loaded leaves the match where it was.
  LogCapture logs;
  // Replaces the "Map" template with one that fails, so the next load gets an error text and no
  // prefab.
  Assets::RegisterFactory<Prefab>("Map", [](std::string& error) -> PrefabPtr {
    error = "broken on purpose";
    return nullptr;
  });
  const size_t events = heard.size();
  gm->LoadStage(5);
  Frames(2);
  // The failed load leaves no arena behind, and the unchanged event count shows that no state
  // change was announced.
  EXPECT_EQ(gm->GetStageSetting(), nullptr);
  EXPECT_EQ(heard.size(), events);
  EXPECT_TRUE(logs.Contains("could not be loaded", Log::Level::Error));
}
// A settings file cannot ask for a maze without bound: its grid is allocated and generated whole.
TEST(MazeSettingsTest, SizesBeyondTheLimitOrAFloatAreRefusedNamingTheField) {
  struct Case {
    const char* text;
    const char* mentions;  // nullptr: accepted
  };
  // 2000 is the largest size accepted, and 2020, one 20-unit cell more, is refused. 1e39 is a
  // valid double but lies beyond the range of a float, and -1e300 shows that the check covers
  // large negative values too.
  const Case cases[] = {
      {R"({"Size": 300, "TeamSize": 60})", nullptr},
      {R"({"Size": 2000})", nullptr},
      {R"({"Size": 2020})", "\"Size\": 2020 is more than 2000"},
      {R"({"Size": 1e7})", "\"Size\": 10000000.0 is more than 2000"},
      {R"({"TeamSize": 1e39})", "\"TeamSize\": 1e+39 is too large"},
      {R"({"CubePlacementThreshold": -1e300})", "\"CubePlacementThreshold\": -1e+300 is too large"},
      {R"({"Size": "big"})", "\"Size\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StageSetting::Maze maze;
    std::string error;
    const bool ok = ArenaTemplates::ParseMaze(nlohmann::json::parse(c.text), maze, error);
    // The parser must succeed exactly in the cases that expect no message.
    EXPECT_EQ(ok, c.mentions == nullptr) << error;
    if (c.mentions) {
      EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
  }
}
}  // namespace
