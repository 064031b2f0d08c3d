// The precompensation filter stages: the recursive filter against a plain
// evaluation of its sums for tap patterns of every path (sparse, dense,
// long lags, waves shorter than the filter, long filters of long waves),
// the exponentials taken together, the normalisation, the
// forward stages on waves of any length and the latency of the chain.

#include "CoreModule/PrecompensationAdvisor/PrecompFilterChain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using namespace impl;

constexpr double stageRate = 2.4e9;

AdvisorColumn precompNoise(size_t n, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal;
  AdvisorColumn x(n);
  for (double& v : x) {
    v = normal(engine);
  }
  return x;
}

// The sums as written, one output after the other.
AdvisorColumn plainRecursiveFilter(std::vector<double> a, std::vector<double> b, const AdvisorColumn& x) {
  if (!a.empty() && a[0] != 0.0 && a[0] != 1.0) {
    const double a0 = a[0];
    for (double& v : a) {
      v /= a0;
    }
    for (double& v : b) {
      v /= a0;
    }
  }
  AdvisorColumn y(x.size(), 0.0);
  for (size_t i = 0; i < x.size(); ++i) {
    double forward = 0.0;
    for (size_t k = 0; k < b.size() && k <= i; ++k) {
      forward += b[k] * x[i - k];
    }
    double feedback = 0.0;
    for (size_t k = 1; k < a.size() && k <= i; ++k) {
      feedback += a[k] * y[i - k];
    }
    y[i] = forward - feedback;
  }
  return y;
}

void expectFilteredClose(const AdvisorColumn& got, const AdvisorColumn& expected, const std::string& what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_NEAR(got[i], expected[i], 1e-12 * (1.0 + std::fabs(expected[i]))) << what << " at " << i;
  }
}

std::vector<double> echoDenominator(size_t lag, double amplitude) {
  std::vector<double> a(lag + 1, 0.0);
  a.front() = 1.0;
  a.back() += amplitude;
  return a;
}

TEST(PrecompFilterStages, TheRecursiveFilterEvaluatesItsSums) {
  std::vector<double> dense(72);
  for (size_t k = 0; k < dense.size(); ++k) {
    dense[k] = (k == 0 ? 1.0 : 0.3 / static_cast<double>(k * k)) * (k % 2 == 0 ? 1.0 : -1.0);
  }
  std::vector<double> sparse(30, 0.0);
  sparse[0] = 2.0;
  sparse[3] = 0.4;
  sparse[29] = -0.2;
  std::vector<double> sparseLong(301, 0.0);
  sparseLong[0] = 1.0;
  sparseLong[40] = -0.3;
  sparseLong[300] = 0.2;
  struct Case {
    const char* what;
    std::vector<double> a;
    std::vector<double> b;
  };
  const std::vector<Case> cases = {
      {"FIR of 72 taps", {1.0}, dense},
      {"FIR of three taps to lag 300", {1.0}, sparseLong},
      {"inverse of 72 taps", dense, {1.0}},
      {"first order, normalised", {1.2, -0.9}, {1.0, -1.0}},
      {"echoDenominator at 248", echoDenominator(248, 0.6), {1.0}},
      {"echoDenominator at 9 with a numerator", echoDenominator(9, -0.4), {0.5, 0.25}},
      {"sparse lags from 3", sparse, {1.0, 0.0, 0.0, 0.0, 0.1}},
      {"no denominator", {}, {0.5, 0.5}},
      {"no numerator", {1.0, 0.5}, {}},
  };
  for (const Case& c : cases) {
    // From 1024 samples long filters go through overlap-save: a wave of one
    // transform, and of whole and cut blocks after it.
    for (const size_t n : {0, 1, 5, 71, 1003, 1024, 5000, 20011}) {
      const AdvisorColumn x = precompNoise(n, static_cast<unsigned>(n));
      AdvisorColumn y = x;
      applyFilter(c.a, c.b, y);
      expectFilteredClose(y, plainRecursiveFilter(c.a, c.b, x),
                          std::string(c.what) + ", " + std::to_string(n) + " samples");
    }
  }
}

TEST(PrecompFilterStages, AFirstDenominatorEntryOfZeroActsAsOne) {
  const AdvisorColumn x = precompNoise(100, 1);
  AdvisorColumn zero = x;
  applyFilter({0.0, 0.5}, {2.0}, zero);
  AdvisorColumn one = x;
  applyFilter({1.0, 0.5}, {2.0}, one);
  EXPECT_EQ(zero, one);
  AdvisorColumn normalised = x;
  applyFilter({2.0, 1.0}, {4.0}, normalised);
  expectFilteredClose(normalised, one, "a0 = 2");
}

