/*
 * Checks that the shared random engine gives each noise run an unbroken stretch of its stream, and
 * that setting up the global scope restarts that stream. Expected values come from a
 * default-seeded std::mt19937_64. The threaded tests rely on RandomEngineLock to keep other users
 * out until a run is done.
 */
#include "Waveform/RandomEngine.hpp"
#include "FrontEnd/Resources.hpp"
#include "ResourcesTestSupport.hpp"
#include "WaveformGeneratorTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

using namespace vextro;
using vextro::testing::GeneratorBench;

namespace {

// Skips the draws an earlier run has used, then maps each one from 0..2^64 to -1..1: a draw of
// 2^63 gives 0.5 * 2 - 1 = 0.
std::vector<double> uniformFromFreshEngine(size_t skip, size_t count) {
  std::mt19937_64 engine;
  engine.discard(skip);
  std::vector<double> values;
  for (size_t i = 0; i < count; ++i) {
    values.push_back(static_cast<double>(engine()) * 0x1p-64 * 2.0 - 1.0);
  }
  return values;
}

} // namespace

TEST(RandomEngine, EachNoiseRunHoldsTheSharedEngineWhole) {
  constexpr size_t count = 200000;
  vextro::testing::globalScope();
  std::vector<HugePageVector<double>> runs(2);
  std::vector<std::thread> threads;
  // Each thread writes to its own element, and the vector is not resized while they run.
  for (auto& run : runs) {
    threads.emplace_back([&run] {
      GeneratorBench bench;
      run = bench.call("randomUniform", {Value(uint32_t(count))})->samples;
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // Whichever ran first took the first draws, the other the next ones.
  const std::vector<double> first = uniformFromFreshEngine(0, count);
  const std::vector<double> second = uniformFromFreshEngine(count, count);
  // Either order is right, but draws taken in alternation would match neither.
  EXPECT_TRUE((runs[0] == first && runs[1] == second) || (runs[0] == second && runs[1] == first));
}

TEST(RandomEngine, SetUpAndDeviceSeedsRestartTheStream) {
  vextro::testing::globalScope();
  GeneratorBench bench;
  const HugePageVector<double> seeded = bench.call("randomUniform", {Value(uint32_t(16))})->samples;
  EXPECT_EQ(seeded, uniformFromFreshEngine(0, 16));
  // The temporary lock is released at the end of this statement, before the next call draws.
  RandomEngineLock().seedFromDevice();
  const HugePageVector<double> fromDevice = bench.call("randomUniform", {Value(uint32_t(16))})->samples;
  EXPECT_NE(fromDevice, uniformFromFreshEngine(16, 16));
  vextro::testing::globalScope();
  EXPECT_EQ(bench.call("randomUniform", {Value(uint32_t(16))})->samples, seeded);
}

TEST(RandomEngine, SetUpOnAnotherThreadWaitsForARunningDraw) {
  vextro::testing::globalScope();
  std::vector<uint64_t> draws;
  std::thread other;
  {
    RandomEngineLock lock;
    other = std::thread([] { vextro::testing::globalScope(); });
    for (int i = 0; i < 1000; ++i) {
      draws.push_back(lock.engine()());
    }
  }
  // Joined only after the lock's block: the set-up waits for the lock, so joining inside would
  // never return.
  other.join();
  std::mt19937_64 fresh;
  for (uint64_t draw : draws) {
    ASSERT_EQ(draw, fresh());
  }
  // The set-up did run once the lock was free, so the stream starts again at its first draw.
  EXPECT_EQ(RandomEngineLock().engine()(), std::mt19937_64()());
}
