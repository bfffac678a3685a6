#include "app/Game.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "app/ArenaDump.h"
#include "app/AssetFolder.h"
#include "app/Autoplay.h"
#include "app/GameScene.h"
#include "app/Screenshot.h"
#include "app/ScriptRun.h"
#include "app/Services.h"
#include "app/WindowedGame.h"
#include "platform/assets/Assets.h"
#include "platform/audio/Audio.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/device/Window.h"
#include "platform/navigation/Pathfinding.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/physics/Physics.h"
#include "platform/scene/Engine.h"
#include "platform/storage/SaveHealth.h"
#include "platform/ui/UiRenderer.h"
#include "platform/ui/UiScript.h"
#include "services/Pulsegate.h"

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // SDL's offscreen driver needs no display.
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return (x && *x) || (w && *w) || (driver && std::string(driver) == "offscreen");
}

namespace {
// The scene the app opens on: the first of the build list (the splash), else the match.
std::string StartScene(Engine& engine) {
  const std::string first = engine.Scenes().BuildSceneName(0);
  return first.empty() ? GameScene::GAME : first;
}

// Unseeded runs draw their seed from the system, so each is different but can be replayed.
uint64_t ChooseSeed(const Options& options) {
  if (options.seed) return *options.seed;
  std::random_device rd;
  return (static_cast<uint64_t>(rd()) << 32) ^ rd();
}

// Lets a POST of the daily access beacon that is under way get its answer before the process
// leaves (a retry still waiting is dropped); bounded in wall time, so an unreachable server never
// holds the game.
void WaitForServices(Engine& engine) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  while (!PublisherServicesIdle() && std::chrono::steady_clock::now() < deadline) {
    engine.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A private data folder for one run, removed with everything in it at the end.
class TempDataDir {
 public:
  TempDataDir() {
    char pattern[] = "/tmp/wobble-shot-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) path_ = made;
  }
  ~TempDataDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
}  // namespace

int RunGame(const Options& given, const std::string& argv0) {
  Options options = given;
  UiScript script;
  if (!options.script.empty()) {
    std::string error;
    if (!UiScript::Load(options.script, script, error)) {
      std::fprintf(stderr, "wobble: %s\n", error.c_str());
      return 2;
    }
  }
  // A picture or a script never depends on the player's save: it gets a fresh data folder
  // unless one is named.
  std::unique_ptr<TempDataDir> shotData;
  if ((!options.screenshot.empty() || !options.script.empty()) && options.dataDir.empty()) {
    shotData = std::make_unique<TempDataDir>();
    if (shotData->Path().empty()) {
      Log::Error("Cannot make a temporary data folder");
      return 1;
    }
    options.dataDir = shotData->Path();
  }
  const uint64_t seed = ChooseSeed(options);
  Random::InitState(seed);
  const std::string assets = options.assets.empty() ? Assets::FindDefaultRoot(argv0) : options.assets;
  if (std::string error; !CheckAssetFolder(assets, error)) {
    // A folder named on the command line is a bad value; a missing default is a broken install.
    std::fprintf(stderr, "wobble: %s\n", error.c_str());
    return options.assets.empty() ? 1 : 2;
  }
  Assets::SetRoot(assets);

  // A window when there is a display and nothing asks for a headless run; a window that
  // cannot open leaves the run headless, as without a display.
  std::unique_ptr<Window> window;
  const bool wantWindow = !options.headless && !options.autoplay && options.report.empty() &&
                          options.dumpArena.empty() && options.screenshot.empty() && options.script.empty() &&
                          HasDisplay();
  if (wantWindow) {
    std::string error;
    window = Window::Open("Wobble Arena", options.windowWidth, options.windowHeight, &error, options.vsync);
    if (!window) Log::Warning("No window (" + error + "); running headless");
  }
  EngineConfig config;
  config.headless = !window;
  Engine engine(config);
  // Canvases draw over every frame, in the window and in pictures.
  UiRenderer::InstallOverlay();
  if (!options.dumpArena.empty()) return DumpArena(options);
  if (std::string error; !Audio::Open(config.headless, &error)) Log::Warning("Sound: " + error + "; playing silent");

  PhysicsWorld physics;
  engine.AddSystem(&physics);
  engine.AddSystem(&Pathfinding::Instance());
  GameScene::Register();
  GameScene::CreatePersistentObjects();
  CreatePublisherServices(options);

  if (options.offline) Reachability::SetForcedOffline(true);
  // Every way of running goes the app's road from the same scene.
  const std::string first = options.scene.empty() ? StartScene(engine) : options.scene;
  int status = !options.script.empty()       ? RunScript(engine, script, first)
               : !options.screenshot.empty() ? RunScreenshot(options, first)
               : window                      ? RunWindowed(engine, *window, first, options.vsync)
                                             : RunAutoplay(options, seed, first);
  WaitForServices(engine);
  // Requests still in flight are dropped before the objects their answers would reach go away.
  Pulsegate::Shutdown();
  HttpClient::Shared().Shutdown();
  engine.RemoveSystem(&Pathfinding::Instance());
  engine.RemoveSystem(&physics);
  Audio::Close();
  if (status != 0) return status;
  // A window has told the player; a headless run says so in its status.
  if (const auto problem = SaveHealth::Problem(); problem && !window) {
    std::fprintf(stderr, "wobble: progress could not be saved: %s\n", problem->c_str());
    return 1;
  }
  return engine.ExitCode();
}
