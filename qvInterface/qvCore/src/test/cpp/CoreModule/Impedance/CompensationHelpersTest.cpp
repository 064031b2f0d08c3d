// The small pieces of a compensation: smoothing, the bandwidth index, the
// step names, the message text and the validation of a measured trace.
// The filter is compared with numpy from pytest.

#include "CoreModule/Impedance/ComputeBandwidth.hpp"
#include "CoreModule/Impedance/Filter.hpp"
#include "CoreModule/Impedance/ImpedanceStepNames.hpp"
#include "CoreModule/Impedance/StatusMessages.hpp"
#include "CoreModule/Impedance/TraceValidation.hpp"

#include "LogCapture.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Complex = std::complex<double>;

// The half width of the window at point i is the smaller of 2 and the distance to the nearer end,
// so five points are averaged over 1, 3, 5, 3 and 1 values. Point 1 gives (1 + 2 + 6) / 3 = 3 and
// (-1 + 4 + 0) / 3 = 1; point 2 gives 16 / 5 = 3.2 and 10 / 5 = 2.
TEST(MovingAverage, WindowsAreCentredAndNarrowAtTheEnds) {
  const std::vector<Complex> x = {{1, -1}, {2, 4}, {6, 0}, {-3, 2}, {10, 5}};
  std::vector<Complex> y;
  // y goes in empty and the filter has to give it the length of x, which the ASSERT below checks
  // before the loop indexes both vectors.
  MovingAverageFilter().filter(x, y);
  const std::vector<Complex> expected = {x[0], (x[0] + x[1] + x[2]) / 3.0, (x[0] + x[1] + x[2] + x[3] + x[4]) / 5.0,
                                         (x[2] + x[3] + x[4]) / 3.0, x[4]};
  ASSERT_EQ(y.size(), expected.size());
  for (size_t i = 0; i < y.size(); ++i) {
    EXPECT_NEAR(std::abs(y[i] - expected[i]), 0, 1e-14) << i;
  }

  // A constant must come out unchanged, which fails if a narrowed window is still divided by the
  // full order. Of nine points, 2 to 6 use the full window of five and the two at either end use
  // less.
  const std::vector<Complex> constant(9, Complex(2.5, -0.5));
  MovingAverageFilter().filter(constant, y);
  for (const Complex& v : y) {
    EXPECT_NEAR(std::abs(v - constant[0]), 0, 1e-15);
  }
}

// Four points are fewer than the filter's order of five, so x is passed through unfiltered with an
// error. y shrinks from 7 values to 4 on the way, yet the resize message is not logged: the log
// must hold the error alone.
TEST(MovingAverage, ShortInputAndOutputOfAnotherLength) {
  LogCapture log(logging::debug);
  const std::vector<Complex> x = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  std::vector<Complex> y(7);
  MovingAverageFilter().filter(x, y);
  EXPECT_EQ(y, x);
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"Filter.hpp: Vector x is smaller than the order of Moving Average Filter."});
  EXPECT_EQ(log.records().at(0).severity, logging::error);

  // One output shorter and one longer than the six inputs: both end at six values, and no 7
  // survives. Sums of ones are exact, so the result can be compared with == instead of a
  // tolerance.
  for (size_t size : {3u, 9u}) {
    log.clear();
    std::vector<Complex> out(size, Complex(7, 7));
    MovingAverageFilter().filter(std::vector<Complex>(6, Complex(1, 0)), out);
    EXPECT_EQ(out, std::vector<Complex>(6, Complex(1, 0)));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Filter.hpp: y.size != x.size. Will resize y to x.size."});
  }
}

