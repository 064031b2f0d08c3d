// The limit frequencies of the minimum current ranges narrowed from load
// traces: the point where a smoothed trace falls away, which pair of the
// table each trace lowers, and the searches that change nothing.

#include "ImpedanceCompensationFixture.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Impl = impl::ImpedanceModuleImpl;
using Limits = std::vector<std::pair<double, double>>;

const char* const pointsWarning = "Not enough points (need 25pts/decade minimum) are measured to execute "
                                  "findFreqLimitsMinRange. Use standard limits in Cal Data.";
const char* const lowPassWarning =
    "Seems like a strong low pass efffect was measured during compensation. Will not "
    "change limit frequencies.";

Limits limitPairs(const std::vector<FreqLimit>& table) {
  Limits out;
  for (const FreqLimit& limit : table) {
    out.emplace_back(limit.range, limit.freq);
  }
  return out;
}

/// The texts logged at warning severity.
std::vector<std::string> warningsIn(const LogCapture& log) {
  std::vector<std::string> out;
  for (const CapturedRecord& record : log.records()) {
    if (record.severity == logging::warning) {
      out.push_back(record.message);
    }
  }
  return out;
}

/// A load trace of magnitude 1 that halves above `drop` Hz.
std::vector<std::complex<double>> fallingLoad(const std::vector<double>& grid, double drop) {
  std::vector<std::complex<double>> load;
  for (double f : grid) {
    load.emplace_back(f > drop ? 0.5 : 1.0, 0);
  }
  return load;
}

/// The frequency the search finds on `fallingLoad`: the last point whose
/// window of five is still flat.
double lastFlatWindow(const std::vector<double>& grid, double drop) {
  size_t lastFlat = 0;
  while (lastFlat + 1 < grid.size() && grid[lastFlat + 1] <= drop) {
    ++lastFlat;
  }
  return grid[lastFlat - 2];
}

/// The Ondra user compensation's record over 80 Hz to 10 MHz, 201 points:
/// traces on 10 mA, 100 uA and 1 uA, every load flat unless 10 mA's
/// falls away at `drop` Hz.
CalibTraces minRangeRecord(double drop) {
  CalibTraces calib;
  calib.start = 80;
  calib.stop = 1e7;
  calib.points = 201;
  calib.setDefaultFreqLimits();
  const std::vector<double> grid = logGrid(80, 1e7, 201);
  calib.traces = calibTracesOn(grid, 3, [](size_t, size_t) { return std::complex<double>(1, 0); });
  const std::vector<float> ranges = {0.01f, 1e-4f, 1e-6f};
  for (size_t i = 0; i < 3; ++i) {
    calib.traces[i].currentRanges = {ranges[i]};
    calib.traces[i].data[CALIB_DATA_LOAD] = fallingLoad(grid, i == 0 ? drop : 1e12);
  }
  return calib;
}

class MinRangeFreqLimits : public ImpedanceCompensationFixture {
protected:
  MinRangeFreqLimits() : module(makeModule("dev2", CALIB_MODE_SOL)) {}

  ImpedanceModulePtr module;
};

TEST_F(MinRangeFreqLimits, TheLoadOfTheLargerRangeLowersTheLimitsItCrosses) {
  const std::vector<double> grid = logGrid(80, 1e7, 201);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double drop;
    bool changed;
    /// The first two limits afterwards; NaN: the found frequency.
    double first;
    double second;
  };
  const double found = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      // Between the pair's limit and the previous one: only the previous.
      {3e6, true, found, 1e6},
      // Below the pair's limit, above the next pair's: both.
      {2e5, true, found, found},
      // Below the next pair's too: a low pass, nothing changes.
      {500, false, 1e7, 1e6},
      {inf, false, 1e7, 1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    CalibTraces calib = minRangeRecord(c.drop);
    const Limits twoTerminal = limitPairs(calib.freqLimit2T);
    const Limits fourTerminal = limitPairs(calib.freqLimit4T);
    LogCapture log(logging::debug);
    EXPECT_EQ(module->findFreqLimitsMinRange(calib, false), c.changed);
    const double limit = std::isinf(c.drop) ? 0 : lastFlatWindow(grid, c.drop);
    EXPECT_EQ(calib.freqLimit4T[0].freq, std::isnan(c.first) ? limit : c.first);
    EXPECT_EQ(calib.freqLimit4T[1].freq, std::isnan(c.second) ? limit : c.second);
    Limits rest = limitPairs(calib.freqLimit4T);
    rest.erase(rest.begin(), rest.begin() + 2);
    EXPECT_EQ(rest, Limits(fourTerminal.begin() + 2, fourTerminal.end()));
    EXPECT_EQ(limitPairs(calib.freqLimit2T), twoTerminal);
    EXPECT_EQ(log.count("Swaped Frequencylimits successfully"), c.changed ? 1u : 0u);
    EXPECT_EQ(log.count(lowPassWarning), c.drop == 500 ? 1u : 0u);
  }
}

