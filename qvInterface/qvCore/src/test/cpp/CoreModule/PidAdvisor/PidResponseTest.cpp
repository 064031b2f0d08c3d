// The response calculation: verdicts, display axes, the step of a pure
// gain path, and what a failure or an interrupt leaves behind.

#include "CoreModule/PidAdvisor/PidResponse.hpp"
#include "CoreModule/PidAdvisor/PidDisplayAxes.hpp"

#include "LogCapture.hpp"
#include "PidAdvisorTestCommon.hpp"

#include <gtest/gtest.h>

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace vextro {
namespace testing {
namespace {

using impl::PidAdvisorSettings;
using impl::PidResponseResults;

// Checks the calculation that takes a device source and settings and fills a results record with
// bandwidth, phase margin, verdict, frequency response and step response. The first tests call its
// helpers directly: the stability verdict, the missed target rule and the display axes. The later
// ones run the whole calculation through calculatePidResponse, which reports success as a bool and
// puts the reason for a failure in the log. What a results record holds after a false return
// depends on how far the run got, and the last tests pin that down.
constexpr double kResponseInf = std::numeric_limits<double>::infinity();
constexpr double kResponseNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kPidIncomplete = "PID Advisor: calculation was incomplete - no result produced. ";

// A device source that fills its record on the first call, as the module does.
struct PidDeviceSource {
  explicit PidDeviceSource(std::string deviceType) : type(std::move(deviceType)) {}
  // The flag is set before the type is applied, so a type that throws is not tried again: the next
  // call hands out the record as the failed attempt left it.
  const impl::DeviceParams& operator()() {
    if (!read) {
      read = true;
      device.setDeviceType(type);
    }
    return device;
  }
  std::string type;
  bool read = false;
  impl::DeviceParams device;
};

// Each call makes its own source, so the device is read anew; a test that needs the state of an
// earlier call has to hold a source itself.
bool calculatePidResponse(const std::string& type, const PidAdvisorSettings& settings,
                          PidResponseResults& results, const std::atomic<bool>* interrupt = nullptr) {
  PidDeviceSource source(type);
  // std::ref passes the source itself and not a copy, which keeps its flag and record in one
  // place.
  return impl::calculateResponse(std::ref(source), settings, interrupt, results);
}

TEST(PidResponse, StabilityVerdict) {
  for (int64_t source = 0; source <= 6; ++source) {
    SCOPED_TRACE(source);
    const double required = impl::requiredPhaseMargin(source);
    // A margin of 50 is enough for source 4 alone, while 60 is enough for all seven sources. The
    // last argument can veto any margin, even an infinite one, and a NaN margin fails.
    EXPECT_EQ(impl::stabilityVerdict(50, required, true), source == 4);
    EXPECT_TRUE(impl::stabilityVerdict(60, required, true));
    EXPECT_FALSE(impl::stabilityVerdict(70, required, false));
    EXPECT_FALSE(impl::stabilityVerdict(kResponseNaN, required, true));
    EXPECT_TRUE(impl::stabilityVerdict(kResponseInf, required, true));
    EXPECT_FALSE(impl::stabilityVerdict(kResponseInf, required, false));
  }
}

TEST(PidResponse, TargetMissed) {
  struct TargetCase {
    double target;
    double bandwidth;
    bool missed;
  };
  // A target counts as missed only if both numbers are finite and the target is strictly larger;
  // reaching it exactly is no miss.
  const TargetCase cases[] = {
      {2000, 1000, true},          {1000, 1000, false},         {500, 1000, false},
      {kResponseInf, 1000, false}, {kResponseNaN, 1000, false}, {1000, kResponseNaN, false},
      {1000, kResponseInf, false},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " over " + std::to_string(c.bandwidth));
    EXPECT_EQ(impl::targetMissed(c.target, c.bandwidth), c.missed);
  }
}

TEST(PidResponse, AdvancedAxesFollowTheSettings) {
  struct AdvancedCase {
    double freqStart, freqStop, timeStart, timeStop;
    double freqLow, freqHigh, timeLow, timeHigh;
  };
  // Ends given in the wrong order are swapped. Equal frequencies are spread, 10 and 10 becoming 10
  // to 11, but equal times stay as they are and give 250 points at the same time.
  const AdvancedCase cases[] = {
      {100, 10, 0, 1, 10, 100, 0, 1},
      {10, 10, 2, 1, 10, 11, 1, 2},
      {1, 1e4, 0, 0, 1, 1e4, 0, 0},
  };
  for (const AdvancedCase& c : cases) {
    PidAdvisorSettings settings;
    settings.advancedMode = true;
    settings.freqStart = c.freqStart;
    settings.freqStop = c.freqStop;
    settings.timeStart = c.timeStart;
    settings.timeStop = c.timeStop;
    // In advanced mode the bandwidth and the lags passed here must not show in the result, so
    // their values are arbitrary.
    const impl::PidDisplayAxes axes = impl::computeAxes(settings, 123, 6e8, 1e-6, 1e-3);
    ASSERT_EQ(axes.frequencies.size(), 500u);
    ASSERT_EQ(axes.times.size(), 250u);
    EXPECT_NEAR(axes.frequencies.front(), c.freqLow, 1e-12 * c.freqLow);
    EXPECT_NEAR(axes.frequencies.back(), c.freqHigh, 1e-12 * c.freqHigh);
    EXPECT_TRUE(std::is_sorted(axes.frequencies.begin(), axes.frequencies.end()));
    EXPECT_EQ(axes.times.front(), c.timeLow);
    EXPECT_DOUBLE_EQ(axes.times.back(), c.timeHigh);
  }
}

TEST(PidResponse, AutomaticAxesFollowTheBandwidth) {
  struct AutoCase {
    double bandwidth, deadTime, timeConstant;
    double freqLow, freqHigh, timeHigh;
  };
  const double twoPi = boost::math::constants::two_pi<double>();
  const double d = 2e-6;
  // The top frequency is 100 times the bandwidth, capped at 6e8, and the bottom lies five decades
  // lower: 1000 Hz gives 1 to 1e5, 1e9 Hz gives 6e3 to 6e8. Without a usable bandwidth the range
  // is 0.01 to 6e8. The time end is 20 * (lag + d) + 2 * d, so the first row ends at about 3.23e-3
  // s. A time constant of 1 s lifts the lag to 1e-2 s, one of 1e4 s stops at 60 s, and 3e-5 s is
  // the shortest span seen here.
  const AutoCase cases[] = {
      {1000, d, 1e-3, 1, 1e5, 20 * (1 / (twoPi * 1000) + d) + 2 * d},
      {1000, d, 1.0, 1, 1e5, 20 * (1e-2 + d) + 2 * d},
      {1e9, 0, 0, 6e3, 6e8, 3e-5},
      {0, d, 1e-3, 0.01, 6e8, 20 * (10 + d) + 2 * d},
      {kResponseInf, d, 1e4, 0.01, 6e8, 20 * (60 + d) + 2 * d},
      {kResponseNaN, d, 1e-3, 0.01, 6e8, 20 * (10 + d) + 2 * d},
  };
  for (const AutoCase& c : cases) {
    SCOPED_TRACE(c.bandwidth);
    const impl::PidDisplayAxes axes =
        impl::computeAxes(PidAdvisorSettings(), c.bandwidth, 6e8, c.deadTime, c.timeConstant);
    EXPECT_NEAR(axes.frequencies.front(), c.freqLow, 1e-12 * c.freqLow);
    EXPECT_NEAR(axes.frequencies.back(), c.freqHigh, 1e-12 * c.freqHigh);
    EXPECT_EQ(axes.times.front(), 0);
    EXPECT_DOUBLE_EQ(axes.times.back(), c.timeHigh);
  }
}

TEST(PidResponse, DefaultsGiveFullResults) {
  PidResponseResults results;
  ASSERT_TRUE(calculatePidResponse("PellasLI", PidAdvisorSettings(), results));
  EXPECT_GT(results.bandwidth, 0);
  EXPECT_EQ(results.phaseMarginTarget, 60);
  EXPECT_EQ(results.frequencies.size(), 500u);
  EXPECT_EQ(results.freqResponse.size(), 500u);
  ASSERT_EQ(results.stepResponse.size(), 250u);
  EXPECT_DOUBLE_EQ(results.stepResponse.back().first, results.times.back());
}

TEST(PidResponse, WholeLoopIgnoresThePathChoice) {
  PidResponseResults reference;
  ASSERT_TRUE(calculatePidResponse("PellasLI", PidAdvisorSettings(), reference));
  PidAdvisorSettings settings;
  settings.tfInput = 3;
  settings.tfOutput = 0;
  // With the loop left open, the response from 3 to 0 covers the DUT and input blocks only, while
  // bandwidth, margin and verdict are still taken from the whole loop.
  settings.tfClosedLoop = 0;
  PidResponseResults results;
  ASSERT_TRUE(calculatePidResponse("PellasLI", settings, results));
  EXPECT_EQ(results.bandwidth, reference.bandwidth);
  EXPECT_EQ(results.phaseMargin, reference.phaseMargin);
  EXPECT_EQ(results.stable, reference.stable);
  // Vectors differ as soon as one point differs, so this shows that the path choice reaches the
  // displayed curve without saying how.
  EXPECT_NE(results.freqResponse, reference.freqResponse);
}

TEST(PidResponse, GainPathStepStartsAndSettlesAtTheGain) {
  PidAdvisorSettings settings;
  settings.tfClosedLoop = 0;
  // From 2 to 4 the path holds only the output and DUT blocks, both without lag here, so the gain
  // of 2 is expected at the first step point, the last one and the lowest frequency.
  settings.tfInput = 2;
  settings.tfOutput = 4;
  settings.dutGain = 2;
  PidResponseResults results;
  ASSERT_TRUE(calculatePidResponse("PellasLI", settings, results));
  ASSERT_EQ(results.stepResponse.size(), 250u);
  EXPECT_NEAR(results.stepResponse.front().second, 2, 1e-9);
  EXPECT_NEAR(results.stepResponse.back().second, 2, 1e-6);
  EXPECT_NEAR(std::abs(results.freqResponse.front()), 2, 1e-9);
}

TEST(PidResponse, FailureKeepsEarlierResults) {
  PidResponseResults results;
  // Marker values that the calculation would not leave in place if it wrote before the input index
  // is refused.
  results.bandwidth = 7;
  results.phaseMargin = 8;
  results.stable = true;
  results.times = {1, 2};
  PidAdvisorSettings settings;
  settings.inputSignal = 9;
  LogCapture log(logging::debug);
  EXPECT_FALSE(calculatePidResponse("PellasLI", settings, results));
  EXPECT_EQ(log.count(kPidIncomplete +
                      "Invalid or not yet supported pid input signal index 9 for device type PellasLI."),
            1u);
  EXPECT_EQ(results.bandwidth, 7);
  EXPECT_EQ(results.phaseMargin, 8);
  EXPECT_TRUE(results.stable);
  EXPECT_EQ(results.times, (std::vector<double>{1, 2}));
}

TEST(PidResponse, UnknownTypeFailsFirstThenTheIndex) {
  // The source is held across both calls. The first fails while setting the type; the second finds
  // the flag set, gets the record with its emptied maps and fails at input index 0 instead.
  PidDeviceSource source("pellasli");
  PidResponseResults results;
  LogCapture log(logging::warning);
  EXPECT_FALSE(impl::calculateResponse(std::ref(source), PidAdvisorSettings(), nullptr, results));
  EXPECT_EQ(log.count(kPidIncomplete + "Unknown device type."), 1u);
  EXPECT_FALSE(impl::calculateResponse(std::ref(source), PidAdvisorSettings(), nullptr, results));
  EXPECT_EQ(log.count(kPidIncomplete +
                      "Invalid or not yet supported pid input signal index 0 for device type pellasli."),
            1u);
}

TEST(PidResponse, RaisedInterruptStopsTheStep) {
  // Raised before the start, yet the frequency part still completes: the flag ends the run at the
  // step response.
  const std::atomic<bool> interrupt{true};
  PidResponseResults results;
  LogCapture log(logging::debug);
  EXPECT_FALSE(calculatePidResponse("PellasLI", PidAdvisorSettings(), results, &interrupt));
  EXPECT_EQ(log.count("PID Advisor: calculation interrupted"), 1u);
  // The count above is 1, so the severity check inside runs exactly once; an interrupt is logged
  // at debug level and not as an error.
  for (const CapturedRecord& record : log.records()) {
    if (record.message == "PID Advisor: calculation interrupted") {
      EXPECT_EQ(record.severity, logging::debug);
    }
  }
  // Everything before the step response is in place.
  EXPECT_GT(results.bandwidth, 0);
  // Unlike a refused index, an interrupt leaves new values in the record although the call returns
  // false, so a caller cannot take false to mean unchanged.
  EXPECT_EQ(results.freqResponse.size(), 500u);
  EXPECT_TRUE(results.stepResponse.empty());
}

} // namespace
} // namespace testing
} // namespace vextro
