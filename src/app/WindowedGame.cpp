/*
 * Runs the game in a window on the real clock and picks the camera for each frame. Each pass of
 * the loop pumps input, steps the engine, then chooses the camera and draws, so a scene change
 * made in the step is already seen by that frame's picture. ViewCamera falls back to a camera of
 * its own, so its callers get one in scenes that have none.
 */
#include "app/WindowedGame.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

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
Camera* FindCamera(GameObject& go) {
  // An inactive object hides its whole subtree. Otherwise the object itself comes before its
  // children, depth first.
  if (!go.ActiveInHierarchy()) return nullptr;
  if (auto* c = go.GetComponent<Camera>(); c && c->Enabled()) return c;
  Transform* t = go.GetTransform();
  for (int i = 0; i < t->ChildCount(); ++i)
    if (Camera* c = FindCamera(*t->GetChild(i)->GetGameObject())) return c;
  return nullptr;
}

// Lives through every scene; far below the world, so it sees no mesh of any scene.
Camera* PlainCamera() {
  static Ref<Camera> plain;
  if (Camera* c = plain.Get()) return c;
  GameObject* go = GameObject::Create("Screen Camera");
  DontDestroyOnLoad(go);
  go->GetTransform()->SetPosition(Vector3(0.0f, -100000.0f, 0.0f));
  plain = go->AddComponent<Camera>();
  return plain.Get();
}
}  // namespace

Camera* ViewCamera(Engine& engine) {
  if (CameraManager* cams = CameraManager::Instance())
    if (Camera* main = cams->GetMainCamera(); main && main->IsActiveAndEnabled()) return main;
  if (Scene* scene = engine.Scenes().ActiveScene())
    for (const auto& root : scene->Roots())
      if (Camera* c = FindCamera(*root)) return c;
  return PlainCamera();
}

int RunWindowed(Engine& engine, Window& window, const std::string& firstScene, bool vsync) {
  std::string error;
  std::unique_ptr<Renderer> renderer = Renderer::Create(&error);
  if (!renderer) {
    Log::Error("Window: cannot draw: " + error);
    return 1;
  }
  engine.Scenes().LoadScene(firstScene);
  // Taken after the scene load, so loading time does not enter the first step.
  double last = SteadySeconds();
  const double began = last;
  long frames = 0;
  while (!engine.QuitRequested() && !window.EscapePressed()) {
    ++frames;
    window.PumpEvents(engine);
    const double now = SteadySeconds();
    // A stall of 2 s advances the game by 0.25 s and the rest is dropped, so nothing jumps far in
    // one step.
    engine.Step(static_cast<float>(std::clamp(now - last, 0.0, 0.25)));
    last = now;
    Camera* camera = ViewCamera(engine);
    renderer->Draw(engine.Scenes(), *camera, window.DrawableSize());
    window.Present();
    // Without vsync the frame waits out the rest of its share of a second itself.
    if (const int fps = Time::TargetFrameRate(); !vsync && fps > 0) {
      // Counted from the frame's start, so the work done is taken off: at 60 frames per second, 5
      // ms of work leaves about 11.7 ms to sleep.
      const double next = now + 1.0 / fps;
      if (const double wait = next - SteadySeconds(); wait > 0.0)
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
  }
  if (GameManager* gm = GameManager::Instance()) gm->CleanStage();
  const double seconds = SteadySeconds() - began;
  if (seconds > 0.0)
    Log::Info("Window: " + std::to_string(frames) + " frames in " + std::to_string(static_cast<int>(seconds)) + " s, " +
              std::to_string(static_cast<int>(frames / seconds)) + " per second");
  return 0;
}
