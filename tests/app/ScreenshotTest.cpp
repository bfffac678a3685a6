// `wobble --screenshot`: the game binary as built, drawing offscreen with no display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/PlatformTestUtil.h"
#include "platform/assets/ImageIO.h"

namespace {
struct ShotRun {
  int status = -1;
  std::string output;
};

// Without a display and without the leak checker (the GL driver's allocations at exit are not ours).
ShotRun Shot(const std::string& args, const std::string& env = "") {
  const std::string binary = std::string(WOBBLE_BINARY_DIR) + "/wobble";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 " + env + " '" + binary +
                              "' --seed 11 " + args + " 2>&1";
  ShotRun r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// In the match from start-up, so that the times fall in the match and not on the splash.
TEST(ScreenshotTest, TheSameSeedTimeAndSizeGiveTheSamePictureAndAnotherTimeADifferentOne) {
  platform_test::TempDir dir;
  const std::string a = dir / "a.png", b = dir / "b.png", later = dir / "later.png";
  const std::string match = "--scene Game --size 96x208 ";
  auto first = std::async(std::launch::async, [&] { return Shot(match + "--at 2.5 --screenshot " + a); });
  auto second = std::async(std::launch::async, [&] { return Shot(match + "--at 2.5 --screenshot " + b); });
  auto third = std::async(std::launch::async, [&] { return Shot(match + "--at 4 --screenshot " + later); });
  for (auto* run : {&first, &second, &third}) {
    const ShotRun r = run->get();
    EXPECT_EQ(r.status, 0) << r.output;
  }
  ImageIO::Image image;
  std::string error;
  ASSERT_TRUE(ImageIO::ReadPng(a, image, error)) << error;
  EXPECT_EQ(image.width, 96);
  EXPECT_EQ(image.height, 208);
  const std::string bytes = platform_test::ReadFile(a);
  EXPECT_EQ(bytes, platform_test::ReadFile(b));
  EXPECT_NE(bytes, platform_test::ReadFile(later)) << "the jellies have moved in 1.5 s";
}

TEST(ScreenshotTest, APictureThatCannotBeWrittenOrDrawnEndsWithStatusOneAndSaysWhy) {
  platform_test::TempDir dir;
  const std::string notADirectory = dir / "file";
  platform_test::WriteFile(notADirectory, "x");
  struct Case {
    const char* what;
    std::string file;
    std::string env;
    const char* says;
  };
  const Case cases[] = {
      {"a folder that is a file", notADirectory + "/shot.png", "", "cannot write"},
      {"a missing folder", dir / "missing/shot.png", "", "cannot write"},
      // No EGL driver at all: there is no context to draw with.
      {"no GL driver", dir / "none.png", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json", "no OpenGL ES context"},
  };
  std::vector<std::future<ShotRun>> runs;
  for (const Case& c : cases)
    runs.push_back(std::async(std::launch::async,
                              [&c] { return Shot("--at 0.5 --size 32x64 --screenshot '" + c.file + "'", c.env); }));
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const ShotRun r = runs[i].get();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(c.file));
  }
}

// Scenes without the match's camera rig give pictures too: the splash has no camera at all and
// shows its word mark on white, the lobby looks through its own camera.
TEST(ScreenshotTest, ScreensWithoutTheMatchsCameraAreDrawn) {
  platform_test::TempDir dir;
  struct Case {
    const char* what;
    std::string args;
    bool white;  // the corner of the picture is white
  };
  const Case cases[] = {{"the splash", "--at 1.5", true}, {"the lobby", "--scene Lobby --at 0.5", false}};
  std::vector<std::future<ShotRun>> runs;
  for (const Case& c : cases)
    runs.push_back(std::async(std::launch::async, [&dir, &c] {
      return Shot(c.args + " --size 54x117 --screenshot '" + (dir / (std::string(c.what) + ".png")) + "'");
    }));
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const ShotRun r = runs[i].get();
    ASSERT_EQ(r.status, 0) << r.output;
    ImageIO::Image image;
    std::string error;
    ASSERT_TRUE(ImageIO::ReadPng(dir / (std::string(c.what) + ".png"), image, error)) << error;
    EXPECT_EQ(image.width, 54);
    EXPECT_EQ(image.height, 117);
    const uint8_t* corner = image.At(2, 2);
    if (c.white) {
      EXPECT_TRUE(corner[0] > 240 && corner[1] > 240 && corner[2] > 240)
          << int(corner[0]) << " " << int(corner[1]) << " " << int(corner[2]);
    }
  }
}
}  // namespace
