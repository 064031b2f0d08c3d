// The five-block loop model: each block by signal kind and DUT model, the
// summary quantities, the paths around the ring and the errors.

#include "CoreModule/PidAdvisor/PidModel.hpp"

#include "ExpectThrowsText.hpp"
#include "PidAdvisorTestCommon.hpp"

#include <gtest/gtest.h>

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::PidAdvisorSettings;
using impl::PidModel;

// Checks the model that turns a device record and settings into a ring of five transfer functions:
// 0 input, 1 demodulator, 2 PID, 3 output, 4 DUT. Most tests build a model, fetch one block by
// index and compare its numerator, denominator (highest power of s first) and delay. The DUT,
// demodulator and input tests also check the time constant sum and the dominant lag derived from
// the same blocks. The path tests then split the ring into a forward and a feedback part, and the
// last test covers refused indices.
constexpr double kModelTwoPi = boost::math::constants::two_pi<double>();

// The block is P + I/s + D*s/(w*s + 1) over one denominator, which gives the numerator (P*w + D),
// (P + I*w), I. With P = 1, I = 1e5 and D = 0 that is w, 1 + 1e5*w, 1e5. The delay is half a
// period of the rate in the settings.
TEST(PidModel, PidBlockFiltersTheDerivative) {
  PidAdvisorSettings settings;
  settings.rate = 14060000;
  const PidModel model(pidDevice("PellasLI"), settings);
  const double w = 1 / (kModelTwoPi * 14000000);
  const control::TransferFn& pid = model.getSystemByIdx(2);
  expectBlock(pid, {w, 1 + 1e5 * w, 1e5}, {w, 1, 0}, 0.5 / 14060000);
  EXPECT_EQ(pid.props.name, "PID");

  // A D-limit above the device's floor replaces it.
  settings.dLimitTimeConstant = 1e-3;
  // With a limit of 1e-3 s the middle term becomes 1 + 1e5 * 1e-3 = 101, and D now shows up in the
  // leading term.
  settings.d = 2e-6;
  // The temporary model lives until the end of this statement, long enough for the block to be
  // compared.
  expectBlock(PidModel(pidDevice("PellasLI"), settings).getSystemByIdx(2), {1e-3 + 2e-6, 1 + 100, 1e5},
              {1e-3, 1, 0}, 0.5 / 14060000);
}

TEST(PidModel, DemodulatorStagesShareThreeDecibels) {
  struct DemodCase {
    int64_t input;
    int64_t order;
    double gain;
    std::vector<double> den;
  };
  const double t = 1e-4;
  // The denominator is (t*s + 1) to the power of the order, so order 4 shows the binomial factors
  // 1, 4, 6, 4, 1. The gain of sqrt(0.5) applies to inputs 0 and 1 but not to input 3, and order 0
  // leaves a plain 1.
  const DemodCase cases[] = {
      {0, 4, std::sqrt(0.5), {std::pow(t, 4), 4 * std::pow(t, 3), 6 * t * t, 4 * t, 1}},
      {3, 4, 1.0, {std::pow(t, 4), 4 * std::pow(t, 3), 6 * t * t, 4 * t, 1}},
      {1, 1, std::sqrt(0.5), {t, 1}},
      {0, 0, 1.0, {1}},
  };
  for (const DemodCase& c : cases) {
    SCOPED_TRACE("input " + std::to_string(c.input) + " order " + std::to_string(c.order));
    PidAdvisorSettings settings;
    settings.inputSignal = c.input;
    settings.demodOrder = c.order;
    settings.demodTimeConstant = t;
    const PidModel model(pidDevice("PellasLI"), settings);
    const control::TransferFn& demod = model.getSystemByIdx(1);
    EXPECT_NEAR(demod.dcGain(), c.gain, 1e-15);
    expectPolyNear(demod.den, c.den);
    EXPECT_EQ(demod.props.delay, 1.2e-6);
    EXPECT_EQ(demod.props.name, "Demodulator");
    // The sum takes the time constant once, whatever the order; even order 0, which has no lag in
    // its denominator, still counts it.
    EXPECT_EQ(model.timeConstantSum, t);
    EXPECT_EQ(model.dominantTimeConstant, t);
    EXPECT_EQ(model.dominantOrder, static_cast<uint64_t>(c.order));
  }
}

