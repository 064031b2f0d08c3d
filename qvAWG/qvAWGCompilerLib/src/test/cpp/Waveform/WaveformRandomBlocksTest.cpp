// The noise functions against the polar method and the uniform draws taken
// one at a time from std::mt19937_64, over lengths that end inside, at and
// just beyond the blocks the functions make their samples in.

#include "ResourcesTestSupport.hpp"
#include "Waveform/RandomEngine.hpp"
#include "WaveformGeneratorTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace vextro;
using vextro::testing::GeneratorBench;

namespace {

const std::vector<uint32_t> lengthsAroundBlocks = {1, 2, 3, 2047, 2048, 2049, 4096, 4097, 65537};

double uniform(std::mt19937_64& engine) {
  return static_cast<double>(engine()) * 0x1p-64;
}

// rand's own generator: Lehmer's minimal standard, seeded with 1.
struct MinimalStandard {
  uint64_t state = 1;
  uint64_t next() { return state = state * 16807 % 2147483647; }
};

double uniform(MinimalStandard& engine) {
  // Two statements, because the order of calls within one expression isn't fixed and g1 must be
  // the earlier draw. g1 - 1 and g2 - 1 act as the low and high digit of a number in base
  // 2147483646; the divisor is that base squared, so the result runs from 0 to about 1.
  const uint64_t g1 = engine.next();
  const uint64_t g2 = engine.next();
  return (static_cast<double>(g2 - 1) * 2147483646.0 + static_cast<double>(g1 - 1)) / 4.6116860098374533e18;
}

// Polar Gaussian values, one pair after the other, the last odd one's
// second value dropped.
template <class Engine>
std::vector<double> polarReference(Engine& engine, uint32_t length, double deviation, double mean,
                                   double amplitude) {
  std::vector<double> samples;
  while (samples.size() < length) {
    double x;
    double y;
    double r2;
    do {
      const double u1 = uniform(engine);
      const double u2 = uniform(engine);
      x = u1 + u1 - 1;
      y = u2 + u2 - 1;
      // Points outside the unit circle are drawn again, and so is the centre, where the logarithm
      // and the division below have no usable value.
      r2 = x * x + y * y;
    } while (r2 > 1 || r2 == 0);
    const double m = std::sqrt(std::log(r2) * (-2) / r2);
    // The y value comes first. Both draws are used up even when an odd length drops the x value,
    // which the check of the engine's position relies on.
    samples.push_back((y * m * deviation + mean) * amplitude);
    if (samples.size() < length) {
      samples.push_back((x * m * deviation + mean) * amplitude);
    }
  }
  return samples;
}

} // namespace

TEST(WaveformRandomBlocks, RandomGaussIsThePolarMethodAndLeavesTheEngineAfterItsDraws) {
  for (const uint32_t length : lengthsAroundBlocks) {
    SCOPED_TRACE(length);
    // The reference starts at the default seed, so the shared engine must stand there too,
    // whatever the length before has drawn.
    vextro::testing::globalScope();
    GeneratorBench bench;
    // The arguments run amplitude, mean, deviation, the reverse of polarReference's order.
    const HugePageVector<double> samples =
        bench.call("randomGauss", {Value(length), Value(0.8), Value(0.1), Value(0.3)})->samples;
    std::mt19937_64 reference;
    ASSERT_EQ(samples, polarReference(reference, length, 0.3, 0.1, 0.8));
    // An equal next draw shows that the same number of draws was taken, rejected pairs included.
    EXPECT_EQ(RandomEngineLock().engine()(), reference());
  }
}

TEST(WaveformRandomBlocks, RandomUniformTakesOneDrawPerSample) {
  for (const uint32_t length : lengthsAroundBlocks) {
    SCOPED_TRACE(length);
    vextro::testing::globalScope();
    GeneratorBench bench;
    const HugePageVector<double> samples = bench.call("randomUniform", {Value(length), Value(0.5)})->samples;
    std::mt19937_64 reference;
    std::vector<double> expected(length);
    for (double& value : expected) {
      value = uniform(reference) * (0.5 + 0.5) - 0.5;
    }
    ASSERT_EQ(samples, expected);
    EXPECT_EQ(RandomEngineLock().engine()(), reference());
  }
}

TEST(WaveformRandomBlocks, RandRepeatsThePolarMethodOnItsOwnGenerator) {
  for (const uint32_t length : lengthsAroundBlocks) {
    SCOPED_TRACE(length);
    GeneratorBench bench;
    // Starts at state 1 for every length, so rand has to begin its sequence anew too instead of
    // carrying on from the call before.
    MinimalStandard reference;
    ASSERT_EQ(bench.call("rand", {Value(length), Value(0.5), Value(0.1), Value(0.2)})->samples,
              polarReference(reference, length, 0.2, 0.1, 0.5));
  }
}
