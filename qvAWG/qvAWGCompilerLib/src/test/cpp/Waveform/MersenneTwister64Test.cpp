/*
 * Compares MersenneTwister64 with std::mt19937_64, draw by draw. Single draws, fills and discards
 * are mixed in changing lengths, so that blocks are entered and left at many positions.
 */
#include "Waveform/MersenneTwister64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using vextro::MersenneTwister64;

namespace {

// How the draws of one step are taken; the steps' lengths cross the
// 312-word blocks at every offset the table reaches.
enum class Take { One, Fill, Discard };

} // namespace

TEST(MersenneTwister64, GivesTheStandardEnginesOutputsHoweverTheyAreTaken) {
  for (const uint64_t seed :
       {uint64_t{5489}, uint64_t{0}, uint64_t{1}, ~uint64_t{0}, uint64_t{0x123456789ABCDEF}}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 reference(seed);
    MersenneTwister64 engine(seed);
    size_t step = 0;
    for (const size_t count : {0, 1, 311, 312, 313, 1, 624, 5, 1000, 2, 311}) {
      for (const Take take : {Take::One, Take::Fill, Take::Discard}) {
        SCOPED_TRACE(step++);
        // The reference draws for a discard too, which keeps both engines in step. A wrong discard
        // shows in the next step or in the last check.
        std::vector<uint64_t> expected(count);
        for (uint64_t& value : expected) {
          value = reference();
        }
        std::vector<uint64_t> drawn(count);
        switch (take) {
        case Take::One:
          for (uint64_t& value : drawn) {
            value = engine();
          }
          ASSERT_EQ(drawn, expected);
          break;
        case Take::Fill:
          // For a count of 0 the pointer may be null, and nothing may be written.
          engine.fill(drawn.data(), count);
          ASSERT_EQ(drawn, expected);
          break;
        case Take::Discard:
          engine.discard(count);
          break;
        }
      }
    }
    EXPECT_EQ(engine(), reference());
  }
}

TEST(MersenneTwister64, SeedingRestartsTheSequenceMidBlock) {
  MersenneTwister64 engine;
  // Leaves the engine inside a block; seeding has to drop the rest of it. The 400 draws below then
  // run past the first 312 words.
  engine.discard(100);
  engine.seed(42);
  std::mt19937_64 reference(42);
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(engine(), reference());
  }
  EXPECT_EQ(MersenneTwister64::default_seed, std::mt19937_64::default_seed);
}
