/*
 * Keeps the frame clocks in one global record without locking; the engine-side calls advance it
 * and the getters read it. BeginFrame moves game time, unscaled time and the frame count together,
 * while fixed and real time move only by their own calls.
 */
#include "platform/time/Time.h"

namespace Time {
namespace {
struct State {
  float dt = 0.0f;
  float unscaledDt = 0.0f;
  double gameTime = 0.0;
  double unscaledTime = 0.0;
  double realtime = 0.0;
  float timeScale = 1.0f;
  float fixedDt = 0.02f;
  double fixedTime = 0.0;
  int frame = 0;
  int targetFps = -1;
  bool inFixed = false;
};
State g;
}  // namespace

// Code shared by per-frame and per-step hooks measures its own period either way.
float DeltaTime() { return g.inFixed ? g.fixedDt : g.dt; }
float UnscaledDeltaTime() { return g.unscaledDt; }
double GameTime() { return g.gameTime; }
double UnscaledTime() { return g.unscaledTime; }
double RealtimeSinceStartup() { return g.realtime; }
float TimeScale() { return g.timeScale; }
void SetTimeScale(float s) { g.timeScale = s < 0.0f ? 0.0f : s; }
float FixedDeltaTime() { return g.fixedDt; }
void SetFixedDeltaTime(float s) {
  // A step of 0.0001 or less, zero and negatives included, leaves the old length in force.
  if (s > 0.0001f) g.fixedDt = s;
}
float FixedTime() { return static_cast<float>(g.fixedTime); }
int FrameCount() { return g.frame; }
int TargetFrameRate() { return g.targetFps; }
void SetTargetFrameRate(int fps) { g.targetFps = fps; }
bool InFixedStep() { return g.inFixed; }

void Reset() { g = State{}; }
void BeginFrame(float unscaledDt, bool gameTimeHeld) {
  g.unscaledDt = unscaledDt;
  // At a time scale of 0.5 a frame of 0.02 s adds 0.01 to game time and 0.02 to unscaled time.
  g.dt = gameTimeHeld ? 0.0f : unscaledDt * g.timeScale;
  g.unscaledTime += unscaledDt;
  g.gameTime += g.dt;
  g.frame += 1;
}
void SetInFixedStep(bool in) { g.inFixed = in; }
void AdvanceFixedTime(float step) { g.fixedTime += step; }
void AdvanceRealtime(double s) { g.realtime += s; }
}  // namespace Time