// The index wanted is the last point whose average is at or above the compare value. A single fall
// below it is unambiguous; no fall, or no points, gives -1. Averages that start below the value or
// cross it repeatedly are ambiguous, and warnMultiple then decides how the index is chosen.
TEST(BandwidthIndex, Cases) {
  struct Case {
    const char* name;
    std::vector<double> avg;
    std::vector<double> orig;
    // Does more than switch the warning: an ambiguous result then becomes the last point whose
    // average reaches the least raw value found before the last point at or above the compare
    // value. The averages {5, 1, 4, 0.5} give index 2 without it, and 3 or 0 with it, depending on
    // the raw values.
    bool warnMultiple;
    bool unambiguous;
    // -1 when no point qualifies.
    int32_t index;
  };
  // Compare value 2 throughout.
  const std::vector<Case> cases = {
      {"one clean crossing after 2", {5, 4, 3, 1, 0.5}, {5, 4, 3, 1, 0.5}, true, true, 2},
      {"never below", {5, 4, 3}, {5, 4, 3}, true, true, -1},
      {"all below", {1, 0.5, 0.1}, {1, 0.5, 0.1}, true, false, -1},
      {"empty", {}, {}, true, true, -1},
      {"rising from below", {1, 3, 4}, {1, 3, 4}, false, false, 2},
      {"dip and return", {5, 1, 4, 0.5}, {5, 1, 4, 0.5}, false, false, 2},
      // The least raw value before the last point at or above (2) is -0.5:
      // every average reaches it, the last one is point 3.
      {"dip and return, warned", {5, 1, 4, 0.5}, {3.5, -0.5, 2.5, -1}, true, false, 3},
      // Least raw value 4.5: only point 0 reaches it.
      {"dip and return, warned, high raw minimum", {5, 1, 4, 0.5}, {9, 4.5, 9, 9}, true, false, 0},
      // Last at or above is point 1: the raw minimum is point 0's alone.
      {"warned, nothing reaches the raw minimum", {1, 3, 0.5, 1}, {9, 0, 0, 0}, true, false, -1},
      {"rising from below, warned", {1, 3, 4}, {1, 3, 4}, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that the count below belongs to this case alone.
    LogCapture log(logging::debug);
    const BandwidthIndex result = ComputeBandwidth::computeIndex(c.avg, c.orig, 2.0, c.warnMultiple);
    EXPECT_EQ(result.unambiguous, c.unambiguous);
    EXPECT_EQ(result.index, c.index);
    // "all below" is ambiguous as well, but has no point at or above 2 and so gives no warning. It
    // is recognised by its name here: renaming that row changes what is expected.
    const bool multiple = c.warnMultiple && !c.unambiguous && std::string(c.name) != "all below";
    EXPECT_EQ(log.count("During bandwidth computation: found multiple points at which signal drops below compare "
                        "Value."),
              multiple ? 1u : 0u);
  }

  LogCapture log(logging::debug);
  // Two averages against one raw value: the result is the ambiguous -1, and the size warning is
  // the one message, so the search for crossings has reported nothing.
  const BandwidthIndex mismatched = ComputeBandwidth::computeIndex({5, 1}, {5}, 2.0, true);
  EXPECT_FALSE(mismatched.unambiguous);
  EXPECT_EQ(mismatched.index, -1);
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"ComputeBandwidth::computeIndex needs avgVals and origVals of same size."});
  EXPECT_EQ(log.records().at(0).severity, logging::warning);
}

// Only indices 0 to 2 depend on the mode. Under LLL two names occur twice, LOAD1 for 1 and 3 and
// LOAD2 for 2 and 4, so there a name cannot be turned back into its index.
TEST(CompensationSteps, NamesByModeAndIndex) {
  const struct {
    size_t index;
    const char* lll;
    const char* other;
  } names[] = {{0, "LOAD0", "SHORT"},          {1, "LOAD1", "OPEN"},         {2, "LOAD2", "LOAD"},
               {3, "LOAD1", "LOAD1"},          {4, "LOAD2", "LOAD2"},        {8, "COMMONMODE", "COMMONMODE"},
               {9, "SHORT2PT", "SHORT2PT"},    {10, "LOAD2PT", "LOAD2PT"}};
  for (const auto& n : names) {
    EXPECT_EQ(impedanceStep2String(CALIB_MODE_LLL, n.index), n.lll) << n.index;
    for (ImpedanceCalibMode_enum mode : {CALIB_MODE_NONE, CALIB_MODE_SOL, CALIB_MODE_INTERNAL}) {
      EXPECT_EQ(impedanceStep2String(mode, n.index), n.other) << n.index;
    }
  }
  // 5 to 7 are the gap between the loads and COMMONMODE, and 11 is the first index past the table.
  // These must throw in either mode rather than return an empty or neighbouring name.
  for (size_t index : {5u, 6u, 7u, 11u, 1000u}) {
    for (ImpedanceCalibMode_enum mode : {CALIB_MODE_LLL, CALIB_MODE_SOL}) {
      EXPECT_EQ(thrownMessage([&] { impedanceStep2String(mode, index); }),
                "Unhandled zIndex when making POINTS XY identifier.");
    }
  }
}

