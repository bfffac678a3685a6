#include "app/ScriptRun.h"

#include <cstdio>

#include "app/ScriptHooks.h"
#include "app/WindowedGame.h"
#include "platform/render/Camera.h"
#include "platform/render/FrameCapture.h"
#include "platform/scene/Engine.h"
#include "platform/ui/UiScript.h"

int RunScript(Engine& engine, const UiScript& script, const std::string& firstScene) {
  engine.Scenes().LoadScene(firstScene);
  UiScriptRunner runner(script);
  AddGameScriptHooks(runner);
  // Pictures are drawn offscreen, as the window would show this frame at that size.
  runner.SetShotTaker([](const std::string& file, Vector2 size, std::string& error) {
    Camera* camera = ViewCamera(*Engine::Current());
    // Placed in the last step; only the picture's shape is its own.
    camera->SetScreenSize(size);
    return FrameCapture::WritePng(file, static_cast<int>(size.x), static_cast<int>(size.y), &error, camera);
  });
  while (runner.Tick() == UiScriptRunner::State::Running && !engine.QuitRequested()) engine.Step();
  FrameCapture::Release();
  if (runner.GetState() == UiScriptRunner::State::Failed) {
    std::fprintf(stderr, "wobble: %s\n", runner.Error().c_str());
    return 1;
  }
  return 0;
}
