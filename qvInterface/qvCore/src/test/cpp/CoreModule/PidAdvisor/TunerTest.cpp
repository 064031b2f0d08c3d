// The tuner's measurement on the simulator's PID plant, whose error is
// p - 2: the cost of a trial, the bounds that keep trials off the
// instrument, the best trial written back with the stream rate (the start
// after a pass cut short before it was measured), and the ways a
// measurement ends early.

#include "CoreModule/PidAdvisor/Tuner.hpp"

#include "../../CoreConnection/SimulatedCoreConnection.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "QVValueType.hpp"
#include "WaitFor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace vextro {
namespace testing {
namespace {

using impl::Tuner;

// Drives a tuner against a simulated PID plant whose error is known exactly, so the cost of each
// trial can be worked out by hand. A test builds a Tuner on the fixture's connection, reads the
// coefficients to fix the start, calls the tuner with trial values and ends, where it matters,
// with finish. What reached the instrument is then read back from the simulator's nodes and its
// list of writes. The cancel flag and the settings are shared between fixture and tuner. The last
// test replaces the plant's stream with records of its own.
const char* const kTunerErrorPath = "/dev8/pids/0/stream/error";

struct TunerFixture : ::testing::Test {
  TunerFixture() {
    c.simulator.call("pid_plant",
                     {{"serial", "dev8"}, {"index", 0}, {"offset", -2.0}, {"gains", {{"p", 1.0}}}});
    // The start of every tuning, 1.5, lies below the plant's optimum of 2. Values placed with
    // setNode are not among those writes() returns, which is why the expected lists hold only what
    // the tuner wrote.
    c.simulator.setNode("/dev8/pids/0/p", 1.5);
    settings.tunerMode = 1;
    settings.tunerAverageTime = 0.001;
  }

  /// The values the session wrote to a node, in order.
  std::vector<double> writes(const std::string& path) {
    std::vector<double> values;
    for (const auto& entry : c.simulator.call("sets")) {
      if (entry.at("path").get<std::string>() == path) {
        values.push_back(entry.at("value").get<double>());
      }
    }
    return values;
  }