// The text joins the entries with newlines in the order they were added, without their severity.
// The progress goes last and appears only when asked for.
TEST(CompensationMessages, TextWithAndWithoutProgress) {
  StatusMessages messages;
  EXPECT_EQ(messages.progress, -1);
  EXPECT_EQ(messages.text(false), "");
  // Rounded to whole percent, not cut off: 0.456 is 45.6 % and shows as 46 %.
  messages.progress = 0.456;
  EXPECT_EQ(messages.text(true), "Progress: 46%");
  messages.add(StatusMessages::information, "A");
  messages.add(StatusMessages::error, "B");
  messages.progress = 1.0;
  EXPECT_EQ(messages.text(true), "A\nB\nProgress: 100%");
  EXPECT_EQ(messages.text(false), "A\nB");
  EXPECT_EQ(messages.entries().size(), 2u);
  // Clearing drops the entries but keeps the progress, as the last check shows.
  messages.clear();
  EXPECT_TRUE(messages.entries().empty());
  EXPECT_EQ(messages.text(true), "Progress: 100%");
}

// Impedance of R in parallel with C.
Complex traceParallelRC(double r, double c, double f) {
  // Adds the two admittances and inverts the sum. For 1 GOhm and 3 pF at 500 Hz that is 1e-9 S
  // against about 9.4e-9 S, so the capacitance already outweighs the resistance at the lowest
  // point of the open grid.
  return 1.0 / Complex(1 / r, 2 * M_PI * f * c);
}

// One measured trace and what validateTrace must make of it. The last three fields have defaults,
// so a row names them only when it departs from a four-terminal, unflagged, validated trace.
struct ValidationCase {
  const char* name;
  ImpedanceCalibMode_enum mode;
  size_t step;
  // Resistance in ohms and capacitance in farads of the expected load.
  std::pair<double, double> target;
  std::vector<double> grid;
  // Impedance as a function of frequency, evaluated at each grid point.
  std::function<Complex(double)> z;
  // The whole exception text; empty when the trace must be accepted.
  std::string error;
  // Just the beginning of the first message, so a row can leave out digits it does not care about.
  // Empty matches any message.
  std::string message;
  // The mode the compensation data hold afterwards. It differs from mode when a measured open is
  // dropped: SOL becomes SL and OL becomes L.
  ImpedanceCalibMode_enum storedMode;
  bool twoTerminal = false;
  // One word per grid point; empty stands for all zero.
  std::vector<uint64_t> flags = {};
  bool validate = true;
};

// As a target capacitance this makes validateTrace leave the load alone, like the large
// capacitances it is tried with.
const double kTraceNanC = std::nan("");

