/*
 * Generates arenas from seeds, both in process through DumpArena and by running the built binary,
 * and checks the JSON that comes out. Each test gets its own temporary folder, and both ways of
 * dumping use the same data folder in it, so a save written there applies to both. The tests
 * compare bytes between runs, plate models with the saved unlock list, and the positions of walls,
 * plates and cubes with the grid.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/ArenaDump.h"
#include "arena/StageSetting.h"
#include "common/EngineFixture.h"
#include "platform/storage/SaveRecordText.h"
#include "platform/storage/SaveStore.h"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Vector3 Vec(const json& j) { return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()}; }

// The dump through the real content (palettes and models of assets/), with no engine pieces
// set up beforehand: the dump makes what it needs itself.
class ArenaDumpTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // mkdtemp replaces the X's in place, so this has to be a writable array; dir keeps its own
    // copy of the resulting path.
    char pattern[] = "/tmp/wobble-dump-XXXXXX";
    dir = ::mkdtemp(pattern);
    Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
  }
  void TearDown() override {
    EngineTest::TearDown();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string DumpInProcess(uint64_t seed, const std::string& name) {
    // The seed goes into the shared generator, not into Options. Seeding on every call lets a
    // second dump in the same test start from the same state as the first.
    Random::InitState(seed);
    Options o;
    o.headless = true;
    o.dumpArena = dir + "/" + name;
    o.dataDir = dir + "/data";
    EXPECT_EQ(DumpArena(o), 0);
    return ReadAll(o.dumpArena);
  }
  std::string DumpWithBinary(uint64_t seed, const std::string& name) {
    std::string out = dir + "/" + name;
    std::string cmd = std::string(WOBBLE_BINARY_DIR) + "/wobble --headless --seed " + std::to_string(seed) +
                      " --data-dir " + dir + "/data --dump-arena " + out + " 2>/dev/null";
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked before
    // comparing with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    return ReadAll(out);
  }
  std::string dir;
};

TEST_F(ArenaDumpTest, TheSameSeedGivesTheSameBytesInProcessAndFromTheCommandLine) {
  const std::string a = DumpInProcess(11, "a.json");
  const std::string b = DumpInProcess(11, "b.json");
  const std::string other = DumpInProcess(12, "c.json");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  const std::string viaBinary = DumpWithBinary(11, "d.json");
  EXPECT_EQ(viaBinary, a);
  EXPECT_EQ(DumpWithBinary(11, "e.json"), viaBinary);
}

// The plates start models that the save in the data directory has unlocked, as in the game,
// from the command line too; a fresh data directory has unlocked model 1 only.
TEST_F(ArenaDumpTest, ThePlatesStartModelsTheSaveHasUnlocked) {
  struct Case {
    std::string unlocked;  // the saved list, "" for no save
    std::set<int> models;
  };
  const Case cases[] = {{"", {1}}, {"[1, 3]", {1, 3}}, {"[1, 2, 5, 7]", {1, 2, 5, 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unlocked);
    std::error_code ec;
    // The cases share one data folder, so it is emptied first; otherwise the save of the case
    // before would still be found.
    fs::remove_all(dir + "/data", ec);
    if (!c.unlocked.empty()) {
      // The store lives only in this block, so it is destroyed before DumpArena and the binary use
      // the same folder.
      SaveStore store;
      ASSERT_TRUE(store.Open(dir + "/data").Ok());
      ASSERT_TRUE(SaveRecordText::Write(store, "UNLOCK_DATA", "{\"_unlockedModelIdList\": " + c.unlocked + "}"));
    }
    std::set<int> seen;
    // Six seeds with two plates each give twelve picks, which lets a longer list show more than
    // one model; the fixed seeds keep the outcome repeatable.
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      json doc = json::parse(DumpInProcess(seed, "arena.json"));
      for (const char* team : {"BLUE", "RED"}) {
        const int model = doc["plates"][team]["model"].get<int>();
        EXPECT_EQ(c.models.count(model), 1u) << team << " seed " << seed << " model " << model;
        seen.insert(model);
      }
    }
    if (c.models.size() > 1) { EXPECT_GT(seen.size(), 1u) << "the save's other models never came up"; }
    EXPECT_EQ(DumpWithBinary(4, "binary.json"), DumpInProcess(4, "in-process.json"));
  }
}

TEST_F(ArenaDumpTest, TheDumpDescribesTheGeneratedArena) {
  json doc = json::parse(DumpInProcess(5, "arena.json"));
  const int n = doc["N"].get<int>();
  const float size = doc["size"].get<float>();
  EXPECT_EQ(n, StageSetting::MazeCountOf(size));
  EXPECT_GE(n, 5);

  for (const char* team : {"BLUE", "RED"}) {
    SCOPED_TRACE(team);
    const json& area = doc["teamAreas"][team];
    Vector3 c = Vec(area["center"]);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ((c.z < 0), std::string(team) == "BLUE");
    const json& plate = doc["plates"][team];
    Vector3 forward = Vec(plate["forward"]);
    EXPECT_NEAR(forward.z, c.z < 0 ? 1.0f : -1.0f, 1e-4f);
    Vector3 pos = Vec(plate["pos"]);
    EXPECT_NEAR(pos.y, 0.1f, 1e-4f);
    // The plate stands 9 units behind the area's center, seen along its forward direction. With a
    // center at z = -50 and forward 1 it is at -59; with 50 and -1 it is at 59.
    EXPECT_NEAR(pos.z, c.z - 9.0f * forward.z, 1e-3f);
    // Real content: every plate starts a model of "Base".
    ASSERT_TRUE(plate["model"].is_number_integer()) << "no voxel model in assets/Base";
    EXPECT_GE(plate["model"].get<int>(), 1);
  }

  std::set<std::pair<int, int>> wallCells;
  for (const json& w : doc["walls"]) {
    int x = w["cell"][0], z = w["cell"][1];
    ASSERT_TRUE(x >= 0 && x < n && z >= 0 && z < n);
    EXPECT_TRUE(wallCells.insert({x, z}).second) << "two blocks in one cell";
    EXPECT_LT(glm::length(Vec(w["center"]) - StageSetting::CellCenter(n, x, z, 10.0f)), 1e-3f);
  }
  // Every cell on the outer ring must hold a wall block. Corners are looked up more than once,
  // which does no harm.
  for (int i = 0; i < n; ++i)
    for (auto cell : {std::pair{i, 0}, std::pair{i, n - 1}, std::pair{0, i}, std::pair{n - 1, i}})
      EXPECT_EQ(wallCells.count(cell), 1u) << cell.first << "," << cell.second;

  // Chain groups are numbered in order of appearance and each lies in one free cell.
  std::map<int, std::pair<int, int>> groupCell;
  int nextGroup = 0;
  const float half = n * 10.0f;
  ASSERT_FALSE(doc["cubes"].empty());
  for (const json& c : doc["cubes"]) {
    Vector3 p = Vec(c["pos"]);
    // The grid is centered on the origin with cells 20 wide, so adding half its width makes
    // coordinates count from the edge. For n = 5, half is 50 and x = -10 gives 40 / 20 = cell 2.
    std::pair<int, int> cell{static_cast<int>(std::floor((p.x + half) / 20.0f)),
                             static_cast<int>(std::floor((p.z + half) / 20.0f))};
    EXPECT_EQ(wallCells.count(cell), 0u);
    EXPECT_GE(p.y, 0.999f);
    int g = c["group"];
    if (!groupCell.count(g)) {
      // The counter advances only when a group is first met: 0, 0, 1 passes, while 0, 2 fails
      // because 1 was due.
      EXPECT_EQ(g, nextGroup++);
      groupCell[g] = cell;
    }
    EXPECT_EQ(groupCell[g], cell) << "group " << g;
  }
}
}  // namespace
