#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/render/RenderSettings.h"
#include "platform/scene/Engine.h"
#include "platform/time/Time.h"

// A fresh engine per test, on the simulated 1/60 s frame clock, with a fixed seed.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Random::InitState(1234);
    engine = std::make_unique<Engine>();
  }
  void TearDown() override {
    engine.reset();
    Assets::UnloadAll();
    Time::Reset();
    // The scenes set the sky, fog and light for all that is drawn after them.
    RenderSettings::Reset();
  }
  void Frames(int n) { engine->RunFrames(n); }
  void Seconds(double s) { engine->RunGameSeconds(s); }
  // Unscaled seconds, which also pass while the app is paused (a full-screen advert showing).
  void UnscaledSeconds(double s) {
    const double end = Time::UnscaledTime() + s - 1e-7;
    while (Time::UnscaledTime() < end && !engine->QuitRequested()) engine->Step();
  }

  std::unique_ptr<Engine> engine;
};

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    previous_ = Log::SetSink([this](Log::Level l, const std::string& m) { lines.push_back({l, m}); });
    Log::SetQuiet(true);
  }
  ~LogCapture() {
    Log::SetSink(previous_);
    Log::SetQuiet(false);
  }
  bool Contains(const std::string& needle, Log::Level level) const {
    for (auto& [l, m] : lines)
      if (l == level && m.find(needle) != std::string::npos) return true;
    return false;
  }
  int Count(Log::Level level) const {
    int n = 0;
    for (auto& [l, m] : lines) n += l == level;
    return n;
  }
  std::vector<std::pair<Log::Level, std::string>> lines;

 private:
  Log::Sink previous_;
};
