#pragma once
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Math.h"

class Camera;
class GameObject;

// A UI script: a JSON list of steps played against the widgets through the same pointer events
// as real input (README, "Scripts"). Times are unscaled seconds since start-up; coordinates are
// canvas units with the origin at the bottom left.
struct UiScript {
  struct Step {
    int number = 0;  // from 1
    int line = 0;
    std::string kind;  // "at", "tap", "drag", "wait_for", "wait_until", "camera", "set", "shot", "dump",
                       // "reload"
    std::optional<double> at;
    std::optional<double> after;       // seconds after the step before it finished
    std::string widget;                // tap, wait_for (the first of `widgets`)
    std::vector<std::string> widgets;  // wait_for: any of them
    bool optional = false;             // tap: skipped when the widget is not there to tap
    std::string value;                 // wait_until, set, reload
    bool on = false;                   // set
    std::optional<double> min, max;    // wait_until
    std::string target;                // camera; empty hands the view back to the game
    // camera: distance and height in radii of the object's drawn bounds, angles in degrees; no
    // yaw keeps the game camera's heading
    float distance = 3.0f, pitch = 50.0f, height = 0.0f;
    std::optional<float> yaw;
    Vector2 from{0.0f}, to{0.0f};
    double seconds = 0.0;           // drag
    double timeout = 10.0;          // wait_for, wait_until
    std::string file;               // shot, dump
    Vector2 size{540.0f, 1170.0f};  // shot
  };
  std::string fileName;
  std::vector<Step> steps;

  // False with "FILE:LINE: what" in `error` when the text is not a script.
  static bool Parse(const std::string& text, const std::string& fileName, UiScript& out, std::string& error);
  static bool Load(const std::string& path, UiScript& out, std::string& error);
};

// Plays a script one frame at a time: call Tick before each engine frame until it stops.
class UiScriptRunner {
 public:
  enum class State { Running, Done, Failed };
  // Takes a picture of `size` pixels into `file`; false with the reason when it cannot.
  using ShotTaker = std::function<bool(const std::string& file, Vector2 size, std::string& error)>;

  explicit UiScriptRunner(UiScript script) : script_(std::move(script)) {}
  State Tick();
  State GetState() const { return state_; }
  // What failed, naming the step and the widget.
  const std::string& Error() const { return error_; }
  void SetShotTaker(ShotTaker taker) { shot_ = std::move(taker); }
  // The camera that pictures are taken with, which the camera step places.
  void SetCamera(std::function<Camera*()> camera) { camera_ = std::move(camera); }
  // A number of the game that wait_until reads by name.
  void AddValue(const std::string& name, std::function<double()> value) { values_[name] = std::move(value); }
  // A switch of the game that the set step turns on and off by name.
  void AddSwitch(const std::string& name, std::function<void(bool)> flip) { switches_[name] = std::move(flip); }
  // An object the camera step can look at by this name, before objects of the scenes are
  // searched by theirs.
  void AddTarget(const std::string& name, std::function<GameObject*()> target) { targets_[name] = std::move(target); }

  // The visible widget tree as the dump step writes it.
  static nlohmann::ordered_json DumpVisible();

 private:
  bool Fail(const UiScript::Step& step, const std::string& what);
  // True when the step is finished.
  bool Run(const UiScript::Step& step);
  bool WaitUntil(const UiScript::Step& step, double now);
  // Takes the picture from the camera step's view when one is set, the game's otherwise.
  bool Shoot(const UiScript::Step& step);
  GameObject* FindTarget(const std::string& name) const;

  UiScript script_;
  size_t next_ = 0;
  int phase_ = 0;
  double phaseStart_ = 0.0;
  double lastDone_ = 0.0;
  Vector2 pressAt_{0.0f};
  State state_ = State::Running;
  std::string error_;
  ShotTaker shot_;
  std::function<Camera*()> camera_;
  std::map<std::string, std::function<double()>> values_;
  std::map<std::string, std::function<GameObject*()>> targets_;
  std::map<std::string, std::function<void(bool)>> switches_;
  std::optional<UiScript::Step> view_;  // the last camera step that set a view
};
