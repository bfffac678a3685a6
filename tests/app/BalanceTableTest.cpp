// The balance runner's arithmetic and its reading of a match report.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/BalanceTable.h"

namespace {
using Balance::MatchFigures;

// Worked for the values 1 to 5: the mean is 3, the squared deviations add up to 10, and 10 / 4 =
// 2.5 is the variance. The half width is then 2.776 * 1.581 / 2.236, about 1.963. With fewer than
// two values there is no spread to estimate, so the half width is NaN, while equal values give a
// real interval of width zero.
TEST(BalanceTableTest, MeanAndStudentIntervalOfTheMean) {
  struct Case {
    std::vector<double> values;
    double mean, halfWidth;  // NaN: no interval
  };
  const double none = std::nan("");
  const Case cases[] = {
      {{}, 0.0, none},
      {{4.0}, 4.0, none},
      {{7.0, 7.0, 7.0}, 7.0, 0.0},
      // sd = sqrt(2.5), t(4) = 2.776
      {{1, 2, 3, 4, 5}, 3.0, 2.776 * std::sqrt(2.5) / std::sqrt(5.0)},
      // sd = sqrt(0.5), t(1) = 12.706
      {{0.0, 1.0}, 0.5, 12.706 * std::sqrt(0.5) / std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    // The sample sizes 0, 1, 3, 5 and 2 all differ, so the size is enough to name the failing
    // case.
    SCOPED_TRACE(c.values.size());
    Balance::Interval i = Balance::MeanInterval(c.values);
    EXPECT_EQ(i.n, c.values.size());
    EXPECT_DOUBLE_EQ(i.mean, c.mean);
    // NaN compares unequal even to itself, so the cases without an interval need a check of their
    // own.
    if (std::isnan(c.halfWidth))
      EXPECT_TRUE(std::isnan(i.halfWidth));
    else
      EXPECT_NEAR(i.halfWidth, c.halfWidth, 1e-9);
  }
}

TEST(BalanceTableTest, StudentPointsFollowTheTablesPastThirtyDegrees) {
  // Two-sided 95 % points of Student's t.
  const std::pair<int, double> points[] = {{1, 12.706}, {2, 4.303},  {10, 2.228},  {30, 2.042},
                                           {40, 2.021}, {60, 2.000}, {120, 1.980}, {100000, 1.960}};
  // The table values are rounded to three decimals, which puts them up to 0.0005 off. The
  // tolerance is just above that.
  for (auto [df, t] : points) EXPECT_NEAR(Balance::StudentT95(df), t, 6e-4) << df;
  EXPECT_TRUE(std::isnan(Balance::StudentT95(0)));
  // The points have to fall with each added degree of freedom, so a flat or rising step between
  // the sampled values above fails too.
  for (int df = 2; df < 200; ++df) EXPECT_LT(Balance::StudentT95(df), Balance::StudentT95(df - 1)) << df;
}

// Builds a match with just the figures the table tests need. The other fields keep the defaults of
// MatchFigures.
MatchFigures Match(const char* result, int blue, double play = 120.0, double dry = 0.0) {
  MatchFigures m;
  m.result = result;
  m.blue = blue;
  m.playSeconds = play;
  m.noLooseCubeSeconds = dry;
  return m;
}

// The line of the table that starts with `name`.
std::string Line(const std::string& table, const std::string& name) {
  // The first matching line wins. Without a match the result is empty, so a search in it fails and
  // the caller prints the whole table.
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name, 0) == 0) return line;
  return "";
}

TEST(BalanceTableTest, ADrawCountsHalfAWinForBlue) {
  // 0, 0.5 and 1 are exact in binary, so plain equality is enough.
  EXPECT_EQ(Match("WIN", 0).WinScore(), 1.0);
  EXPECT_EQ(Match("DRAW", 0).WinScore(), 0.5);
  EXPECT_EQ(Match("LOSE", 0).WinScore(), 0.0);
  const std::string table =
      Balance::FormatTable({Match("WIN", 10), Match("DRAW", 20), Match("LOSE", 30), Match("DRAW", 40)});
  // Scores 1, .5, 0, .5: mean .5, sd sqrt(1/6), t(3) = 3.182.
  const double h = 3.182 * std::sqrt(1.0 / 6.0) / 2.0;
  // Here h is about 0.650, so the text sought is "0.500   -0.150 .. 1.150". The interval is
  // printed as calculated and is not cut off at 0 or 1, although a win rate cannot leave that
  // range.
  char want[128];
  std::snprintf(want, sizeof want, "0.500   %.3f .. %.3f", 0.5 - h, 0.5 + h);
  EXPECT_NE(Line(table, "BLUE win rate").find(want), std::string::npos) << table;
  EXPECT_NE(Line(table, "delivered, BLUE").find("25.0"), std::string::npos) << table;
}