TEST(TraceValidation, Cases) {
  // 500 and 1000 Hz lie below the 2 kHz up to which points count for the resistance. The higher
  // points do not: a grid of 5 and 10 kHz alone gives Rp = NaN.
  const std::vector<double> kOpenGrid = {500, 1000, 5000, 10000, 50000};
  // The inner lambda captures re by value, because it is stored in the table and called long after
  // the outer call has returned.
  const auto kilohm = [](double re) { return [re](double) { return Complex(re, -0.04); }; };
  // The rows sit on both sides of the limits. A 1 kOhm load passes at 1000 and fails at 1060; a
  // short passes at 10.4 Ohm and fails at 10.6, while an internal two-terminal short may still
  // read 115. A 900 kOhm open is too small. An open of 3 pF is dropped under SOL and OL but kept
  // under SO, and 5 pF is kept. Under LLL step 0 is judged as a load, not as a short.
  const std::vector<ValidationCase> cases = {
      {"load near target", CALIB_MODE_SOL, 2, {1000, 6.57e-15}, {1e3, 1e4, 1e6}, kilohm(1000), "",
       "Measurement Rp = 1.00 k&#8486;, (target 1 k&#8486;), Cp = NaN", CALIB_MODE_SOL},
      {"load 6 % high", CALIB_MODE_SOL, 2, {1000, 6.57e-15}, {1e3, 1e4, 1e6}, kilohm(1060),
       "Measurement value out of tolerance. ", "Measurement Rp = 1.06 k&#8486;, (target 1 k&#8486;), Cp = NaN",
       CALIB_MODE_SOL},
      {"small load 8 % high", CALIB_MODE_SOL, 3, {500, 0}, {1e3, 1e4}, [](double) { return Complex(540, 0); },
       "Measurement value out of tolerance. Try to use a calibration resistor > 1k&#8486;.",
       "Measurement Rp = 540.00 &#8486;, (target 500 &#8486;), Cp = NaN", CALIB_MODE_SOL},
      {"LLL checks every step", CALIB_MODE_LLL, 0, {1000, 0}, {1e3}, kilohm(900),
       "Measurement value out of tolerance. ", "", CALIB_MODE_LLL},
      {"short too big", CALIB_MODE_SOL, 0, {0, 0}, {100, 1000, 5000}, [](double f) { return Complex(10.6, f * 1e-6); },
       "Too big measurement value during calibration.", "Measurement Rs = 10.60 &#8486;, (target 0 &#8486;), Ls = ",
       CALIB_MODE_SOL},
      {"short passes", CALIB_MODE_SOL, 0, {0, 0}, {100, 1000}, [](double) { return Complex(10.4, 0); }, "",
       "Measurement Rs = 10.40 &#8486;, (target 0 &#8486;), Ls = NaN", CALIB_MODE_SOL},
      {"internal 2T short", CALIB_MODE_INTERNAL, 0, {0, 0}, {100, 1000}, [](double) { return Complex(115, 0); }, "",
       "2T measurement Rs = 115.00 &#8486;, (target 0 &#8486;), Ls = NaN, (1000.00&#956;A / 1.00V).", CALIB_MODE_INTERNAL, true},
      {"internal 4T short", CALIB_MODE_INTERNAL, 0, {0, 0}, {100, 1000}, [](double) { return Complex(11, 0); },
       "Too big measurement value during calibration.", "4T measurement ", CALIB_MODE_INTERNAL},
      {"open too small", CALIB_MODE_SOL, 1, {1e18, 0}, kOpenGrid,
       [](double f) { return traceParallelRC(900e3, 5e-12, f); }, "Too small measurement value during calibration.",
       "Measurement Rp = 900.00 k&#8486;, ", CALIB_MODE_SOL},
      {"SOL open of 3 pF is dropped", CALIB_MODE_SOL, 1, {1e18, 0}, kOpenGrid,
       [](double f) { return traceParallelRC(1e9, 3e-12, f); }, "",
       "Measurement Rp = 1.00 G&#8486;, (target 1000 P&#8486;), Cp = 3.000 pF", CALIB_MODE_SL},
      {"OL open of 3 pF is dropped", CALIB_MODE_OL, 1, {1e18, 0}, kOpenGrid,
       [](double f) { return traceParallelRC(1e9, 3e-12, f); }, "", "", CALIB_MODE_L},
      {"open of 5 pF stays", CALIB_MODE_SOL, 1, {1e18, 0}, kOpenGrid,
       [](double f) { return traceParallelRC(1e9, 5e-12, f); }, "", "", CALIB_MODE_SOL},
      {"SO open stays", CALIB_MODE_SO, 1, {1e18, 0}, kOpenGrid,
       [](double f) { return traceParallelRC(1e9, 3e-12, f); }, "", "", CALIB_MODE_SO},
      {"open with underflow", CALIB_MODE_SOL, 1, {1e18, 0}, kOpenGrid,
       [](double f) { return traceParallelRC(1e9, 5e-12, f); },
       "Detected a voltage underflow indicating an open terminal on the DUT.Often observed if a 4T carrier is used "
       "for open calibration by mistake.",
       "", CALIB_MODE_SOL, false, {0, 1u << 6, 0, 0, 0}},
      {"underflow above 2 kHz is no resistance point", CALIB_MODE_SOL, 1, {1e18, 0}, kOpenGrid,
       [](double f) { return traceParallelRC(1e9, 5e-12, f); }, "", "", CALIB_MODE_SOL, false,
       {0, 0, 1u << 24, 1u << 6, 0}},
      {"no resistance point", CALIB_MODE_SOL, 1, {1e18, 0}, {5000, 10000},
       [](double f) { return traceParallelRC(1e3, 5e-12, f); }, "", "Measurement Rp = NaN (target", CALIB_MODE_SOL},
      {"validation off", CALIB_MODE_SOL, 1, {1e18, 0}, kOpenGrid,
       [](double f) { return traceParallelRC(1e3, 3e-12, f); }, "", "Measurement Rp = 1.00 k&#8486;", CALIB_MODE_SOL,
       false, {}, false},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.name);
    StatusMessages messages;
    CalibTraces calib;
    calib.mode = c.mode;
    // The state refers to messages and calib, which is how their changes can be read after the
    // call. 1e-3 and 1.0 are the current and voltage that close the internal short's message as
    // 1000.00 uA / 1.00V.
    TraceValidationState state{c.mode, c.step, 1e-3, 1.0, messages, calib};
    std::vector<double> realz, imagz;
    for (double f : c.grid) {
      realz.push_back(c.z(f).real());
      imagz.push_back(c.z(f).imag());
    }
    const std::vector<uint64_t> flags = c.flags.empty() ? std::vector<uint64_t>(c.grid.size(), 0) : c.flags;
    LogCapture log(logging::debug);
    // A call that does not throw comes back as the text "no exception", so passing and failing
    // rows share one comparison.
    const std::string error = thrownMessage(
        [&] { validateTrace(state, c.grid, realz, imagz, c.target, flags, c.twoTerminal, c.validate); });
    EXPECT_EQ(error, c.error.empty() ? "no exception" : c.error);
    // Holds for the failing rows too: the measured values are reported before the check throws,
    // and also when validation is off.
    ASSERT_FALSE(messages.entries().empty());
    const StatusMessages::Entry& first = messages.entries().front();
    EXPECT_EQ(first.first, StatusMessages::information);
    // rfind with position 0 can match at the start alone, which makes this a test for a prefix.
    EXPECT_EQ(first.second.rfind(c.message, 0), 0u) << first.second;
    EXPECT_EQ(calib.mode, c.storedMode);
    // A dropped open is told twice, as a second entry for the user and as a line in the log.
    if (c.storedMode != c.mode) {
      ASSERT_EQ(messages.entries().size(), 2u);
      EXPECT_EQ(messages.entries()[1].first, StatusMessages::warning);
      EXPECT_EQ(messages.entries()[1].second, "Will ignore Open of User Compensation as Cp = 3.000 pF is small.");
      EXPECT_EQ(log.count("Ignore Open of User Compensation as parasitics don't differ from pure device "
                          "parasitics."),
                1u);
    }
  }
}

