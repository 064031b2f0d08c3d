// The PLL loop model: sample rates and delays by rate index, the
// demodulator filter, the controller forms, and the open and closed loops
// they make.

#include "CoreModule/PllAdvisor/PllAdvisorModel.hpp"
#include "CoreModule/PllAdvisor/PllFrequencyResponse.hpp"

#include "DemodulatorFilter.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <tuple>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::PllAdvisorModel;
using impl::PllTransferFunction;
using Poly = std::vector<double>;

// Builds loop models from order, rate index, the three gains and the demodulator bandwidth, and
// compares their transfer functions with ones worked out by hand. Coefficients are listed from the
// highest power of z down, so a delay of n samples is a 1 after n zeros over a 1 before n zeros.
// The tests go from the single blocks (delay, filter, controller) to the open loop that multiplies
// them and the closed loop that feeds it back. Each model is complete once constructed, and no
// state passes between the tests.
TEST(PllAdvisorModel, RateIndexSetsSampleRateAndDelay) {
  const size_t delays[] = {27, 15, 9, 6, 4, 3, 3, 3};
  for (uint64_t index = 0; index < 8; ++index) {
    const PllAdvisorModel model(1, index, 1, 0, 0, 20000);
    EXPECT_EQ(model.sampleRate, 14062500.0 / (1 << index)) << index;
    Poly num(delays[index] + 1, 0.0);
    num.back() = 1;
    Poly den(delays[index] + 1, 0.0);
    den.front() = 1;
    EXPECT_EQ(model.delay.numerator, num) << index;
    EXPECT_EQ(model.delay.denominator, den) << index;
    for (const PllTransferFunction* f : {&model.delay, &model.filterStage, &model.filter, &model.controller,
                                         &model.nco, &model.openLoop, &model.closedLoop}) {
      EXPECT_EQ(f->sampleTime, 1 / model.sampleRate);
    }
  }
  EXPECT_EQ(PllAdvisorModel(1, 3, 1, 0, 0, 20000).sampleRate, 1757812.5);
  EXPECT_EQ(PllAdvisorModel(1, 7, 1, 0, 0, 20000).sampleRate, 109863.28125);
}

TEST(PllAdvisorModel, FilterIsTheStageToThePowerOfTheOrder) {
  // Order 0 means no filter at all: the constant 1.
  EXPECT_EQ(PllAdvisorModel(0, 2, 1, 0, 0, 5000).filter.numerator, Poly{1});
  EXPECT_EQ(PllAdvisorModel(0, 2, 1, 0, 0, 5000).filter.denominator, Poly{1});

  const PllAdvisorModel model(3, 2, 1, 0, 0, 5000);
  DemodulatorFilter demod;
  demod.setOrder(3);
  // The pole of one stage. The order is set on the filter first, because the time constant that
  // gives a 3 dB bandwidth depends on the number of stages.
  const double c = std::exp(-1 / (model.sampleRate * demod.bw3dBToTc(5000)));
  // With the numerator g·z over z - c, a stage has a gain of g / (1 - c) = 1 at z = 1.
  const double g = 1 - c;
  EXPECT_DOUBLE_EQ(model.filterStage.numerator[0], g);
  EXPECT_EQ(model.filterStage.numerator[1], 0.0);
  ASSERT_EQ(model.filter.numerator.size(), 4u);
  EXPECT_NEAR(model.filter.numerator[0], g * g * g, 1e-15 * g * g * g);
  EXPECT_EQ(Poly(model.filter.numerator.begin() + 1, model.filter.numerator.end()), Poly(3, 0.0));
  // (z - c)³ multiplied out.
  const Poly cubic = {1, -3 * c, 3 * c * c, -c * c * c};
  ASSERT_EQ(model.filter.denominator.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(model.filter.denominator[k], cubic[k], 1e-14) << k;
  }
}

TEST(PllAdvisorModel, ControllerFormDependsOnWhichGainsAreZero) {
  // Rate index 2: ki' = 4·ki, kd' = kd / 4.
  const struct {
    double ki;
    double kd;
    Poly num;
    Poly den;
  } cases[] = {
      {0, 0, {2}, {1}},
      {0, 8, {4, -2}, {1, 0}},
      {0.5, 0, {4, -2}, {1, -1}},
      {0.5, 8, {6, -6, 2}, {1, -1, 0}},
  };
  for (const auto& c : cases) {
    // With p = 2, ki' = 2 and kd' = 2, the full form is (p + ki' + kd')z² - (p + 2kd')z + kd' =
    // 6z² - 6z + 2 over z² - z. The two middle cases share the numerator 4z - 2 and differ only in
    // the pole, at 0 for the derivative and at 1 for the integrator. All these numbers are exact
    // in binary, so they are compared without a tolerance.
    const PllAdvisorModel model(1, 2, 2, c.ki, c.kd, 20000);
    EXPECT_EQ(model.controller.numerator, c.num) << c.ki << " " << c.kd;
    EXPECT_EQ(model.controller.denominator, c.den) << c.ki << " " << c.kd;
  }
}

TEST(PllAdvisorModel, OpenAndClosedLoopsAreTheProductAndItsFeedback) {
  for (const auto& [order, ki, kd] :
       {std::tuple<int64_t, double, double>{1, 0, 0}, {4, 0.3, 0}, {0, 0.3, 2e-5}}) {
    // Index 7 samples at 109863.28125 Hz, so the highest frequency probed below, 5e4, stays under
    // half the sample rate, about 54.9 kHz.
    const PllAdvisorModel model(order, 7, 1, ki, kd, 20000);
    const auto& open = model.openLoop;
    ASSERT_EQ(open.numerator.size(), open.denominator.size());
    if (ki == 0 && kd == 0) {
      // The delay's leading zeros stay; the products' common trailing zeros go.
      EXPECT_EQ(std::count(open.numerator.begin(), open.numerator.begin() + 3, 0.0), 3);
      EXPECT_EQ(open.numerator.size(), 4u);
    }
    // Were both last coefficients 0, a common factor z would be left to cancel.
    EXPECT_TRUE(open.numerator.back() != 0 || open.denominator.back() != 0);
    // Away from z = 1, where the expanded polynomials lose their digits.
    for (double f : {2e3, 1e4, 5e4}) {
      const std::complex<double> product = impl::responseAt(model.nco, f) * impl::responseAt(model.delay, f) *
                                           impl::responseAt(model.filter, f) *
                                           impl::responseAt(model.controller, f);
      const std::complex<double> l = impl::responseAt(open, f);
      EXPECT_NEAR(std::abs(l - product), 0.0, 1e-9 * std::abs(product)) << order << " at " << f;
      const std::complex<double> closed = impl::responseAt(model.closedLoop, f);
      // Fed back from the open loop's own value rather than the product of the blocks, so an error
      // in the feedback shows apart from one in the multiplication.
      EXPECT_NEAR(std::abs(closed - l / (1.0 + l)), 0.0, 1e-9 * std::abs(closed)) << order << " at " << f;
    }
  }
}

// The model does not correct an order, it lets the filter's exception through. The working values,
// in contrast, replace an illegal order by 1 before calculating.
TEST(PllAdvisorModel, IllegalOrdersAreRefusedByTheFilter) {
  for (int64_t order : {9, 100, -1}) {
    EXPECT_EQ(thrownMessage([&] { PllAdvisorModel(order, 0, 1, 0, 0, 20000); }),
              "Illegal order for demodulator.")
        << order;
  }
}

} // namespace
} // namespace testing
} // namespace vextro
