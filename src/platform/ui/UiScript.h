#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Math.h"

// A UI script: a JSON list of steps played against the widgets through the same pointer events
// as real input (README, "Scripts"). Times are unscaled seconds since start-up; coordinates are
// canvas units with the origin at the bottom left.
struct UiScript {
  struct Step {
    int number = 0;  // from 1
    int line = 0;
    std::string kind;  // "at", "tap", "drag", "wait_for", "shot", "dump"
    std::optional<double> at;
    std::string widget;  // tap, wait_for
    Vector2 from{0.0f}, to{0.0f};
    double seconds = 0.0;           // drag
    double timeout = 10.0;          // wait_for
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

  // The visible widget tree as the dump step writes it.
  static nlohmann::ordered_json DumpVisible();

 private:
  bool Fail(const UiScript::Step& step, const std::string& what);
  // True when the step is finished.
  bool Run(const UiScript::Step& step);

  UiScript script_;
  size_t next_ = 0;
  int phase_ = 0;
  double phaseStart_ = 0.0;
  Vector2 pressAt_{0.0f};
  State state_ = State::Running;
  std::string error_;
  ShotTaker shot_;
};