TEST(TraceValidation, LogLineAndLoadsLeftAlone) {
  StatusMessages messages;
  CalibTraces calib;
  TraceValidationState state{CALIB_MODE_SOL, 2, 0, 0, messages, calib};
  const std::vector<double> grid = {1e3, 1e4, 1e6};
  LogCapture log(logging::debug);
  // The same reading as in the first table row. In the log the unit is written as kOhm, where the
  // user's message carries an HTML entity.
  validateTrace(state, grid, {1000, 1000, 1000}, {-0.04, -0.04, -0.04}, {1000, 6.57e-15}, {0, 0, 0}, false, true);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Measurement Rp = 1.00 kOhm, (target 1 kOhm), Cp = NaN"});
  EXPECT_EQ(log.records().at(0).severity, logging::status);

  messages.clear();
  log.clear();
  // 5 Ohm against a target of 1000 would be far out of tolerance. With these capacitances the load
  // is not judged at all: no exception, message or log line.
  for (double c : {1e-11, 1e-9, kTraceNanC}) {
    validateTrace(state, grid, {5, 5, 5}, {0, 0, 0}, {1000, c}, {0, 0, 0}, false, true);
  }
  EXPECT_TRUE(messages.entries().empty());
  EXPECT_TRUE(log.messages().empty());

  // The open of an OL compensation without reactance points cannot be judged.
  TraceValidationState open{CALIB_MODE_OL, 1, 0, 0, messages, calib};
  // The one point at 1 kHz gives a resistance, and 2 MOhm is high enough to pass, but there is no
  // capacitance to compare. The trace is accepted with a log line.
  validateTrace(open, {1000}, {2e6}, {0}, {1e18, 0}, {0}, false, true);
  EXPECT_EQ(log.count("Could not validate Open measurement as no Cp data available"), 1u);

  // One real part for three frequencies has to end in an exception. The target capacitance of 0
  // matters, since a large one would skip the load before its values are read.
  EXPECT_THROW(validateTrace(state, grid, {1000}, {0, 0, 0}, {1000, 0}, {0, 0, 0}, false, true), std::out_of_range);
}

} // namespace
} // namespace testing
} // namespace vextro