  SimulatedCoreConnection c;
  impl::PidAdvisorSettings settings;
  // The tuner is handed the address, so the flag has to outlive it; the tuners are locals of the
  // tests and are gone before the fixture is.
  std::atomic<bool> cancel{false};
};

TEST_F(TunerFixture, TrialsOutsideTheStartsSignAndTenfoldCostInfinityAndAreNotWritten) {
  Tuner tuner(c.connection, "dev8", 0, settings, &cancel);
  // Read before the first trial, as the limits are taken from this start: above 0 and up to 10 ·
  // 1.5 = 15.
  ASSERT_EQ(tuner.readPidCoefficients(), std::vector<double>{1.5});
  const double inf = std::numeric_limits<double>::infinity();
  // The cost is the mean square of the error: (1.6 - 2)² = 0.16.
  EXPECT_NEAR(tuner({1.6}), 0.16, 1e-12);
  EXPECT_EQ(tuner({-0.1}), inf);
  EXPECT_EQ(tuner({0.0}), inf);
  EXPECT_EQ(tuner({15.1}), inf);
  EXPECT_EQ(tuner({std::nan("")}), inf);
  // Exactly tenfold is still allowed and costs (15 - 2)² = 169, while 15.1 above is refused.
  EXPECT_NEAR(tuner({15.0}), 169.0, 1e-9);
  EXPECT_NEAR(tuner({1.9}), 0.01, 1e-12);
  EXPECT_EQ(writes("/dev8/pids/0/p"), (std::vector<double>{1.6, 15.0, 1.9}));
  EXPECT_THROW(tuner({}), std::out_of_range);
}

TEST_F(TunerFixture, FinishWritesTheBestTrialAndRestoresTheStreamRate) {
  {
    Tuner tuner(c.connection, "dev8", 0, settings, &cancel);
    EXPECT_DOUBLE_EQ(c.simulator.getNode("/dev8/pids/0/stream/rate").get<double>(), Tuner::streamRate);
    tuner.readPidCoefficients();
    tuner({2.1});
    // The best of the three, with costs of 0.01, 0.0025 and 0.09. It is neither the first nor the
    // last, so writing back either of those would fail the check on p.
    tuner({1.95});
    tuner({1.7});
    tuner.finish();
  }
  EXPECT_DOUBLE_EQ(c.simulator.getNode("/dev8/pids/0/p").get<double>(), 1.95);
  EXPECT_DOUBLE_EQ(c.simulator.getNode("/dev8/pids/0/stream/rate").get<double>(), 100.0);
  EXPECT_EQ(c.received(13, kTunerErrorPath).size(), 1u);
}

// The start is written even though the node still holds it, so one write of 1.5 is expected.
TEST_F(TunerFixture, FinishWithoutAMeasurementRestoresTheStart) {
  Tuner tuner(c.connection, "dev8", 0, settings, &cancel);
  tuner.readPidCoefficients();
  tuner.finish();
  EXPECT_EQ(writes("/dev8/pids/0/p"), std::vector<double>{1.5});
}

TEST_F(TunerFixture, APassCutShortKeepsTheStartUntilTheStartWasMeasured) {
  // The trials before the interrupted one, and the p the pass leaves.
  const struct {
    std::vector<double> measured;
    // With 1.0 alone measured, the start's cost is unknown and 1.5 stays. Once 1.5 has been
    // measured (cost 0.25), the cheapest trial counts: 1.9 at 0.01 in the second case, 1.5 itself
    // against 1.0 at cost 1 in the third.
    double kept;
  } cases[] = {{{1.0}, 1.5}, {{1.0, 1.5, 1.9}, 1.9}, {{1.0, 1.5}, 1.5}};
  for (const auto& k : cases) {
    // The case before left the flag raised, which would interrupt this one's first trial.
    cancel = false;
    Tuner tuner(c.connection, "dev8", 0, settings, &cancel);
    ASSERT_EQ(tuner.readPidCoefficients(), std::vector<double>{1.5});
    for (const double p : k.measured) {
      tuner({p});
    }
    cancel = true;
    // 1.7 would cost 0.09, less than 1.0 or 1.5, yet a trial that was interrupted must not be
    // kept.
    EXPECT_THROW(tuner({1.7}), QVInterruptException);
    tuner.finish();
    EXPECT_DOUBLE_EQ(c.simulator.getNode("/dev8/pids/0/p").get<double>(), k.kept) << k.measured.size();
    // Puts the start back for the next case, whose tuner would otherwise read the 1.9 kept by the
    // second.
    c.simulator.setNode("/dev8/pids/0/p", 1.5);
  }
}

TEST_F(TunerFixture, AnAveragingTimeOfZeroTakesOneSample) {
  settings.tunerAverageTime = 0;
  Tuner tuner(c.connection, "dev8", 0, settings, &cancel);
  tuner.readPidCoefficients();
  EXPECT_NEAR(tuner({1.6}), 0.16, 1e-12);
}

TEST_F(TunerFixture, ASilentErrorStreamEndsTheMeasurement) {
  LogCapture log;
  c.simulator.streamStop(kTunerErrorPath);
  Tuner tuner(c.connection, "dev8", 0, settings, &cancel);
  tuner.readPidCoefficients();
  const auto began = std::chrono::steady_clock::now();
  // 1.6 is within the limits, so the trial really waits for data instead of returning infinity at
  // once.
  EXPECT_THROW(tuner({1.6}), QVTimeoutException);
  EXPECT_GE(std::chrono::steady_clock::now() - began, Tuner::silenceLimit);
  EXPECT_EQ(log.count("PID tuning: no error stream data for 2 s."), 1u);
}

TEST_F(TunerFixture, ARaisedCancelFlagInterruptsTheMeasurement) {
  Tuner tuner(c.connection, "dev8", 0, settings, &cancel);
  tuner.readPidCoefficients();
  cancel = true;
  EXPECT_THROW(tuner({1.6}), QVInterruptException);
}

TEST_F(TunerFixture, ARecordClaimingMoreSamplesThanItHoldsIsDropped) {
  // Silences the plant, so that the records sent below are the only samples the tuner gets.
  c.simulator.streamStop(kTunerErrorPath);
  // 22 samples at the tuner's rate.
  settings.tunerAverageTime = 1e-4;
  Tuner tuner(c.connection, "dev8", 0, settings, &cancel);
  tuner.readPidCoefficients();
  // Taken before the trial starts, so that the wait below cannot be satisfied by a message from
  // the tuner's setup.
  const size_t since = c.simulator.received().size();
  double cost = 0;
  // The trial blocks until its samples have arrived, so it runs beside the test, which sends them.
  // The cost may be read only after the join.
  std::thread measuring([&] { cost = tuner({1.6}); });
  // Once the rate is read after the synchronisation, records count.
  c.simulator.waitBlock(4, 10.0, -1, since);
  // One sample is a 64-bit timestamp followed by a double. The record claims 1000 of them but
  // holds this one; if its 1e6 were counted, the cost would be far from 0.25.
  const std::string sample = hexOf(uint64_t(1)) + hexOf(1e6);
  c.sendRecord(kTunerErrorPath, VT_DOUBLE_TS, sample, 1000);
  std::string good;
  for (int k = 0; k < 22; ++k) {
    // The timestamps run on from 2 to 23, and each error of 0.5 squares to 0.25, which is then
    // also the mean.
    good += hexOf(uint64_t(k + 2)) + hexOf(0.5);
  }
  c.sendRecord(kTunerErrorPath, VT_DOUBLE_TS, good, 22);
  measuring.join();
  EXPECT_DOUBLE_EQ(cost, 0.25);
}

} // namespace
} // namespace testing
} // namespace vextro
