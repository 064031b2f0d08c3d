// One compensation measurement of the impedance module against the
// simulator's analysers: the sweeper's settings per precision, the drive of
// a range condition, a sweep result turned into a trace or refused, the
// guard putting changed settings back, and the progress of a trace read
// from another thread while it is swept.

#include "ImpedanceCompensationFixture.hpp"

#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/qvData.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using Complex = std::complex<double>;

// Checks one compensation measurement step by step: sweeper setup, drive, storing a result, the
// settings guard and progress. A test makes its module with makeModule, sets parameters through
// apply, calls one step directly and compares the outcome with the module's traces or the
// simulator's nodes. Tests that store or measure a trace set the sample count and call
// startCompensation first, since that decides the traces they then index. sweepResult builds
// results by formula, so the expected values can be worked out per point, while the progress test
// runs a real sweep beside a reading thread.
class CalibrationMeasurement : public ImpedanceCompensationFixture {
protected:
  // The demodulator numbers match the paths in sweepResult: 0 is read for the voltage and 1 for
  // the current.
  PlaceholderMap channels() const {
    PlaceholderMap map("device", "dev2");
    map.set("vDemod", int64_t(0));
    map.set("cDemod", int64_t(1));
    return map;
  }
};

// Holds just the settings that change with the precision; those that stay the same are written out
// as constants in the loop.
struct SweeperCase {
  int64_t precision;
  double maxBandwidth;
  double omegaSuppression;
  double inaccuracy;
  double averagingTc;
  double averagingTime;
};

TEST_F(CalibrationMeasurement, SweeperGetsTheSettingsOfThePrecision) {
  // Precision 5 expects the same five values as 0, so a value other than 1 falls back to the
  // settings of 0 here.
  const std::vector<SweeperCase> cases = {
      {1, 2, 200, 4.5e-6, 50, 0.5}, {0, 10, 160, 4.5e-5, 20, 0.1}, {5, 10, 160, 4.5e-5, 20, 0.1}};
  // One module serves all cases, so a setting left over from the case before shows up: precision 1
  // sets maxbandwidth to 2, and the next case must bring it to 10.
  auto module = makeModule("dev2", CALIB_MODE_SOL);
  apply(*module, "freq/start", 10e3);
  apply(*module, "freq/stop", 100e3);
  apply(*module, "freq/samplecount", int64_t(10));
  for (const SweeperCase& c : cases) {
    SCOPED_TRACE(c.precision);
    apply(*module, "precision", c.precision);
    module->configureSweeper(channels());
    SweeperModule& sweeper = module->sweeper();
    EXPECT_EQ(sweeper.getString("sweep/device"), "dev2");
    // The grid node is given relative to the device, which is a setting of its own.
    EXPECT_EQ(sweeper.getString("sweep/gridnode"), "oscs/0/freq");
    EXPECT_EQ(sweeper.getDouble("sweep/start"), 10e3);
    EXPECT_EQ(sweeper.getDouble("sweep/stop"), 100e3);
    EXPECT_EQ(sweeper.getInt("sweep/samplecount"), 10);
    EXPECT_EQ(sweeper.getInt("sweep/loopcount"), 1);
    EXPECT_EQ(sweeper.getInt("sweep/xmapping"), 1);
    EXPECT_EQ(sweeper.getInt("sweep/scan"), 0);
    EXPECT_EQ(sweeper.getDouble("sweep/bandwidth"), 0);
    EXPECT_EQ(sweeper.getInt("sweep/bandwidthoverlap"), 1);
    EXPECT_EQ(sweeper.getDouble("sweep/settling/time"), 0.001);
    EXPECT_EQ(sweeper.getInt("sweep/averaging/sample"), 20);
    EXPECT_EQ(sweeper.getDouble("sweep/maxbandwidth"), c.maxBandwidth);
    EXPECT_EQ(sweeper.getDouble("sweep/omegasuppression"), c.omegaSuppression);
    EXPECT_EQ(sweeper.getDouble("sweep/settling/inaccuracy"), c.inaccuracy);
    EXPECT_EQ(sweeper.getDouble("sweep/averaging/tc"), c.averagingTc);
    EXPECT_EQ(sweeper.getDouble("sweep/averaging/time"), c.averagingTime);
  }
}

// The first fields are the input of a range condition; amplitude is expected both as the return
// value and on the device's node.
struct DriveCase {
  const char* name;
  const char* device;
  int64_t mode;
  double deviceAmplitude;
  // In ohms, 0 for a short.
  double targetR;
  float voltageRange;
  float currentRange;
  double amplitude;
  /// Ondra sets the output range to the amplitude over 0.9; NaN: not set.
  double outputRange;
};

