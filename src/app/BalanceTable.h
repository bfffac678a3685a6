#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The figures of one autoplayed match for the balance runner (tools/balance.cpp), and the table
// of their means with 95 % intervals over many matches.
namespace Balance {
struct MatchFigures {
  int index = 0;  // the match's number in the run, from 1 (odd ones take the rewarded adverts)
  uint64_t seed = 0;
  std::string result;  // WIN, LOSE or DRAW, for BLUE
  int blue = 0, red = 0;
  int deliveredPlayer = 0, deliveredBlueComputers = 0, deliveredRedComputers = 0;
  int smashes = 0;  // cubes knocked out of smashed jellies, every jelly
  double playSeconds = 0.0, noLooseCubeSeconds = 0.0;
  double idlePerComputer = 0.0;  // game seconds in play one computer jelly stood idle, on average
  double wallSeconds = 0.0;      // the whole run of the match, start-up included
  double cpuSeconds = 0.0;       // processor time of that run: steadier than the wall on a busy machine

  // BLUE's score for the win rate: a win 1, a draw half, a loss 0.
  double WinScore() const;
  // Share of the play time with no loose cube in the arena, 0 to 1.
  double NoLooseCubeShare() const;
};

// Reads the one match of an autoplay report; false with `error` set when a field is missing.
bool FiguresFromReport(const nlohmann::json& report, MatchFigures& out, std::string& error);

struct Interval {
  size_t n = 0;
  double mean = 0.0;
  double halfWidth = 0.0;  // of the 95 % interval of the mean; NaN with fewer than two values
};
// The mean and the Student t interval of the mean.
Interval MeanInterval(const std::vector<double>& values);
// The two-sided 95 % point of Student's t distribution with `df` degrees of freedom.
double StudentT95(int df);

// One line per figure: mean and 95 % interval over the matches.
std::string FormatTable(const std::vector<MatchFigures>& matches);
std::string CsvHeader();
std::string CsvRow(const MatchFigures& m);
}  // namespace Balance
