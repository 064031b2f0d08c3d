/*
 * Holds DemodulatorFilter to fixed numbers: the conversions between time constant, 3 dB bandwidth
 * and NEBW bandwidth, and the settling factor for a given inaccuracy. Each check sets an order
 * through one helper, calls a conversion and compares the result with a literal, so a changed
 * factor or settling table shows up here. Order 0 still converts but has no settling factor, and
 * order 9 is refused by all the conversions.
 */
#include "DemodulatorFilter.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace vextro;

namespace {

DemodulatorFilter filter(uint64_t order) {
  DemodulatorFilter f;
  f.setOrder(order);
  return f;
}

// Denominator expected for a zero or negative input, which counts as 1e-15 instead of dividing by
// zero. For order 3, a time constant of 0 or -5 gives 0.5098 / 6.283e-15, about 8.11e13.
constexpr double kTwoPiFloor = 2 * 3.141592653589793 * 1e-15;

} // namespace

TEST(DemodulatorFilter, BandwidthConversions) {
  struct Case {
    uint64_t order;
    std::function<double(const DemodulatorFilter&)> convert;
    double expected;
    const char* what;
  };
  // Order 4 ties the rows together: 0.43498 / (2 pi * 1e-3) is 69.229, and feeding that bandwidth
  // back must return 1e-3. The ratio 78.125 / 69.229 gives the 112.85 expected for a 3 dB
  // bandwidth of 100.
  const std::vector<Case> cases = {
      {4, [](const DemodulatorFilter& f) { return f.tcToBw3dB(1e-3); }, 69.22912834498857, "tcToBw3dB"},
      {4, [](const DemodulatorFilter& f) { return f.tcToBwNEBW(1e-3); }, 78.12499999999997, "tcToBwNEBW"},
      {4, [](const DemodulatorFilter& f) { return f.bw3dBToBwNEBW(100); }, 112.84989695476263,
       "bw3dBToBwNEBW"},
      {4, [](const DemodulatorFilter& f) { return f.bw3dBToTc(69.22912834498857); }, 1e-3, "bw3dBToTc"},
      {4, [](const DemodulatorFilter& f) { return f.bwNEBWToTc(78.12499999999997); }, 1e-3, "bwNEBWToTc"},
      {0, [](const DemodulatorFilter& f) { return f.factor3dB(); }, 1, "factor3dB 0"},
      {1, [](const DemodulatorFilter& f) { return f.factor3dB(); }, 1, "factor3dB 1"},
      {0, [](const DemodulatorFilter& f) { return f.factorNEBW(); }, 1, "factorNEBW 0"},
      {1, [](const DemodulatorFilter& f) { return f.factorNEBW(); }, 1.570796326794897, "factorNEBW 1"},
      {8, [](const DemodulatorFilter& f) { return f.factor3dB(); }, 0.300845030979835, "factor3dB 8"},
      {8, [](const DemodulatorFilter& f) { return f.factorNEBW(); }, 0.329039104803442, "factorNEBW 8"},
      {3, [](const DemodulatorFilter& f) { return f.tcToBw3dB(0); }, 0.509824528533959 / kTwoPiFloor, "tc 0"},
      {3, [](const DemodulatorFilter& f) { return f.tcToBw3dB(-5); }, 0.509824528533959 / kTwoPiFloor,
       "tc -5"},
      {3, [](const DemodulatorFilter& f) { return f.bwNEBWToTc(0); }, 0.589048622548086 / kTwoPiFloor,
       "bw 0"},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.convert(filter(c.order)), c.expected) << c.what << " order " << c.order;
  }
  // The 3 dB factors are sqrt(2^(1/n) - 1) to 15 digits.
  for (uint64_t n = 1; n <= 8; ++n) {
    // The loop starts at 1 because the formula divides by n; order 0 has its own row above, with
    // factor 1.
    EXPECT_NEAR(filter(n).factor3dB(), std::sqrt(std::pow(2.0, 1.0 / n) - 1), 1e-15) << n;
  }
  // NaN must come through rather than be raised to the floor, and it needs isnan because NaN never
  // compares equal.
  EXPECT_TRUE(std::isnan(filter(2).tcToBw3dB(std::numeric_limits<double>::quiet_NaN())));
}

TEST(DemodulatorFilter, OrderAboveEightIsRefused) {
  // The arguments are ordinary positive values, so only the order can be the reason for a refusal.
  const std::vector<std::function<double(const DemodulatorFilter&)>> conversions = {
      [](const DemodulatorFilter& f) { return f.factor3dB(); },
      [](const DemodulatorFilter& f) { return f.factorNEBW(); },
      [](const DemodulatorFilter& f) { return f.tcToBw3dB(1); },
      [](const DemodulatorFilter& f) { return f.bw3dBToTc(1); },
      [](const DemodulatorFilter& f) { return f.tcToBwNEBW(1); },
      [](const DemodulatorFilter& f) { return f.bwNEBWToTc(1); },
      [](const DemodulatorFilter& f) { return f.bw3dBToBwNEBW(1); },
      [](const DemodulatorFilter& f) { return f.settlingFactor(0.01); },
  };
  for (size_t i = 0; i < conversions.size(); ++i) {
    try {
      conversions[i](filter(9));
      // Unlike FAIL, this does not leave the test, so the remaining conversions are still tried.
      ADD_FAILURE() << "conversion " << i << " did not throw";
    } catch (const QVAPIException& e) {
      EXPECT_STREQ(e.what(), "Illegal order for demodulator.") << i;
      EXPECT_EQ(e.getStatusCode(), 0x8000);
    }
  }
  // The settling table has no row for order 0.
  try {
    filter(0).settlingFactor(0.01);
    ADD_FAILURE() << "order 0 settles";
  } catch (const QVAPIException& e) {
    EXPECT_STREQ(e.what(), "Illegal order for demodulator.");
    EXPECT_EQ(e.getStatusCode(), 0x8000);
  }
}

TEST(DemodulatorFilter, SettlingFactor) {
  struct Case {
    uint64_t order;
    double inaccuracy;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // For order 1 the factor is -ln(inaccuracy), so 0.001 gives 6.9078. Inaccuracies of 1 and above
  // share the smallest factor, while zero, negative, NaN and anything below exp(-30) share the
  // largest. The last row expects 28.345, the midpoint of 23.19 and 33.5, so values between table
  // points are interpolated.
  const std::vector<Case> cases = {
      {1, 0.001, 6.907755278982137},
      {4, 0.001, 13.00407451671118},
      {8, 0.01, 15.918604266536333},
      {3, 1, 2.261},
      {3, 5, 2.261},
      {3, 0, 36.58},
      {3, -1, 36.58},
      {3, std::exp(-30.0), 36.58},
      {3, std::exp(-31.0), 36.58},
      {3, nan, 36.58},
      {5, std::exp(-4.0), 10.71},
      {8, std::exp(-0.5), 6.948},
      {2, std::exp(-25.0), 23.19 + 0.5 * (33.5 - 23.19)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(filter(c.order).settlingFactor(c.inaccuracy), c.expected, 1e-12)
        << "order " << c.order << " inaccuracy " << c.inaccuracy;
  }
}
