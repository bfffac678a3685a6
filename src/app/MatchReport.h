#pragma once
#include <nlohmann/json.hpp>
#include <string>

// The record of autoplayed matches: every state assignment, play-time notification, popup,
// advert and analytics event with its game time, and where the arena's cubes are at the end.
class MatchRecorder {
 public:
  MatchRecorder();
  ~MatchRecorder();
  MatchRecorder(const MatchRecorder&) = delete;
  MatchRecorder& operator=(const MatchRecorder&) = delete;

  // A match scene has started: times count from now.
  void BeginMatch();
  void Record(nlohmann::ordered_json event);
  nlohmann::ordered_json TakeEvents();
  double Now() const;

  static MatchRecorder* Current();

 private:
  nlohmann::ordered_json events_ = nlohmann::ordered_json::array();
  double start_ = 0.0;
};

// Where each cube of the arena is; `error` names the first cube found in no place or two.
struct CubeCensus {
  int loose = 0, carried = 0, flying = 0, plate = 0, deactivated = 0, total = 0;
  std::string error;
  nlohmann::ordered_json ToJson() const;
};
CubeCensus TakeCubeCensus();
