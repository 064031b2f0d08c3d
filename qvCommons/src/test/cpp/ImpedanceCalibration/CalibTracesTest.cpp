// Calibration data: defaults, the default frequency limits, the validity
// rule of a trace, the open-data check, the mode and input names, and
// copies of prepared traces.

#include "ImpedanceCalibration/CalibTraces.hpp"

#include "LogCapture.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Complex = std::complex<double>;
// Checks the calibration record and its traces without any device: the values they start with, how
// a trace is judged and padded, and the names given to modes and inputs. Most trace tests start
// from calibCompleteTrace, damage one part and look at the result. NaN stands for a value not
// measured, and since NaN never equals itself, such lists go through calibAllNan instead of a
// plain comparison. LogCapture objects are created just before the call under test, so that only
// its messages are counted.
const double kCalibNan = std::numeric_limits<double>::quiet_NaN();

// Both parts of every value must be NaN. An empty list also gives true, so callers check the
// length separately.
bool calibAllNan(const std::vector<Complex>& list) {
  for (const Complex v : list) {
    if (!std::isnan(v.real()) || !std::isnan(v.imag())) {
      return false;
    }
  }
  return true;
}

// Five frequencies with values in every list and ranges set.
CalibTrace calibCompleteTrace() {
  CalibTrace trace;
  trace.frequency = {1e3, 2e3, 5e3, 1e4, 2e4};
  for (size_t list = 0; list < kCalibDataLists; ++list) {
    for (size_t k = 0; k < trace.frequency.size(); ++k) {
      // Appending relies on the lists of a default trace being empty. List 0 becomes 1-1i, 1-0.5i,
      // 1+0i and so on, with no NaN, so kept lists can be compared with ==.
      trace.data[list].push_back(Complex(list + 1.0, k * 0.5 - 1));
    }
  }
  // Both range lists need an entry, as a trace without either one counts as invalid.
  trace.voltageRanges = {1.0f};
  trace.currentRanges = {1e-3f, 1e-6f};
  return trace;
}