TEST_F(MinRangeFreqLimits, EveryRangeIsSearchedOnItsTraceOrItsPartnersUntilTheTableEnds) {
  CalibTraces calib = minRangeRecord(std::numeric_limits<double>::infinity());
  LogCapture log(logging::debug);
  EXPECT_FALSE(module->findFreqLimitsMinRange(calib, false));
  const std::vector<std::string> searches = {
      "Search freq limit for setting minimum current range for range = 0.001 A and partnerRange = 0.01A.",
      "Search freq limit for setting minimum current range for range = 1e-05 A and partnerRange = 0.0001A.",
      // The empty pair after a limit stands for the smallest range; the one after it ends the table.
      "Search freq limit for setting minimum current range for range = 1e-07 A and partnerRange = 1e-06A."};
  std::vector<std::string> seen;
  for (const std::string& message : log.messages()) {
    if (message.rfind("Search freq limit", 0) == 0) {
      seen.push_back(message);
    }
  }
  EXPECT_EQ(seen, searches);
  EXPECT_EQ(log.count("Kept original limit (1e+07Hz) for range 0.001A."), 1u);
  EXPECT_EQ(log.count("Kept original limit (1000Hz) for range 1e-07A."), 1u);

  // The two-terminal table has a pair more: 100 uA is found on its own trace.
  calib = minRangeRecord(std::numeric_limits<double>::infinity());
  log.clear();
  EXPECT_FALSE(module->findFreqLimitsMinRange(calib, true));
  EXPECT_TRUE(log.contains("range = 0.0001 A and partnerRange = 1e-05A."));
  EXPECT_EQ(log.count("Kept original limit (1e+06Hz) for range 0.0001A."), 1u);
}

TEST_F(MinRangeFreqLimits, SearchesThatCannotChangeAnything) {
  struct Case {
    const char* name;
    std::function<void(CalibTraces&)> prepare;
    double stop;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"74 points over three decades",
       [](CalibTraces& c) {
         c.start = 1000;
         c.stop = 1e6;
         c.points = 74;
       },
       1e7,
       {pointsWarning}},
      {"one pair", [](CalibTraces& c) { c.freqLimit4T.resize(1); }, 1e7, {}},
      {"no pairs", [](CalibTraces& c) { c.freqLimit4T.clear(); }, 1e7, {}},
      {"no trace of the range",
       [](CalibTraces& c) {
         c.freqLimit4T.resize(2);
         for (CalibTrace& trace : c.traces) {
           trace.currentRanges = {0.5f};
         }
       },
       1e7,
       {"No matching trace was found for current range 0.001A. Keep original limit."}},
      {"a range beyond the compensation",
       [](CalibTraces& c) { c.freqLimit4T.resize(2); },
       5e5,
       {"Compensated range does not cover frequency range in which 0.001A is minimum range. Keep std. Limit "
        "Freq."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apply(*module, "freq/stop", c.stop);
    CalibTraces calib = minRangeRecord(2e5);
    c.prepare(calib);
    const Limits before = limitPairs(calib.freqLimit4T);
    LogCapture log(logging::debug);
    EXPECT_FALSE(module->findFreqLimitsMinRange(calib, false));
    EXPECT_EQ(warningsIn(log), c.warnings);
    if (c.warnings.empty()) {
      EXPECT_TRUE(log.messages().empty());
    }
    EXPECT_EQ(limitPairs(calib.freqLimit4T), before);
  }

  // 75 points cover three decades: the search runs (and lowers the limits).
  CalibTraces calib = minRangeRecord(2e5);
  calib.start = 1000;
  calib.stop = 1e6;
  calib.points = 75;
  apply(*module, "freq/stop", 1e7);
  LogCapture log;
  EXPECT_TRUE(module->findFreqLimitsMinRange(calib, false));
  EXPECT_EQ(log.count(pointsWarning), 0u);
}

TEST(MinRangeFreqLimit, TracesThatDoNotShowALimitGiveTheStandardOne) {
  struct Case {
    const char* name;
    std::vector<double> grid;
    size_t values;
    const char* logged;
  };
  const char* const decade = "Less than 1 decade covered for actual range. Return std. Freq Limit.";
  const char* const unusable =
      "ImpedanceModuleImpl::computeFreqLimitsMinRange: input not usable. Return std. frequency limit.";
  const std::vector<Case> cases = {
      {"100 to 900 Hz", logGrid(100, 900, 30), 30, decade},
      {"starts above the limit", logGrid(2e4, 1e6, 30), 30, decade},
      {"no trace", {}, 0, unusable},
      {"fewer values than frequencies", logGrid(100, 1e5, 30), 29, unusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const std::vector<std::complex<double>> trace(c.values, std::complex<double>(0.5, 0));
    EXPECT_EQ(impl::ImpedanceModuleImpl::computeFreqLimitsMinRange(trace, c.grid, 1e4), 1e4);
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.logged});
  }
  // Only the points up to the limit count.
  const std::vector<double> grid = logGrid(100, 1e6, 101);
  EXPECT_EQ(impl::ImpedanceModuleImpl::computeFreqLimitsMinRange(fallingLoad(grid, 3e4), grid, 1e5),
            lastFlatWindow(grid, 3e4));
  EXPECT_EQ(impl::ImpedanceModuleImpl::computeFreqLimitsMinRange(fallingLoad(grid, 3e5), grid, 1e5), 1e5);
}

} // namespace
} // namespace testing
} // namespace vextro