TEST(PrecompFilterStages, HighpassAndExponentialWorkInBlocksOfEight) {
  // With 2 tau fs = 2 a sample becomes x / 2 plus the sum up to the end of
  // its block, a short last block summed over its own samples.
  AdvisorColumn x(10, 0.0);
  x[3] = 1.0;
  x[9] = 3.0;
  applyHighpass(x, 1.0 / stageRate, stageRate);
  const AdvisorColumn expected = {1, 1, 1, 1.5, 1, 1, 1, 1, 4, 5.5};
  EXPECT_EQ(x, expected);
  // The exponential states take a block's mean from the next block on, and
  // each state only every other block.
  AdvisorColumn step(40, 1.0);
  applyExponential(step, 1e-8, 0.3, stageRate);
  for (size_t block = 0; block < 5; ++block) {
    for (size_t i = 1; i < 8; ++i) {
      EXPECT_EQ(step[8 * block + i], step[8 * block]) << block;
    }
  }
  EXPECT_LT(step[0], step[8]);
  EXPECT_LT(step[8], step[16]);
}

TEST(PrecompFilterStages, ExponentialsTakenTogetherMatchOneAfterTheOther) {
  struct Setting {
    double tau;
    double amplitude;
  };
  const std::vector<Setting> settings = {{2e-8, 0.05}, {4e-8, -0.025}, {1e-6, 0.3}, {3e-7, -0.2}};
  // Waves of no block, of a short block only, of whole blocks and with a
  // short last block.
  for (const size_t n : {0, 7, 4096, 4101, 3 * 4096 + 8 * 3 + 3}) {
    const AdvisorColumn x = precompNoise(n, static_cast<unsigned>(n) + 3);
    AdvisorColumn inTurn = x;
    std::vector<ExponentialFilter> filters;
    for (const Setting& s : settings) {
      applyExponential(inTurn, s.tau, s.amplitude, stageRate);
      filters.emplace_back(s.tau, s.amplitude, stageRate);
    }
    AdvisorColumn together = x;
    applyExponentials(together, filters);
    expectFilteredClose(together, inTurn, std::to_string(n) + " samples");
    AdvisorColumn one = x;
    applyExponential(one, settings[0].tau, settings[0].amplitude, stageRate);
    AdvisorColumn alone = x;
    applyExponentials(alone, {ExponentialFilter(settings[0].tau, settings[0].amplitude, stageRate)});
    EXPECT_EQ(alone, one) << n << " samples";
  }
}

TEST(PrecompFilterStages, BouncesAddTheDelayedInput) {
  const AdvisorColumn x = precompNoise(300, 2);
  AdvisorColumn y = x;
  applyBounce(y, 24.0 / stageRate, -0.25, stageRate);
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(y[i], i < 24 ? x[i] : x[i] + -0.25 * x[i - 24]) << i;
  }
  AdvisorColumn shorter(10, 1.0);
  applyBounce(shorter, 1e-6, 0.5, stageRate);
  EXPECT_EQ(shorter, AdvisorColumn(10, 1.0));
  AdvisorColumn now(3, 2.0);
  applyBounce(now, 0.0, 0.5, stageRate);
  EXPECT_EQ(now, AdvisorColumn(3, 3.0));
  EXPECT_EQ(bounceModel(0.0, 0.5, stageRate).a, std::vector<double>{1.5});
  EXPECT_EQ(bounceModel(3.0 / stageRate, 0.5, stageRate).a, (std::vector<double>{1.0, 0.0, 0.0, 0.5}));
}

TEST(PrecompFilterStages, ModelsWithNeutralSettingsLeaveTheWave) {
  const AdvisorColumn x = precompNoise(500, 3);
  PrecompSettings settings;
  settings.firCoefficients = std::vector<double>(40, 0.0);
  settings.firCoefficients[0] = 1.0;
  settings.firEnable = true;
  settings.exponentials[4].enable = true;
  AdvisorColumn forward = x;
  applyForwardStages(settings, forward);
  EXPECT_EQ(forward, x);
  // Numerator and denominator of the exponential are equal: x up to rounding.
  AdvisorColumn backward = x;
  applyModelStages(settings, backward);
  expectFilteredClose(backward, x, "models");
}

TEST(PrecompFilterStages, LatencyOfTheEnabledStages) {
  PrecompSettings settings;
  EXPECT_EQ(latencySamples(settings), 0);
  settings.exponentials[7].enable = true;
  EXPECT_EQ(latencySamples(settings), 160);
  for (ExponentialSetting& e : settings.exponentials) {
    e.enable = true;
  }
  settings.highpassEnable = settings.bounceEnable = settings.firEnable = true;
  EXPECT_EQ(latencySamples(settings), 1040);
  EXPECT_EQ(filterLatency().size(), 5u);
}

} // namespace
} // namespace testing
} // namespace vextro
