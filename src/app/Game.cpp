#include "app/Game.h"

#include <cstdio>
#include <cstdlib>

#include "app/ArenaDump.h"
#include "platform/Assets.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Random.h"

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

int RunGame(const Options& options, const std::string& argv0) {
  if (options.seed)
    Random::InitState(*options.seed);
  else
    Random::InitFromEntropy();
  Assets::SetRoot(options.assets.empty() ? Assets::FindDefaultRoot(argv0) : options.assets);

  EngineConfig config;
  config.headless = options.headless || !HasDisplay();
  if (!options.headless && !config.headless) Log::Info("A window is not available yet; running headless");
  Engine engine(config);
  if (!options.dumpArena.empty()) return DumpArena(options);

  // Nothing to play yet: run a second of frames to show the loop works, then leave.
  engine.RunFrames(60);
  std::printf("Wobble Arena engine ran %d frames headless. There is no arena yet.\n", 60);
  return engine.ExitCode();
}
