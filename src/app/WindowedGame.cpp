#include "app/WindowedGame.h"

#include <algorithm>
#include <string>

#include "app/Autopilot.h"
#include "app/GameScene.h"
#include "core/GameManager.h"
#include "platform/base/Log.h"
#include "platform/device/Window.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Stopwatch.h"
#include "platform/time/Time.h"
#include "presentation/CameraManager.h"

namespace {
// Seconds the finished match stays on screen before the next one loads.
constexpr double END_PAUSE_SECONDS = 4.0;
}  // namespace

MatchCycle::MatchCycle(Engine& engine, bool steer, bool takeRewards)
    : engine_(engine), steer_(steer), takeRewards_(takeRewards) {}

void MatchCycle::Start() {
  engine_.Scenes().LoadScene(GameScene::GAME);
  // A person taps the screens themselves; only an autoplayed cycle has the autopilot.
  if (steer_) {
    auto* pilot = GameObject::Create("Autopilot")->AddComponent<Autopilot>();
    pilot->takeRewards = takeRewards_;
  }
  endedAt_ = -1.0;
}

void MatchCycle::AfterStep() {
  GameManager* gm = GameManager::Instance();
  if (!gm || gm->State() != GameState::END) return;
  if (endedAt_ < 0.0) endedAt_ = Time::UnscaledTime();
  if (Time::UnscaledTime() - endedAt_ <= END_PAUSE_SECONDS) return;
  gm->CleanStage();
  engine_.Scenes().LoadScene(GameScene::LOBBY);
  engine_.Step(0.0f);
  Start();
}

int RunWindowed(Engine& engine, Window& window) {
  std::string error;
  std::unique_ptr<Renderer> renderer = Renderer::Create(&error);
  if (!renderer) {
    Log::Error("Window: cannot draw: " + error);
    return 1;
  }
  double last = SteadySeconds();
  // The player plays: the stick, the tutorial, the offers and the adverts are theirs.
  MatchCycle matches(engine, false, false);
  matches.Start();
  const double began = last;
  long frames = 0;
  while (!engine.QuitRequested() && !window.EscapePressed()) {
    ++frames;
    window.PumpEvents(engine);
    const double now = SteadySeconds();
    engine.Step(static_cast<float>(std::clamp(now - last, 0.0, 0.25)));
    last = now;
    matches.AfterStep();
    CameraManager* cams = CameraManager::Instance();
    if (Camera* main = cams ? cams->GetMainCamera() : nullptr)
      renderer->Draw(engine.Scenes(), *main, window.DrawableSize());
    window.Present();
  }
  if (GameManager* gm = GameManager::Instance()) gm->CleanStage();
  const double seconds = SteadySeconds() - began;
  if (seconds > 0.0)
    Log::Info("Window: " + std::to_string(frames) + " frames in " + std::to_string(static_cast<int>(seconds)) + " s, " +
              std::to_string(static_cast<int>(frames / seconds)) + " per second");
  return 0;
}
