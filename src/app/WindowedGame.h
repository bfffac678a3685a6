#pragma once

class Engine;
class Window;

// Plays matches in the window on real time until it is closed (or Escape is pressed): the
// player steers with the mouse or a finger and taps the screens' controls. Returns the exit
// status.
int RunWindowed(Engine& engine, Window& window);

// Matches one after another, with the autopilot playing them (tapping the screens and steering)
// when `steer`; a finished match stays for a few seconds, then the next one loads.
class MatchCycle {
 public:
  MatchCycle(Engine& engine, bool steer, bool takeRewards);
  void Start();
  // After each engine step.
  void AfterStep();

 private:
  Engine& engine_;
  bool steer_, takeRewards_;
  double endedAt_ = -1.0;
};
