/*
 * Turns one autoplayed match's JSON report into a flat MatchFigures, then prints many of them as a
 * text table or as CSV lines. For the table, each row's accessor pulls one number per match, and
 * MeanInterval reduces those numbers to a mean and a Student t half-width. Reading a report leaves
 * index, seed, wallSeconds and cpuSeconds untouched, so the caller fills those before printing.
 * Nothing is kept between calls except constant tables.
 */
#include "app/BalanceTable.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace Balance {
// Any result other than WIN or DRAW scores 0, an empty one included.
double MatchFigures::WinScore() const { return result == "WIN" ? 1.0 : (result == "DRAW" ? 0.5 : 0.0); }

// A match with no play time gives 0 rather than a division by zero, which would put NaN into the
// mean over all matches.
double MatchFigures::NoLooseCubeShare() const { return playSeconds > 0.0 ? noLooseCubeSeconds / playSeconds : 0.0; }

// Fields are written into out as they are read, so after a false return out may be partly filled
// and should be dropped.
bool FiguresFromReport(const nlohmann::json& report, MatchFigures& out, std::string& error) {
  try {
    const auto& matches = report.at("matches");
    // The array test comes first because size() on a JSON object would count its keys.
    if (!matches.is_array() || matches.size() != 1) {
      error = "the report does not hold exactly one match";
      return false;
    }
    const auto& m = matches[0];
    out.result = m.at("result").get<std::string>();
    out.blue = m.at("blue").get<int>();
    out.red = m.at("red").get<int>();
    const auto& f = m.at("figures");
    out.deliveredPlayer = f.at("delivered").at("player").get<int>();
    out.deliveredBlueComputers = f.at("delivered").at("blueComputers").get<int>();
    out.deliveredRedComputers = f.at("delivered").at("redComputers").get<int>();
    const auto& s = f.at("smashes");
    // The report splits smashes by who made them; only the sum is kept.
    out.smashes = s.at("player").get<int>() + s.at("blueComputers").get<int>() + s.at("redComputers").get<int>();
    out.playSeconds = f.at("play").get<double>();
    out.noLooseCubeSeconds = f.at("noLooseCubes").get<double>();
    const int computers = f.at("computers").get<int>();
    // The report holds the idle time summed over the computers: 120 s among 5 gives 24 s each.
    // With no computers it is 0.
    out.idlePerComputer = computers > 0 ? f.at("computerIdle").get<double>() / computers : 0.0;
  } catch (const nlohmann::json::exception& e) {
    // Both a missing key and a value of the wrong type end up here, since at() and get() throw
    // types derived from this exception.
    error = std::string("the report lacks a figure: ") + e.what();
    return false;
  }
  return true;
}