TEST(BalanceTableTest, ShareOfPlayWithoutLooseCubesIsTakenPerMatch) {
  EXPECT_DOUBLE_EQ(Match("WIN", 0, 150.0, 30.0).NoLooseCubeShare(), 0.2);
  EXPECT_EQ(Match("WIN", 0, 0.0, 0.0).NoLooseCubeShare(), 0.0) << "no play, no share";
  // The shares are 30 / 150 = 0.2 and 0, with a mean of 0.1. Pooling the seconds would give 30 /
  // 270 = 0.111 instead, so these numbers tell the two ways apart.
  const std::string table = Balance::FormatTable({Match("WIN", 0, 150.0, 30.0), Match("LOSE", 0, 120.0, 0.0)});
  EXPECT_NE(Line(table, "no loose cube, share of play time").find("0.100"), std::string::npos) << table;
  // One of the two matches had time without loose cubes, hence 0.5.
  EXPECT_NE(Line(table, "matches that ran out of loose cubes").find("0.500"), std::string::npos) << table;
  // One match: a mean and no interval.
  EXPECT_EQ(Line(Balance::FormatTable({Match("WIN", 3)}), "delivered, BLUE").substr(36), "        3.0   -");
}

TEST(BalanceTableTest, ReadsTheFiguresOfAOneMatchReport) {
  auto report = nlohmann::json::parse(R"({"seed": 5, "matches": [{"result": "LOSE", "blue": 40, "red": 50,
      "player": {"Eat": 1, "Team": 9, "Smash": 0}, "events": [], "cubes": {},
      "figures": {"play": 150.0, "noLooseCubes": 15.0, "computerIdle": 90.0, "computers": 9,
                  "delivered": {"player": 9, "blueComputers": 31, "redComputers": 50},
                  "smashes": {"player": 1, "blueComputers": 2, "redComputers": 4}}}], "save": {}})");
  MatchFigures m;
  std::string error;
  ASSERT_TRUE(Balance::FiguresFromReport(report, m, error)) << error;
  EXPECT_EQ(m.result, "LOSE");
  EXPECT_EQ(m.blue, 40);
  EXPECT_EQ(m.red, 50);
  EXPECT_EQ(m.deliveredPlayer, 9);
  EXPECT_EQ(m.deliveredBlueComputers, 31);
  EXPECT_EQ(m.deliveredRedComputers, 50);
  // The three counts under "smashes" are added up, 1 + 2 + 4. The "Smash" entry of the player,
  // which is 0 here, plays no part.
  EXPECT_EQ(m.smashes, 7);
  EXPECT_EQ(m.playSeconds, 150.0);
  EXPECT_EQ(m.noLooseCubeSeconds, 15.0);
  // The idle time is shared out among the computers: 90 seconds / 9.
  EXPECT_EQ(m.idlePerComputer, 10.0);
  // These four are set by hand before the row is formatted. The seed differs from the 5 in the
  // report, so the row shows that it prints the field.
  m.index = 3;
  m.seed = 7;
  m.wallSeconds = 1.5;
  m.cpuSeconds = 1.25;
  const std::string row = Balance::CsvRow(m);
  // The share column is derived from the two before it, 15 / 150 = 0.1000, and has four decimals
  // where the times have three.
  EXPECT_EQ(row, "3,7,taken,LOSE,40,50,9,31,50,7,150.000,15.000,0.1000,10.000,1.500,1.250\n");
  const std::string header = Balance::CsvHeader();
  // Equal comma counts mean equally many columns, as no field of this row contains a comma itself.
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), std::count(row.begin(), row.end(), ','));

  // A missing figure has to be an error that names its key. A default of zero would slip into the
  // averages unnoticed.
  report["matches"][0]["figures"].erase("computerIdle");
  EXPECT_FALSE(Balance::FiguresFromReport(report, m, error));
  EXPECT_NE(error.find("computerIdle"), std::string::npos) << error;
  // Both entries now lack computerIdle as well, so the exact message shows that the number of
  // matches is checked before the figures are read.
  report["matches"].push_back(report["matches"][0]);
  EXPECT_FALSE(Balance::FiguresFromReport(report, m, error));
  EXPECT_EQ(error, "the report does not hold exactly one match");
}
}  // namespace
