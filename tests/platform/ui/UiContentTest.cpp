/*
 * Checks the asset folder against the tools that write it and the layouts that use it. The first
 * test runs the generators into a temporary folder and compares both ways, so a changed, a missing
 * and a leftover file all fail. The second walks the layout JSON and looks up its sprite names in
 * the sprite index.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/PlatformTestUtil.h"

namespace {
namespace fs = std::filesystem;
using platform_test::TempDir;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The committed sprites and sounds are what their generators write, byte for byte, and nothing
// stale lies beside them.
TEST(UiContentTest, TheSpriteAndSoundGeneratorsRegenerateTheCommittedFiles) {
  struct Tool {
    const char* name;
    const char* folder;
  };
  for (Tool t : {Tool{"gen_sprites", "UI/Sprites"}, Tool{"gen_sounds", "Sound"}}) {
    SCOPED_TRACE(t.name);
    const std::string tool = std::string(WOBBLE_BINARY_DIR) + "/" + t.name;
    ASSERT_TRUE(fs::exists(tool)) << "build the " << t.name << " target";
    TempDir out;
    int raw = std::system((tool + " " + out.Path() + " > /dev/null 2>&1").c_str());
    // std::system returns a wait status, not an exit code, so it must be unpacked before it is
    // compared with 0.
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    std::set<std::string> made;
    for (auto& e : fs::directory_iterator(fs::path(out.Path()) / t.folder)) {
      const std::string name = e.path().filename().string();
      made.insert(name);
      const fs::path committed = fs::path(WOBBLE_SOURCE_ASSETS) / t.folder / name;
      ASSERT_TRUE(fs::exists(committed)) << name << " is generated but not committed";
      // Comparing inside EXPECT_TRUE keeps the files' contents out of the failure message.
      EXPECT_TRUE(Read(e.path()) == Read(committed)) << name << " differs from the generator's output";
    }
    for (auto& e : fs::directory_iterator(fs::path(WOBBLE_SOURCE_ASSETS) / t.folder))
      EXPECT_TRUE(made.count(e.path().filename().string())) << e.path() << " is committed but not generated";
  }
}

// Every sprite a layout names is one the generator makes.
TEST(UiContentTest, LayoutsNameOnlySpritesThatExist) {
  auto index = nlohmann::json::parse(Read(fs::path(WOBBLE_SOURCE_ASSETS) / "UI/Sprites/sprites.json"));
  // A std::function captured by reference, so that the lambda can call itself on nested children.
  std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& node,
                                                                            const std::string& file) {
    if (node.is_object()) {
      if (auto it = node.find("image"); it != node.end() && it->contains("sprite")) {
        EXPECT_TRUE(index.contains((*it)["sprite"].get<std::string>())) << file << ": " << (*it)["sprite"];
      }
      for (auto& [k, v] : node.items()) walk(v, file);
    } else if (node.is_array()) {
      for (auto& v : node) walk(v, file);
    }
  };
  int files = 0;
  for (auto& e : fs::directory_iterator(fs::path(WOBBLE_SOURCE_ASSETS) / "UI"))
    if (e.path().extension() == ".json") {
      walk(nlohmann::json::parse(Read(e.path())), e.path().filename().string());
      ++files;
    }
  // Without this count the test would pass with no layouts found.
  EXPECT_GE(files, 2);
}
}  // namespace
