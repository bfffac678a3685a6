#include "app/Screenshot.h"

#include "app/WindowedGame.h"
#include "platform/base/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/FrameCapture.h"
#include "platform/scene/Engine.h"
#include "platform/time/Time.h"
#include "presentation/CameraManager.h"

int RunScreenshot(const Options& options) {
  Engine& engine = *Engine::Current();
  const int width = options.shotWidth > 0 ? options.shotWidth : options.windowWidth;
  const int height = options.shotHeight > 0 ? options.shotHeight : options.windowHeight;
  // The same autopilot as the window's, steering, and taking the offered adverts.
  MatchCycle matches(engine, true, true);
  matches.Start();
  while (Time::UnscaledTime() + 1e-9 < options.at && !engine.QuitRequested()) {
    engine.Step();
    matches.AfterStep();
  }
  const Vector2 size(static_cast<float>(width), static_cast<float>(height));
  CameraManager* cams = CameraManager::Instance();
  Camera* camera = cams ? cams->GetMainCamera() : nullptr;
  // The rig placed it in the last step; only the picture's shape is its own.
  if (camera) camera->SetScreenSize(size);
  std::string error;
  const bool ok = FrameCapture::WritePng(options.screenshot, width, height, &error, camera);
  FrameCapture::Release();
  if (!ok) {
    Log::Error("Screenshot: " + error);
    return 1;
  }
  Log::Info("Screenshot: " + options.screenshot + " at " + std::to_string(Time::UnscaledTime()) + " s");
  return 0;
}