TEST_F(CalibrationMeasurement, DriveIsTheLeastOfInputsAndOutput) {
  const double unset = std::nan("");
  // The tarvo short gives 0.01 * 0.5 * 50 = 0.25. With the 1000 ohm load the same rule for the
  // current gives 0.01 * 0.5 * 1050 = 5.25, so the voltage bound 0.1 * 0.5 * 1050 / 1000 = 0.0525
  // is the least. The two ondra load cases differ only in the device's amplitude: 1.0 leaves 0.99
  // from the inputs, 0.2 is itself the least.
  const std::vector<DriveCase> cases = {
      {"tarvo short", "dev1", CALIB_MODE_SOL, 1.0, 0, 1.0f, 0.01f, 0.25, unset},
      {"tarvo load, voltage bound", "dev1", CALIB_MODE_SOL, 1.0, 1000, 0.1f, 0.01f, 0.1 * 0.5 * 1050 / 1000,
       unset},
      {"ondra load", "dev2", CALIB_MODE_SOL, 1.0, 1000, 1.0f, 0.001f, 0.99, 1.1},
      {"ondra, the device's amplitude bounds", "dev2", CALIB_MODE_SOL, 0.2, 1000, 1.0f, 0.001f, 0.2,
       0.2 / 0.9},
      {"ondra internal", "dev2", CALIB_MODE_INTERNAL, 1.0, 0, 3.0f, 0.01f, 0.3, 0.3 / 0.9},
  };
  // The ranges are single precision.
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto module = makeModule(c.device, c.mode);
    const std::string prefix = std::string("/") + c.device;
    // This node is input and result at once: it holds the device's amplitude before the call and
    // the chosen drive after it, so it has to be set anew for each case.
    simulator.setNode(prefix + "/sigouts/0/amplitudes/0", c.deviceAmplitude);
    // 5.0 is none of the expected ranges, so reading it back means that the range was not written.
    simulator.setNode(prefix + "/sigouts/0/range", 5.0);
    CalibRange range;
    range.voltageRange = c.voltageRange;
    range.currentRange = c.currentRange;
    range.currentInputRange = c.currentRange;
    // The tolerance is relative, because 0.01f or 0.1f widened to double differs slightly from the
    // decimal value in the table.
    EXPECT_NEAR(module->setRangesAndAmplitude(range, c.targetR), c.amplitude, 1e-6 * c.amplitude);
    EXPECT_NEAR(simulator.getNode(prefix + "/sigouts/0/amplitudes/0").get<double>(), c.amplitude,
                1e-6 * c.amplitude);
    const double outputRange = simulator.getNode(prefix + "/sigouts/0/range").get<double>();
    // NaN compares unequal to itself, so the marker for "not set" can only be found with isnan.
    if (std::isnan(c.outputRange)) {
      EXPECT_EQ(outputRange, 5.0);
    } else {
      EXPECT_NEAR(outputRange, c.outputRange, 1e-6 * c.outputRange);
    }
  }
}

/// A sweep result of `points` points for the three nodes of `channels`,
/// without the nodes named in `missing`.
CoreNodeTree sweepResult(size_t points, const std::vector<std::string>& missing = {},
                         const std::string& shortNode = "", const std::string& shortColumn = "") {
  // This grid becomes the "grid" column of all three nodes and is what the frequency of a stored
  // trace is compared with.
  const std::vector<double> grid = logGrid(10e3, 100e3, points);
  std::vector<double> realz, imagz, vx, vy, cx, cy;
  // The columns differ from each other and from point to point, so a swapped column or a shifted
  // point is noticed. At k = 2 the impedance is 2.1 - 0.02i, the voltage 0.998 + 0.004i and the
  // current 2.5 - 0.5i.
  for (size_t k = 0; k < points; ++k) {
    realz.push_back(0.1 + double(k));
    imagz.push_back(-0.01 * double(k));
    vx.push_back(1.0 - 0.001 * double(k));
    vy.push_back(0.002 * double(k));
    cx.push_back(0.5 + double(k));
    cy.push_back(-0.25 * double(k));
  }
  struct Node {
    std::string path;
    SweepResultType_enum type;
    std::vector<std::pair<std::string, std::vector<double>>> columns;
  };
  const std::vector<Node> nodes = {
      {"/dev2/imps/0/sample", SWEEP_RESULT_IMPEDANCE, {{"realz", realz}, {"imagz", imagz}, {"grid", grid}}},
      {"/dev2/demods/0/sample", SWEEP_RESULT_DEMOD, {{"x", vx}, {"y", vy}, {"grid", grid}}},
      {"/dev2/demods/1/sample", SWEEP_RESULT_DEMOD, {{"x", cx}, {"y", cy}, {"grid", grid}}}};
  CoreNodeTree tree;
  for (const Node& node : nodes) {
    // A missing node gets no entry in the tree at all, rather than an empty one.
    if (std::find(missing.begin(), missing.end(), node.path) != missing.end()) {
      continue;
    }
    CoreSweeperWave wave(node.type, points, 0, 0, 0);
    // The column is a copy, so that shortening it leaves the table as it is.
    for (auto column : node.columns) {
      // With the default empty names no path matches and every column keeps its full length.
      if (node.path == shortNode && column.first == shortColumn) {
        column.second.pop_back();
      }
      wave.setVector(column.first, column.second);
    }
    auto data = std::make_shared<qvData<CoreSweeperWave>>(false);
    // The chunk is made first, then the wave is put into it as its single sample.
    data->resize(1);
    data->lastDataChunk()->samples.push_back(wave);
    tree[node.path] = data;
  }
  return tree;
}

