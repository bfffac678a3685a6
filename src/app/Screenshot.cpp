/*
 * Renders one picture of the running game: loads the scene, steps the engine until the unscaled
 * clock reaches the wanted time or a quit is asked for, and writes what the view camera sees.
 * Engine::Current() must be set before the call.
 */
#include "app/Screenshot.h"

#include "app/Autopilot.h"
#include "app/WindowedGame.h"
#include "platform/base/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/FrameCapture.h"
#include "platform/scene/Engine.h"
#include "platform/time/Time.h"

int RunScreenshot(const Options& options, const std::string& firstScene) {
  Engine& engine = *Engine::Current();
  // Each side falls back on its own, so a shot width given alone keeps the window's height.
  const int width = options.shotWidth > 0 ? options.shotWidth : options.windowWidth;
  const int height = options.shotHeight > 0 ? options.shotHeight : options.windowHeight;
  // The autoplay's autopilot, steering, and taking the offers of odd matches.
  Autopilot::CreateForRoad(1);
  engine.Scenes().LoadScene(firstScene);
  while (Time::UnscaledTime() + 1e-9 < options.at && !engine.QuitRequested()) engine.Step();
  const Vector2 size(static_cast<float>(width), static_cast<float>(height));
  Camera* camera = ViewCamera(engine);
  // Placed in the last step; only the picture's shape is its own.
  camera->SetScreenSize(size);
  std::string error;
  const bool ok = FrameCapture::WritePng(options.screenshot, width, height, &error, camera);
  // Released before the result is looked at, so a failed write frees it too.
  FrameCapture::Release();
  if (!ok) {
    Log::Error("Screenshot: " + error);
    return 1;
  }
  Log::Info("Screenshot: " + options.screenshot + " at " + std::to_string(Time::UnscaledTime()) + " s");
  return 0;
}
