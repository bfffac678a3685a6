// Makes the cross-promotion button's clips from the game's own frames, drawn offscreen by the
// game binary at twice the clip's size: a match clip from a seeded autoplay run, one run per
// frame (`wobble --screenshot --scene Game --at T`, several at a time), and a lobby clip from
// one scripted run (`wobble --script --scene Lobby` with a "shot" step per frame). The pictures
// are scaled to 240 x 240 and encoded as looping VP8 clips of 15 frames a second.
//
//   make_cp_clips [--game PATH] [--jobs J] [--only NAME] [ASSET_DIR]
//
// Writes ASSET_DIR/Video/<name>.webm (default: the source tree's assets). The same game build
// gives the same pictures, and the encoder then the same bytes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/assets/ImageIO.h"
#include "platform/video/VideoEncoder.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {
constexpr int FPS = 15;
constexpr int SHOT = 480;  // pictures are drawn at twice the clip's size and scaled down

struct ClipPlan {
  const char* name;
  const char* scene;  // "Game": an autoplay run per frame; any other: one scripted run
  int seed;
  double from;     // unscaled seconds since start-up of the first frame
  double seconds;  // length of the clip
};

// A moment of play on a sand palette, an earlier one on another arena, and the lobby.
const ClipPlan CLIPS[] = {
    {"Match", "Game", 5, 21.0, 4.0},
    {"Arena", "Game", 3, 9.0, 4.0},
    {"Lobby", "Lobby", 2, 2.0, 4.0},
};

std::string FramePath(const fs::path& dir, int i) { return (dir / ("frame" + std::to_string(i) + ".png")).string(); }
std::string Seconds(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", t);
  return text;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Draws every frame of the clip into `dir`; false, naming the frame, when a run fails.
bool DrawFrames(const std::string& game, const ClipPlan& clip, int frames, int jobs, const fs::path& dir) {
  const std::string size = std::to_string(SHOT) + "x" + std::to_string(SHOT);
  const std::string seed = std::to_string(clip.seed);
  if (std::string(clip.scene) != "Game") {
    // One run: the scene plays by itself, and a script takes its pictures.
    const std::string script = (dir / "shots.json").string();
    {
      std::ofstream out(script);
      out << "[\n";
      for (int i = 0; i < frames; ++i)
        out << "  {\"at\": " << Seconds(clip.from + static_cast<double>(i) / FPS) << ", \"shot\": \""
            << FramePath(dir, i) << "\", \"size\": [" << SHOT << ", " << SHOT << "]}" << (i + 1 < frames ? "," : "")
            << "\n";
      out << "]\n";
    }
    const pid_t pid = Spawn({game, "--script", script, "--scene", clip.scene, "--seed", seed});
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "make_cp_clips: %s: the scripted run failed\n", clip.name);
      return false;
    }
    return true;
  }
  std::vector<std::pair<pid_t, int>> running;
  bool ok = true;
  auto reap = [&] {
    int status = 0;
    const pid_t pid = wait(&status);
    for (size_t i = 0; i < running.size(); ++i)
      if (running[i].first == pid) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::fprintf(stderr, "make_cp_clips: %s: frame %d: the game failed\n", clip.name, running[i].second);
          ok = false;
        }
        running.erase(running.begin() + static_cast<long>(i));
        break;
      }
  };
  for (int i = 0; i < frames; ++i) {
    while (static_cast<int>(running.size()) >= jobs) reap();
    const pid_t pid = Spawn({game, "--screenshot", FramePath(dir, i), "--scene", clip.scene, "--at",
                             Seconds(clip.from + static_cast<double>(i) / FPS), "--size", size, "--seed", seed});
    if (pid < 0) {
      std::fprintf(stderr, "make_cp_clips: cannot run %s\n", game.c_str());
      ok = false;
      break;
    }
    running.push_back({pid, i});
  }
  while (!running.empty()) reap();
  return ok;
}

bool MakeClip(const std::string& game, const ClipPlan& clip, int jobs, const fs::path& out) {
  const int frames = static_cast<int>(clip.seconds * FPS + 0.5);
  char pattern[] = "/tmp/make-cp-clips-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return false;
  const fs::path dir(made);
  bool ok = DrawFrames(game, clip, frames, jobs, dir);
  const std::string path = (out / (std::string(clip.name) + ".webm")).string();
  std::string error;
  auto encoder = ok ? VideoEncoder::Create(path, VideoEncoder::Settings{}, &error) : nullptr;
  ok = ok && encoder;
  for (int i = 0; ok && i < frames; ++i) {
    ImageIO::Image picture;
    ok = ImageIO::ReadPng(FramePath(dir, i), picture, error) &&
         encoder->AddFrame(picture.rgba.data(), picture.width, picture.height, picture.width * 4, &error);
  }
  ok = ok && encoder->Finish(&error);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ok) {
    if (!error.empty()) std::fprintf(stderr, "make_cp_clips: %s\n", error.c_str());
    return false;
  }
  std::printf("%s: %d frames, %ju bytes\n", path.c_str(), frames, static_cast<uintmax_t>(fs::file_size(path, ec)));
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::string assets = WOBBLE_SOURCE_ASSETS;
  std::error_code ec;
  std::string game = (fs::read_symlink("/proc/self/exe", ec).parent_path() / "wobble").string();
  int jobs = 4;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--game" && i + 1 < argc) {
      game = argv[++i];
    } else if (a == "--jobs" && i + 1 < argc) {
      jobs = std::max(1, std::atoi(argv[++i]));
    } else if (!a.empty() && a[0] != '-') {
      assets = a;
    } else {
      std::fprintf(stderr, "usage: make_cp_clips [--game PATH] [--jobs J] [--only NAME] [ASSET_DIR]\n");
      return 2;
    }
  }
  if (access(game.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "make_cp_clips: no game binary at %s (build the target wobble, or pass --game)\n",
                 game.c_str());
    return 1;
  }
  const fs::path out = fs::path(assets) / "Video";
  fs::create_directories(out, ec);
  for (const ClipPlan& clip : CLIPS)
    if ((only.empty() || only == clip.name) && !MakeClip(game, clip, jobs, out)) return 1;
  return 0;
}