TEST_F(CalibrationMeasurement, ShortResultBecomesTheTrace) {
  simulator.setNode("/dev2/imps/0/voltage/invert", int64_t(1));
  auto module = makeModule("dev2", CALIB_MODE_SOL);
  // Has to come before startCompensation, so that the traces are laid out for the four points of
  // the result.
  apply(*module, "freq/samplecount", int64_t(4));
  module->startCompensation(false);
  const CoreNodeTree result = sweepResult(4);
  const double drive = 0.5;
  // Step 0 and trace 1 select the short data of the second trace, as the checks below show.
  module->storeCalibrationTrace(result, 0, 1, false, drive, {0.0, 0.0}, false);

  const CalibTrace& trace = module->calibTraces().traces.at(1);
  EXPECT_EQ(trace.frequency, logGrid(10e3, 100e3, 4));
  for (size_t k = 0; k < 4; ++k) {
    const double d = double(k);
    EXPECT_EQ(trace.data[CALIB_DATA_SHORT][k], Complex(0.1 + d, -0.01 * d));
    // The voltage input inverted: the common mode with it.
    EXPECT_EQ(trace.data[CALIB_DATA_COMMONMODE][k], -Complex(1.0 - 0.001 * d, 0.002 * d));
    // The two-point value is the drive over the measured current and does not use the impedance
    // node: at k = 0 it is 0.5 / 0.5 = 1.
    EXPECT_EQ(trace.data[CALIB_DATA_SHORT2PT][k], drive / Complex(0.5 + d, -0.25 * d));
  }
  // NaN marks data not yet measured. The open data of the same trace and the short data of the
  // other trace must both still hold it.
  EXPECT_TRUE(std::isnan(trace.data[CALIB_DATA_OPEN][0].real()));
  EXPECT_TRUE(std::isnan(module->calibTraces().traces.at(0).data[CALIB_DATA_SHORT][0].real()));
}

// The first three fields go to sweepResult as they are; message is the whole text of the
// exception.
struct RefusedResult {
  std::vector<std::string> missing;
  std::string shortNode;
  std::string shortColumn;
  std::string message;
};