TEST(PidModel, InputKinds) {
  // Pellas input 4 is a filtered input; a direct input needs a family of its own.
  PidAdvisorSettings settings;
  settings.inputSignal = 4;
  const PidModel filtered(pidDevice("PellasLI"), settings);
  const double w = kModelTwoPi * 100000;
  expectBlock(filtered.getSystemByIdx(0), {w * w}, {1, 2 * 0.706 * w, w * w}, 1e-6);
  expectBlock(filtered.getSystemByIdx(1), {1}, {1}, 0);
  // The filter enters the sum with 1/w, about 1.59e-6 s, but is no candidate for the dominant lag.
  // With the demodulator bypassed, that lag falls back to the one of 6e8 Hz with order 1.
  EXPECT_DOUBLE_EQ(filtered.timeConstantSum, 1 / w);
  EXPECT_EQ(filtered.dominantTimeConstant, 1 / (kModelTwoPi * 6e8));
  EXPECT_EQ(filtered.dominantOrder, 1u);

  impl::DeviceParams direct = pidDevice("PellasLI");
  // Overwriting one map entry is enough to change the kind, because the model looks the index up
  // in the record it is given.
  direct.inputSignalTypes[0] = impl::PID_INPUT_DIRECT;
  settings.inputSignal = 0;
  const PidModel model(direct, settings);
  expectBlock(model.getSystemByIdx(0), {1}, {1}, 2e-8);
  expectBlock(model.getSystemByIdx(1), {1}, {1}, 0);
  EXPECT_EQ(model.timeConstantSum, 0);

  settings.inputSignal = 2;
  expectBlock(PidModel(pidDevice("PellasLI"), settings).getSystemByIdx(0), {1}, {1}, 2e-7);
}

TEST(PidModel, OutputKinds) {
  struct OutputCase {
    const char* type;
    int64_t output;
    int64_t input;
    bool sameChannel;
    std::vector<double> num;
    std::vector<double> den;
    double delay;
  };
  const double w = kModelTwoPi * 7e6;
  // Outputs 2 and 3 scale by the demodulator harmonic, here 3. The sign flips only when input 3
  // drives output 3 on the same channel; the two rows before that one drop one condition each and
  // stay positive.
  const OutputCase cases[] = {
      {"PellasLI", 0, 0, false, {1}, {1}, 2e-7},
      {"PellasLI", 7, 0, false, {1}, {1}, 2e-7},
      {"PellasLI", 2, 0, false, {3}, {1}, 3.6e-7},
      {"PellasLI", 3, 0, true, {3}, {1}, 3.6e-7},
      {"PellasLI", 3, 3, false, {3}, {1}, 3.6e-7},
      {"PellasLI", 3, 3, true, {-3}, {1}, 3.6e-7},
      {"PellasLI", 5, 0, false, {w * w}, {1, 2 * 0.706 * w, w * w}, 1.1e-6},
      {"Tarvo", 4, 0, false, {1}, {1}, 0},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " output " + std::to_string(c.output));
    PidAdvisorSettings settings;
    settings.outputSignal = c.output;
    settings.inputSignal = c.input;
    settings.sameChannel = c.sameChannel;
    settings.demodHarmonic = 3;
    const PidModel model(pidDevice(c.type), settings);
    expectBlock(model.getSystemByIdx(3), c.num, c.den, c.delay);
    EXPECT_EQ(model.getSystemByIdx(3).props.name, "Output");
  }
}