TEST(CalibTraces, DefaultsAndDefaultFrequencyLimits) {
  CalibTraces calib;
  EXPECT_EQ(calib.version, 1u);
  EXPECT_EQ(calib.start, 1000);
  EXPECT_EQ(calib.stop, 10000);
  EXPECT_EQ(calib.points, 2);
  EXPECT_EQ(calib.mode, CALIB_MODE_NONE);
  EXPECT_EQ(calib.currentInput, 0);
  EXPECT_EQ(calib.voltageInput, 0);
  EXPECT_TRUE(calib.device.empty() && calib.time.empty() && calib.comment.empty() && calib.preamp.empty() &&
              calib.lastInternalCalib.empty());
  EXPECT_TRUE(calib.freqLimit4T.empty());
  EXPECT_TRUE(calib.freqLimit2T.empty());
  EXPECT_TRUE(calib.compDelay.empty());
  EXPECT_TRUE(calib.traces.empty());

  const CalibTrace trace;
  EXPECT_EQ(trace.extVoltageGain, 1.0f);
  EXPECT_EQ(trace.extCurrentGain, 1.0f);
  EXPECT_EQ(trace.flags, 0u);
  EXPECT_FALSE(trace.interpolators[0].prepared());

  // Old contents go, whatever their length.
  calib.freqLimit4T = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}, {17, 18}};
  // One list starts with nine entries and the other with one, so the call has to shorten the first
  // and lengthen the second.
  calib.freqLimit2T = {{1, 2}};
  // The threshold must be debug, the severity of the expected message; a higher one would hide it.
  LogCapture log(logging::debug);
  calib.setDefaultFreqLimits();
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"Wrote default frequency limits for setting min current range to calib data."});
  EXPECT_EQ(log.records().at(0).severity, logging::debug);
  // Each row is a range and its frequency limit. Rows past the defaults in use must be zero, not
  // left over from the old contents.
  const std::vector<std::vector<double>> expected4T = {{0.01, 10000000}, {0.001, 1000000}, {0.00001, 1000},
                                                       {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  // The 2T table has one more limit than the 4T table, 50000 at 0.0001, which moves the 1000 entry
  // to the fourth row.
  const std::vector<std::vector<double>> expected2T = {{0.01, 10000000}, {0.001, 1000000}, {0.0001, 50000},
                                                       {0.00001, 1000}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  ASSERT_EQ(calib.freqLimit4T.size(), kFreqLimitEntries);
  ASSERT_EQ(calib.freqLimit2T.size(), kFreqLimitEntries);
  for (size_t i = 0; i < kFreqLimitEntries; ++i) {
    EXPECT_EQ(calib.freqLimit4T[i].range, expected4T[i][0]) << "4T " << i;
    EXPECT_EQ(calib.freqLimit4T[i].freq, expected4T[i][1]) << "4T " << i;
    EXPECT_EQ(calib.freqLimit2T[i].range, expected2T[i][0]) << "2T " << i;
    EXPECT_EQ(calib.freqLimit2T[i].freq, expected2T[i][1]) << "2T " << i;
  }
}

// The constructor with a point count sizes the frequencies and every data list, and fills them
// with NaN until values are measured.
TEST(CalibTraces, TraceWithPointsIsNotMeasuredYet) {
  const CalibTrace trace("open 100 uA", 4);
  EXPECT_EQ(trace.name, "open 100 uA");
  ASSERT_EQ(trace.frequency.size(), 4u);
  for (double f : trace.frequency) {
    EXPECT_TRUE(std::isnan(f));
  }
  for (const auto& list : trace.data) {
    EXPECT_EQ(list.size(), 4u);
    EXPECT_TRUE(calibAllNan(list));
  }
}

// isTraceValid also changes the trace: a data list whose length differs from the number of
// frequencies is replaced by NaN of the right length. Such lists don't make the trace invalid;
// missing voltage or current ranges do.
TEST(CalibTraces, TraceValidity) {
  struct Case {
    const char* name;
    std::function<void(CalibTrace&)> change;
    bool valid;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"complete", [](CalibTrace&) {}, true, false},
      {"short open list and empty load list",
       [](CalibTrace& t) {
         // Three values for five frequencies: the whole list is expected to become NaN, including
         // the three values that were there.
         t.data[CALIB_DATA_OPEN].resize(3);
         t.data[CALIB_DATA_LOAD].clear();
       },
       true, false},
      {"longer common-mode list", [](CalibTrace& t) { t.data[CALIB_DATA_COMMONMODE].resize(7, 1.0); }, true, false},
      {"no current ranges", [](CalibTrace& t) { t.currentRanges.clear(); }, false, true},
      {"no voltage ranges and no load list",
       [](CalibTrace& t) {
         t.voltageRanges.clear();
         t.data[CALIB_DATA_LOAD].clear();
       },
       false, true},
  };
  for (const Case& c : cases) {
    CalibTrace trace = calibCompleteTrace();
    c.change(trace);
    // Kept after the change but before the call, because the call may replace lists in the trace.
    const CalibTrace before = trace;
    LogCapture log(logging::debug);
    EXPECT_EQ(CalibTraces::isTraceValid(trace), c.valid) << c.name;
    if (c.logged) {
      EXPECT_EQ(log.messages(), std::vector<std::string>{"Calib trace is invalid as some data is missing."}) << c.name;
      EXPECT_EQ(log.records().at(0).severity, logging::status) << c.name;
    } else {
      EXPECT_TRUE(log.messages().empty()) << c.name;
    }
    // Lists of the right length stay; the others become NaN, valid or not.
    for (size_t list = 0; list < kCalibDataLists; ++list) {
      // Fatal on a wrong length, since calibAllNan would accept an empty list.
      ASSERT_EQ(trace.data[list].size(), 5u) << c.name << " list " << list;
      if (before.data[list].size() == 5) {
        EXPECT_EQ(trace.data[list], before.data[list]) << c.name << " list " << list;
      } else {
        EXPECT_TRUE(calibAllNan(trace.data[list])) << c.name << " list " << list;
      }
    }
  }

  // Without frequencies: invalid, silent and untouched.
  CalibTrace empty = calibCompleteTrace();
  // The ranges are cleared too: with frequencies present that would be logged, so the silence
  // shows that missing frequencies end the check first.
  empty.frequency.clear();
  empty.currentRanges.clear();
  LogCapture log(logging::debug);
  EXPECT_FALSE(CalibTraces::isTraceValid(empty));
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(empty.data[CALIB_DATA_OPEN].size(), 5u);
}

// Only the first open value of the first trace decides; a record without traces counts as missing.
TEST(CalibTraces, OpenDataMissing) {
  CalibTraces calib;
  EXPECT_TRUE(calib.isOpenDataMissing()) << "no traces";

  calib.traces.push_back(calibCompleteTrace());
  calib.traces.push_back(calibCompleteTrace());
  calib.traces[1].data[CALIB_DATA_OPEN][0] = Complex(kCalibNan, kCalibNan);
  EXPECT_FALSE(calib.isOpenDataMissing()) << "the first trace has its open value; the second does not count";

  // The real part alone is NaN here, and that must be enough.
  calib.traces[0].data[CALIB_DATA_OPEN][0] = Complex(kCalibNan, 2);
  EXPECT_TRUE(calib.isOpenDataMissing()) << "first open value NaN";

  // An empty list must be handled before its first element is looked at.
  calib.traces[0].data[CALIB_DATA_OPEN].clear();
  EXPECT_TRUE(calib.isOpenDataMissing()) << "no open value at all";
}

TEST(CalibTraces, ModeAndInputNames) {
  const std::vector<std::pair<int32_t, std::string>> modes = {
      {0, "NONE"}, {3, "SO"}, {4, "L"}, {5, "SL"}, {6, "OL"}, {7, "SOL"}, {8, "LLL"}, {16, "INTERNAL"}};
  for (const auto& m : modes) {
    EXPECT_EQ(impedanceCalibrationModeToString(static_cast<ImpedanceCalibMode_enum>(m.first)), m.second);
  }
  // Values in the gaps of the table and on both sides of it, forced into the enum by a cast, must
  // throw instead of giving a name.
  for (int32_t bad : {1, 2, 9, -1, 17}) {
    EXPECT_EQ(thrownMessage([&] { impedanceCalibrationModeToString(static_cast<ImpedanceCalibMode_enum>(bad)); }),
              "Invalid ImpedanceCalibMode_enum value")
        << bad;
  }

  struct Input {
    int64_t number;
    const char* current;
    const char* voltage;
  };
  const Input inputs[] = {{0, "CURRENTINPUT1", "VOLTAGEINPUT1"}, {8, "AUXIN1", "AUXIN1"}, {9, "AUXIN2", "AUXIN2"}};
  for (const Input& in : inputs) {
    EXPECT_EQ(impedanceCurrentInputNumberToString(in.number), in.current);
    EXPECT_EQ(impedanceVoltageInputNumberToString(in.number), in.voltage);
  }
  // 1 and 7 lie just inside the gap between the valid numbers 0 and 8; 10 and -1 lie just outside
  // the range.
  for (int64_t bad : {1, 7, 10, -1}) {
    EXPECT_EQ(thrownMessage([&] { impedanceCurrentInputNumberToString(bad); }), "Invalid number for impedance input.")
        << bad;
    EXPECT_EQ(thrownMessage([&] { impedanceVoltageInputNumberToString(bad); }), "Invalid number for impedance input.")
        << bad;
  }
}

TEST(CalibTraces, CopiedTraceEvaluatesWithoutPreparingAgain) {
  CalibTrace trace = calibCompleteTrace();
  // Uneven values whose imaginary part rises and then falls, so that the slopes differ from point
  // to point. They must be set before prepareInterpolators, which computes the coefficients from
  // the lists as they are then.
  trace.data[CALIB_DATA_LOAD2PT] = {{1, 1}, {2, 5}, {2.5, 4}, {6, 0}, {7, -3}};
  trace.prepareInterpolators();
  const CalibTrace copy = trace;
  for (size_t k = 0; k < kInterpolatedCalibDataLists.size(); ++k) {
    const auto& original = trace.interpolators[k];
    // A separate object without the const of the copied trace, so it can be evaluated here.
    auto interpolator = copy.interpolators[k];
    ASSERT_TRUE(interpolator.prepared()) << k;
    EXPECT_EQ(interpolator.cubic(), original.cubic()) << k;
    EXPECT_EQ(interpolator.quadratic(), original.quadratic()) << k;
    EXPECT_EQ(interpolator.slopes(), original.slopes()) << k;
    // The interpolator index k is not a data list index; this table translates one into the other.
    const auto& values = copy.data[kInterpolatedCalibDataLists[k]];
    // Created anew for each list, because an interpolator keeps the coefficients of its first
    // evaluation and would otherwise apply them to the next list.
    InterpolatorComplexPchip fresh;
    for (size_t i = 1; i < copy.frequency.size(); ++i) {
      // The middle of the interval, 1500 for the first one, where the slopes and higher terms have
      // an effect that a data point would not show.
      const double f = 0.5 * (copy.frequency[i - 1] + copy.frequency[i]);
      EXPECT_EQ(interpolator.interpolate(copy.frequency, values, i, f), fresh.interpolate(copy.frequency, values, i, f))
          << k << " interval " << i;
    }
  }
}

} // namespace
} // namespace testing
} // namespace vextro
