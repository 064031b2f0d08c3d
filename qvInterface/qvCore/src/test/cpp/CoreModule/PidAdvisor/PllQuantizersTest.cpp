// The Tarvo PLL register grid and the optimiser's start vector.

#include "CoreModule/PidAdvisor/PllQuantizers.hpp"
#include "CoreModule/PidAdvisor/InitialCoefficients.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using PllQuantizer = void (*)(double&);

struct PllQuantizeCase {
  PllQuantizer quantize;
  const char* name;
  double in;
  double out;
};

double pllQuantized(PllQuantizer quantize, double x) {
  quantize(x);
  return x;
}

TEST(PllQuantizers, GridValuesAreBitExact) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Results are compared exactly, so a change in the order of the arithmetic can break a row.
  // Large values saturate and NaN ends at the same maximum, while negative values become 0. Small
  // positive values are lifted to a lowest step, P 1e-4 to about 1.09e-3, but P 1e-21 gives 0.
  const PllQuantizeCase cases[] = {
      {impl::quantizePllP, "P", 1.0, 0.9996197098929754},
      {impl::quantizePllP, "P", 200, 199.99348074102244},
      {impl::quantizePllP, "P", 1e5, 36458.06052045417},
      {impl::quantizePllP, "P", 1e-4, 0.0010865431629271472},
      {impl::quantizePllP, "P", 1e-21, 0},
      {impl::quantizePllP, "P", -1.0, 0},
      {impl::quantizePllP, "P", kNaN, 36458.06052045417},
      {impl::quantizePllI, "I", 1.0, 1.000003788973168},
      {impl::quantizePllI, "I", 100000, 100000},
      {impl::quantizePllI, "I", 1e-6, 1.4912520340200542e-5},
      {impl::quantizePllI, "I", 2e5, 200027.36459412443},
      {impl::quantizePllI, "I", 1e9, 8198182.209104591},
      {impl::quantizePllI, "I", -5.0, 0},
      {impl::quantizePllI, "I", kNaN, 8198182.209104591},
      {impl::quantizePllD, "D", 1e-6, 1.0000697335560305e-6},
      {impl::quantizePllD, "D", 1e-9, 9.999591389968787e-10},
      {impl::quantizePllD, "D", 1e-14, 5.760133289152527e-13},
      {impl::quantizePllD, "D", 1.0, 1.932765261676828e-5},
      {impl::quantizePllD, "D", -1e-6, 0},
  };
  for (const PllQuantizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.in));
    EXPECT_EQ(pllQuantized(c.quantize, c.in), c.out);
  }
}

struct PidStartCase {
  int64_t mode;
  double dLimit;
  std::vector<double> start;
};

TEST(InitialCoefficients, ModeBitsPickTerms) {
  // Bit 1 picks P, 2 picks I, 4 picks D and 8 the D-limit, in that order: mode 5 is 1 + 4 and
  // gives P and D. A D-limit of 0 starts at 1e-4 instead.
  const PidStartCase cases[] = {
      {8, 0.0, {1e-4}},
      {8, 2e-5, {2e-5}},
      {5, 0.0, {2.0, 3e-6}},
      {3, 0.0, {2.0, 50.0}},
      {15, 0.0, {2.0, 50.0, 3e-6, 1e-4}},
      {0, 0.0, {}},
  };
  for (const PidStartCase& c : cases) {
    SCOPED_TRACE(c.mode);
    impl::PidAdvisorSettings settings;
    settings.p = 2.0;
    settings.i = 50.0;
    settings.d = 3e-6;
    settings.mode = c.mode;
    settings.dLimitTimeConstant = c.dLimit;
    EXPECT_EQ(impl::initialCoefficients(impl::DeviceParams(), settings), c.start);
    // The replacement for a zero limit goes into the vector only; the settings keep their 0.
    EXPECT_EQ(settings.dLimitTimeConstant, c.dLimit);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