TEST(PidModel, DutModelsAndSummaryQuantities) {
  struct DutCase {
    int64_t source;
    std::vector<double> num;
    std::vector<double> den;
    double candidate; // 0: none
    uint64_t order;
    uint64_t integrators;
  };
  // Far shorter than the DUT lags below (3.18e-5 s and 1.59e-4 s), so a DUT that offers a
  // candidate becomes dominant, and one that offers none leaves the demodulator's lag with its
  // order 4.
  const double demodTau = 1e-9;
  const double lowPassTau = 1 / (kModelTwoPi * 1000);
  const double w = kModelTwoPi * 1000;
  const double resonatorTau = 2 * 10 / (kModelTwoPi * 1e5);
  const double pi = boost::math::constants::pi<double>();
  // Source 5 has a low-pass lag in its denominator but offers no candidate, so its lag is missing
  // from the sum as well. Sources 4 and 9 ignore the gain of 2, and the unknown source 9 becomes a
  // unity block that keeps its delay.
  const DutCase cases[] = {
      {0, {2}, {1}, 0, 4, 0},
      {1, {2}, {lowPassTau, 1}, lowPassTau, 1, 0},
      {2, {2 * w * w}, {1, 2 * 0.5 * w, w * w}, 1 / w, 2, 0},
      {3, {-360 * 10 / (pi * 1e5)}, {resonatorTau, 1}, resonatorTau, 1, 0},
      {4, {-360}, {1, 0}, 0, 4, 1},
      {5, {720}, {lowPassTau, 1, 0}, 0, 4, 1},
      {6, {2}, {resonatorTau, 1}, resonatorTau, 1, 0},
      {9, {1}, {1}, 0, 4, 0},
  };
  for (const DutCase& c : cases) {
    SCOPED_TRACE(c.source);
    PidAdvisorSettings settings;
    settings.demodTimeConstant = demodTau;
    settings.dutSource = c.source;
    settings.dutGain = 2;
    settings.dutDamping = 0.5;
    settings.dutDelay = 3e-6;
    const PidModel model(pidDevice("PellasLI"), settings);
    expectBlock(model.getSystemByIdx(4), c.num, c.den, 3e-6);
    EXPECT_EQ(model.getSystemByIdx(4).props.name, "DUT");
    EXPECT_DOUBLE_EQ(model.timeConstantSum, demodTau + c.candidate);
    EXPECT_DOUBLE_EQ(model.dominantTimeConstant, c.candidate > 0 ? c.candidate : demodTau);
    EXPECT_EQ(model.dominantOrder, c.order);
    EXPECT_EQ(model.integratorCount, c.integrators);
  }
}

TEST(PidModel, PhaseSignFollowsTheFamily) {
  PidAdvisorSettings settings;
  // Index 3 is the one input of TarvoPLL, so another value would throw before the DUT block could
  // be read.
  settings.inputSignal = 3;
  settings.dutSource = 4;
  // The raw coefficients are compared here, including the leading zero that pads the numerator to
  // the length of the denominator.
  EXPECT_EQ(PidModel(pidDevice("TarvoPLL"), settings).getSystemByIdx(4).num, (std::vector<double>{0, 360}));
  EXPECT_EQ(PidModel(pidDevice("Tarvo"), settings).getSystemByIdx(4).num, (std::vector<double>{0, -360}));
}

TEST(PidModel, ResonatorWithoutCentreFrequency) {
  PidAdvisorSettings settings;
  settings.dutSource = 6;
  settings.dutFcenter = 0;
  const PidModel model(pidDevice("PellasLI"), settings);
  // The model raises the frequency in its own settings, which keeps the division finite: 20 / (2
  // pi * 1e-6) is about 3.18e6 s.
  EXPECT_EQ(model.settings.dutFcenter, 1e-6);
  const double tau = 2 * 10 / (kModelTwoPi * 1e-6);
  expectBlock(model.getSystemByIdx(4), {1}, {tau, 1}, 0);
  EXPECT_EQ(model.dominantTimeConstant, tau);
}

