#include "app/ScriptRun.h"

#include <cstdio>

#include "app/GameScene.h"
#include "platform/scene/Engine.h"
#include "platform/ui/UiScript.h"

int RunScript(Engine& engine, const UiScript& script) {
  engine.Scenes().LoadScene(GameScene::GAME);
  UiScriptRunner runner(script);
  while (runner.Tick() == UiScriptRunner::State::Running && !engine.QuitRequested()) engine.Step();
  if (runner.GetState() == UiScriptRunner::State::Failed) {
    std::fprintf(stderr, "wobble: %s\n", runner.Error().c_str());
    return 1;
  }
  return 0;
}