TEST_F(CalibrationMeasurement, IncompleteResultIsRefusedAndStoresNothing) {
  // A shortened column has 4 - 1 = 3 values, the number in the message. In the last case the
  // impedance columns are complete, so storing them before the current is checked would leave a
  // half-filled trace.
  const std::vector<RefusedResult> cases = {
      {{"/dev2/imps/0/sample"}, "", "", "The sweep gave no result for /dev2/imps/0/sample."},
      {{"/dev2/demods/1/sample"}, "", "", "The sweep gave no result for /dev2/demods/1/sample."},
      {{},
       "/dev2/imps/0/sample",
       "grid",
       "The sweep gave 3 values of grid of /dev2/imps/0/sample for a trace of 4 points."},
      {{},
       "/dev2/demods/1/sample",
       "y",
       "The sweep gave 3 values of y of /dev2/demods/1/sample for a trace of 4 points."},
  };
  auto module = makeModule("dev2", CALIB_MODE_SOL);
  apply(*module, "freq/samplecount", int64_t(4));
  module->startCompensation(false);
  for (const RefusedResult& c : cases) {
    SCOPED_TRACE(c.message);
    const CoreNodeTree result = sweepResult(4, c.missing, c.shortNode, c.shortColumn);
    // Caught by hand instead of with EXPECT_THROW, because the text is compared too. ADD_FAILURE
    // is reached only when nothing was thrown.
    try {
      module->storeCalibrationTrace(result, 2, 0, false, 1.0, {1000.0, 0.0}, true);
      ADD_FAILURE() << "stored";
    } catch (const QVException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    const CalibTrace& trace = module->calibTraces().traces.at(0);
    // The same trace is looked at after each refusal, so a value stored by one case would also
    // fail the later ones. Index 3 is the last of the four points.
    EXPECT_TRUE(std::isnan(trace.frequency.at(0)));
    EXPECT_TRUE(std::isnan(trace.data[CALIB_DATA_LOAD].at(3).real()));
    EXPECT_TRUE(std::isnan(trace.data[CALIB_DATA_LOAD2PT].at(3).real()));
  }
}

TEST_F(CalibrationMeasurement, ChangedInputSelectionsGoBackToTheSnapshot) {
  auto module = makeModule("dev2", CALIB_MODE_SOL);
  // The snapshot must be taken before the nodes are changed, as it supplies the values to go back
  // to.
  module->takeSettingsSnapshot();
  simulator.setNode("/dev2/imps/0/voltage/inputselect", int64_t(3));
  simulator.setNode("/dev2/imps/0/current/inputselect", int64_t(9));
  // Counted after the changes, so that the list below holds just what the module itself sends.
  const size_t since = receivedCount();

  EXPECT_FALSE(module->checkSettingsUnchanged(true));
  EXPECT_EQ(integerSets(since), (std::vector<IntegerSet>{{"/dev2/imps/0/voltage/inputselect", 0},
                                                         {"/dev2/imps/0/current/inputselect", 0}}));
  EXPECT_EQ(simulator.getNode("/dev2/imps/0/current/inputselect").get<int64_t>(), 0);
  // An assertion, since back() on an empty list is undefined.
  ASSERT_FALSE(module->calibMessages().entries().empty());
  // Both changes are reported in one entry, a line for each, under a common heading.
  EXPECT_EQ(module->calibMessages().entries().back().second,
            "Reseted following parameters as they were changed between compensation steps:\n"
            "Please do not change the voltage input during compensation.\n"
            "Please do not change the current input during compensation.");
  // Put back, nothing is found changed after the step.
  EXPECT_FALSE(module->checkSettingsUnchanged(false));
}

TEST_F(CalibrationMeasurement, ProgressStaysWithinOneAndIsReadWhileSweeping) {
  auto module = makeModule("dev2", CALIB_MODE_SOL);
  apply(*module, "freq/start", 10e3);
  apply(*module, "freq/stop", 100e3);
  apply(*module, "freq/samplecount", int64_t(3));
  module->startCompensation(false);
  module->configureSweeper(channels());

  // Both flags are shared with the reader thread. It only records a value out of range, and the
  // test judges it after the join.
  std::atomic<bool> done{false};
  std::atomic<bool> outside{false};
  std::thread reader([&] {
    while (!done) {
      const double p = module->progress();
      if (p < 0 || p > 1) {
        outside = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Never raised, so the sweep runs to its end.
  const std::atomic<bool> interrupt{false};
  // The third trace of a step that counted one.
  size_t counter = 2;
  // Counter over total would already be 2 / 1 = 2 here, so progress() has to limit what it reports
  // to 1.
  const size_t total = 1;
  // An expectation rather than an assertion: returning here would destroy a thread not yet joined,
  // which ends the whole program. The counter is taken by reference and goes from 2 to 3.
  EXPECT_TRUE(module->measureCalibrationTrace(0, 0, module->userCalibRanges().at(0), false, counter, total,
                                              interrupt, false));
  // Must be set before the join, or the reader would loop on and the join would never return.
  done = true;
  reader.join();
  EXPECT_EQ(counter, 3u);
  EXPECT_FALSE(outside);
  EXPECT_EQ(module->progress(), 1.0);
  // The parameter has to agree with the method once the trace is done.
  EXPECT_EQ(module->getDouble("progress"), 1.0);
  // Index 2 is the last of the three points, so the sweep filled the trace to its end.
  EXPECT_FALSE(std::isnan(module->calibTraces().traces.at(0).data[CALIB_DATA_SHORT].at(2).real()));
}

} // namespace
} // namespace testing
} // namespace vextro