TEST(PidModel, PathIndices) {
  struct PathCase {
    uint64_t from;
    uint64_t to;
    std::vector<uint64_t> forward;
    std::vector<uint64_t> feedback;
  };
  // Forward starts one block after the source and wraps past 4 until it reaches the target;
  // feedback walks on from there back to the source. From 3 to 1 this gives 4, 0, 1 and then 2, 3,
  // so each block is used exactly once. Equal ends mean the whole ring forward and an empty
  // feedback.
  const PathCase cases[] = {
      {0, 0, {1, 2, 3, 4, 0}, {}}, {1, 1, {2, 3, 4, 0, 1}, {}}, {2, 2, {3, 4, 0, 1, 2}, {}},
      {3, 3, {4, 0, 1, 2, 3}, {}}, {4, 4, {0, 1, 2, 3, 4}, {}}, {0, 4, {1, 2, 3, 4}, {0}},
      {1, 4, {2, 3, 4}, {0, 1}},   {3, 1, {4, 0, 1}, {2, 3}},   {4, 0, {0}, {1, 2, 3, 4}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    EXPECT_EQ(impl::forwardSystemIndices(c.from, c.to), c.forward);
    EXPECT_EQ(impl::feedbackSystemIndices(c.from, c.to), c.feedback);
  }
}

TEST(PidModel, PathDelaysAddUp) {
  PidAdvisorSettings settings;
  settings.dutDelay = 1e-5;
  settings.tfInput = 1;
  settings.tfOutput = 4;
  const PidModel model(pidDevice("PellasLI"), settings);
  const control::TransferFn forward = model.forwardPath(false);
  const control::TransferFn back = model.feedbackPath(false);
  // From 1 to 4 the path holds PID, output and DUT: 3.56e-8 + 2e-7 + 1e-5 s. The input and
  // demodulator delays are left for the feedback path.
  EXPECT_DOUBLE_EQ(forward.props.delay, 0.5 / 14060000 + 2e-7 + 1e-5);
  EXPECT_DOUBLE_EQ(back.props.delay, 2e-7 + 1.2e-6);
  EXPECT_EQ(forward.props.name, "");
  // Passing true asks for the whole loop: the forward path takes in the feedback blocks, and the
  // feedback path becomes unity without delay.
  const control::TransferFn loop = model.forwardPath(true);
  EXPECT_DOUBLE_EQ(loop.props.delay, forward.props.delay + back.props.delay);
  expectBlock(model.feedbackPath(true), {1}, {1}, 0);
}

TEST(PidModel, Errors) {
  PidAdvisorSettings settings;
  settings.inputSignal = 9;
  expectThrowsText([&] { PidModel(pidDevice("PellasLI"), settings); },
                   "Invalid or not yet supported pid input signal index 9 for device type PellasLI.");
  // The input must be valid again, since its lookup fails before the output index is looked at.
  settings.inputSignal = 0;
  settings.outputSignal = 4;
  expectThrowsText([&] { PidModel(pidDevice("OndraLI"), settings); },
                   "Invalid or not yet supported pid output signal index 4 for device type OndraLI.");
  settings.outputSignal = 0;
  const PidModel model(pidDevice("PellasLI"), settings);
  expectThrowsText([&] { model.getSystemByIdx(5); }, "Unknown system index in PID model.");
  // A record left by an unknown type knows no index at all.
  impl::DeviceParams unknown;
  // Only the name is set, so both maps are still empty and even index 0 is refused; the name
  // serves the message alone.
  unknown.deviceType = "pellasli";
  expectThrowsText([&] { PidModel(unknown, settings); },
                   "Invalid or not yet supported pid input signal index 0 for device type pellasli.");
}

} // namespace
} // namespace testing
} // namespace vextro