double StudentT95(int df) {
  static const double TABLE[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                 2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                 2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  if (df < 1) return std::numeric_limits<double>::quiet_NaN();
  // The table starts at one degree of freedom, hence the shift: df 3 reads TABLE[2], 3.182.
  if (df <= 30) return TABLE[df - 1];
  // Past the table, the Cornish-Fisher expansion about the normal point is good to 1e-4.
  const double z = 1.959964, v = df;
  // For df 40 the terms are 1.9600 + 0.0593 + 0.0018, about 2.021.
  return z + (z * z * z + z) / (4 * v) + (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / (96 * v * v);
}

Interval MeanInterval(const std::vector<double>& values) {
  Interval out;
  out.n = values.size();
  // NaN marks "no interval" and stays for zero or one value; FormatTable tests for it.
  out.halfWidth = std::numeric_limits<double>::quiet_NaN();
  if (values.empty()) return out;
  double sum = 0.0;
  for (double v : values) sum += v;
  out.mean = sum / values.size();
  if (values.size() < 2) return out;
  double squares = 0.0;
  for (double v : values) squares += (v - out.mean) * (v - out.mean);
  // Divides by n - 1, the sample variance, which needs the two values ensured above.
  const double sd = std::sqrt(squares / (values.size() - 1));
  // For 1, 0, 0.5, 0.5 the mean is 0.5, sd 0.408 and t(3) 3.182, so the half-width is 3.182 *
  // 0.408 / 2 = 0.65.
  out.halfWidth = StudentT95(static_cast<int>(values.size()) - 1) * sd / std::sqrt(static_cast<double>(values.size()));
  return out;
}

namespace {
struct Row {
  const char* name;
  const char* format;  // of the mean and the interval's ends
  // Returning double also converts the int figures, which the %f formats need.
  std::function<double(const MatchFigures&)> value;
};

// The order here is the order of the printed lines. Each format must take exactly one double.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"BLUE win rate (a draw counts half)", "%.3f", [](const MatchFigures& m) { return m.WinScore(); }},
      {"delivered, BLUE", "%.1f", [](const MatchFigures& m) { return m.blue; }},
      {"delivered, RED", "%.1f", [](const MatchFigures& m) { return m.red; }},
      {"delivered by the player", "%.1f", [](const MatchFigures& m) { return m.deliveredPlayer; }},
      {"delivered by the BLUE computers", "%.1f", [](const MatchFigures& m) { return m.deliveredBlueComputers; }},
      {"delivered by the RED computers", "%.1f", [](const MatchFigures& m) { return m.deliveredRedComputers; }},
      {"smashes (cubes knocked loose)", "%.1f", [](const MatchFigures& m) { return m.smashes; }},
      {"play time, game s", "%.1f", [](const MatchFigures& m) { return m.playSeconds; }},
      {"no loose cube, share of play time", "%.3f", [](const MatchFigures& m) { return m.NoLooseCubeShare(); }},
      {"matches that ran out of loose cubes", "%.3f",
       [](const MatchFigures& m) { return m.noLooseCubeSeconds > 0.0 ? 1.0 : 0.0; }},
      {"no loose cube, game s", "%.1f", [](const MatchFigures& m) { return m.noLooseCubeSeconds; }},
      {"idle, game s per computer jelly", "%.1f", [](const MatchFigures& m) { return m.idlePerComputer; }},
      {"wall time per match, s", "%.2f", [](const MatchFigures& m) { return m.wallSeconds; }},
      {"processor time per match, s", "%.2f", [](const MatchFigures& m) { return m.cpuSeconds; }},
  };
  return rows;
}

std::string Printf(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}
}  // namespace

std::string FormatTable(const std::vector<MatchFigures>& matches) {
  char line[256];
  std::snprintf(line, sizeof line, "%-36s %10s   %s\n", "figure", "mean", "95 % interval");
  std::string out = line;
  for (const Row& row : Rows()) {
    std::vector<double> values;
    values.reserve(matches.size());
    for (const MatchFigures& m : matches) values.push_back(row.value(m));
    Interval i = MeanInterval(values);
    // The ends are not clamped, so a win rate of 0.5 with half-width 0.65 prints as -0.150 ..
    // 1.150.
    std::string range = std::isnan(i.halfWidth) ? "-"
                                                : Printf(row.format, i.mean - i.halfWidth) + " .. " +
                                                      Printf(row.format, i.mean + i.halfWidth);
    std::snprintf(line, sizeof line, "%-36s %10s   %s\n", row.name, Printf(row.format, i.mean).c_str(), range.c_str());
    out += line;
  }
  return out;
}

// Column names must stay in step with the order of the arguments in CsvRow.
std::string CsvHeader() {
  return "match,seed,rewards,result,blue,red,delivered_player,delivered_blue_computers,delivered_red_computers,"
         "smashes,play_s,no_loose_cube_s,no_loose_cube_share,idle_s_per_computer,wall_s,cpu_s\n";
}

std::string CsvRow(const MatchFigures& m) {
  char line[512];
  // The rewards column is derived from the match number's parity, not read from the report. The
  // result is written unquoted, so it must hold no comma.
  std::snprintf(line, sizeof line, "%d,%llu,%s,%s,%d,%d,%d,%d,%d,%d,%.3f,%.3f,%.4f,%.3f,%.3f,%.3f\n", m.index,
                static_cast<unsigned long long>(m.seed), m.index % 2 == 1 ? "taken" : "declined", m.result.c_str(),
                m.blue, m.red, m.deliveredPlayer, m.deliveredBlueComputers, m.deliveredRedComputers, m.smashes,
                m.playSeconds, m.noLooseCubeSeconds, m.NoLooseCubeShare(), m.idlePerComputer, m.wallSeconds,
                m.cpuSeconds);
  return line;
}
}  // namespace Balance
