#pragma once
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

// The record of autoplayed matches: every state assignment, play-time notification, popup,
// advert and analytics event with its game time, and where the arena's cubes are at the end.
// (The scenes of the whole run are listed by the autoplay itself.)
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
  // Events recorded since the last TakeEvents.
  size_t EventCount() const { return events_.size(); }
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

// Writes the report as its matches end, so that the run holds one match's record at a time. The
// text is the whole report's JSON with an indent of 2, as if it had been dumped at once.
class ReportWriter {
 public:
  // Creates or empties the file and writes the report's head; false with `error` naming the file
  // and the reason when it cannot be written.
  bool Open(const std::string& path, uint64_t seed, std::string& error);
  // Appends one match and flushes it to the file.
  bool WriteMatch(const nlohmann::ordered_json& match, std::string& error);
  // Ends the list of matches, writes the list of scenes and the save and closes the file.
  bool Finish(const nlohmann::ordered_json& scenes, const nlohmann::ordered_json& save, std::string& error);

 private:
  bool Check(std::string& error);

  std::ofstream out_;
  std::string path_;
  int matches_ = 0;
};
