#pragma once
#include <cstdint>

// Frame timing. Game time is scaled by TimeScale (0 freezes everything that runs on it) and
// stands still while the app is paused; unscaled and real time are neither. Headless runs use a
// simulated clock with a fixed frame time.
namespace Time {
float DeltaTime();          // scaled duration of the current frame; inside a physics step, the step
float UnscaledDeltaTime();  // unscaled duration of the current frame
double GameTime();          // scaled seconds since start-up, as at the start of the frame
double UnscaledTime();      // unscaled seconds since start-up, as at the start of the frame
double RealtimeSinceStartup();
float TimeScale();
void SetTimeScale(float scale);
float FixedDeltaTime();  // physics step length; code may change it at run time
void SetFixedDeltaTime(float step);
float FixedTime();  // scaled time of the latest physics step (its end), in seconds since start-up
int FrameCount();
int TargetFrameRate();
void SetTargetFrameRate(int fps);
bool InFixedStep();

// Engine side.
void Reset();
// A held frame passes no game time (the paused app), whatever the time scale.
void BeginFrame(float unscaledDt, bool gameTimeHeld = false);
void SetInFixedStep(bool in);
void AdvanceFixedTime(float step);
void AdvanceRealtime(double seconds);
}  // namespace Time
