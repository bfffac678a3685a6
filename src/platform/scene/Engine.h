#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/scene/Object.h"
#include "platform/scene/Scene.h"
#include "platform/time/Task.h"

class Component;
class GameObject;
class TweenService;

// A service that the main loop drives (physics, path-finding, audio...).
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  // Once per physics step, after the components' FixedUpdate hooks.
  virtual void FixedStep(float dt) {}
  // Once per frame, after the per-frame hooks and before the routines resume.
  virtual void FrameUpdate() {}
  // At the end of each frame, after destruction.
  virtual void EndFrame() {}
};

struct EngineConfig {
  bool headless = true;
  // Simulated frame length of headless runs and tests.
  float simulatedFrameTime = 1.0f / 60.0f;
  // Physics never runs more steps than this in one frame, so a slow frame cannot spiral.
  float maximumDeltaTime = 1.0f / 3.0f;
};

// The main loop. One engine exists at a time; tests make a fresh one per case.
class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  static Engine* Current();

  // Advances one frame of `unscaledDt` seconds (the simulated frame time when negative).
  void Step(float unscaledDt = -1.0f);
  void RunFrames(int frames);
  // Steps until `gameSeconds` of scaled time have passed (at most maxFrames frames); stops early
  // when quit is requested or when game time has stood still (time scale 0) for a minute.
  void RunGameSeconds(double gameSeconds, int maxFrames = 10000000);
  // Steps until pred() holds; false when maxFrames ran out first.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames);

  const EngineConfig& Config() const { return config_; }
  bool Headless() const { return config_.headless; }
  SceneManager& Scenes() { return scenes_; }
  TaskScheduler& Scheduler() { return scheduler_; }
  TweenService& Tweens() { return *tweens_; }

  // Frames a second the window loop aims at; -1 (the default) leaves it to the display.
  void SetTargetFrameRate(int fps);
  int TargetFrameRate() const;

  void AddSystem(EngineSystem* system);
  void RemoveSystem(EngineSystem* system);
  // Pending input and platform events are handed in here (window, synthetic pointers).
  void AddFrameStartHook(std::function<void()> hook);

  // What holds the app: the platform sent it to the background (a minimised window), or a
  // full-screen advert covers it (on a phone that too sends the app to the background).
  enum class PauseReason : uint32_t { Background = 1, FullScreenAdvert = 2 };
  // The app is paused while any reason holds. From the next frame on no game time passes: the
  // game clock, physics steps, routines waiting on game time and game-time tweens stand still,
  // and sounds are to be paused (audio reads ApplicationPaused() or hears OnApplicationPause).
  // Frames, unscaled and real time, and the routines and tweens on them keep running. The time
  // scale is not touched. Each active, started component that overrides OnApplicationPause hears
  // every change of ApplicationPaused() once.
  void SetApplicationPaused(bool paused, PauseReason reason = PauseReason::Background);
  bool ApplicationPaused() const { return pauseReasons_ != 0; }

  void Quit(int code = 0) {
    quitRequested_ = true;
    exitCode_ = code;
  }
  bool QuitRequested() const { return quitRequested_; }
  int ExitCode() const { return exitCode_; }

  // Component registry, used by GameObject.
  void RegisterActive(Component* c);
  void UnregisterActive(Component* c);
  void QueueStart(Component* c);
  void QueueDestroy(GameObject* obj);
  void QueueDestroy(Component* c);
  uint64_t NextSequence() { return ++sequence_; }
  // Keeps an object removed by DestroyImmediate in memory until the end of the frame, since one
  // of its own hooks may still be running.
  void KeepUntilEndOfFrame(std::shared_ptr<const void> removed);
  int ActiveCount(uint32_t hook) const;

  // Debug timers: wall time per phase of the frames run while profiling is on (off by default,
  // then they cost a branch per phase).
  struct FrameTimes {
    long frames = 0;
    double events = 0, fixedHooks = 0, fixedSystems = 0, updateHooks = 0, frameSystems = 0, routines = 0, tweens = 0,
           lateHooks = 0, endOfFrame = 0;  // seconds
  };
  void SetProfiling(bool on);
  bool Profiling() const { return profiling_; }
  const FrameTimes& Times() const { return times_; }
  // Seconds per component type in its Update/FixedUpdate/LateUpdate hooks, and per system in its
  // FixedStep/FrameUpdate/EndFrame, most first.
  std::vector<std::pair<std::string, double>> TimesByType() const;

 private:
  struct HookList {
    std::vector<Component*> items;
    bool dirty = false;
    void Insert(Component* c);
    void Remove(Component* c);
    void Compact();
  };
  void RunStarts();
  void RunHook(HookList& list, uint32_t hook);
  void AddTypeTime(const std::type_info& type, double seconds);
  void RunFixedSteps();
  void FlushDestroys();
  void ReleaseRemoved();

  EngineConfig config_;
  SceneManager scenes_;
  TaskScheduler scheduler_;
  std::unique_ptr<TweenService> tweens_;
  std::vector<EngineSystem*> systems_;
  std::vector<std::function<void()>> frameStartHooks_;
  HookList update_, fixedUpdate_, lateUpdate_, pause_;
  std::vector<Ref<Component>> startQueue_;
  std::vector<Ref<GameObject>> destroyObjects_;
  std::vector<Ref<Component>> destroyComponents_;
  std::vector<std::shared_ptr<const void>> removed_;
  double fixedAccumulator_ = 0.0;
  uint64_t sequence_ = 0;
  bool quitRequested_ = false;
  uint32_t pauseReasons_ = 0;
  int exitCode_ = 0;
  bool profiling_ = false;
  FrameTimes times_;
  std::vector<std::pair<const std::type_info*, double>> typeTimes_;
};
