// Sample buffers of scope records: large zero buffers and their copies cost
// resident memory only where samples were written.

#include "ResidentBytes.hpp"

#include "CoreNode/qvScopeWave.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace vextro {
namespace testing {
namespace {

constexpr size_t megabyte = 1000000;

TEST(ScopeBuffer, LargeZerosAndTheirCopiesStayUntouched) {
  const size_t before = residentBytes();
  qvScopeWave wave;
  // 400 MB of zeros, a few samples written at both ends.
  wave.waveFloat = zeroScopeBuffer<float>(100 * megabyte);
  wave.waveFloat[3] = -0.0f;
  wave.waveFloat[5] = 1.5f;
  wave.waveFloat.back() = 2.5f;
  const qvScopeWave copy(wave);
  qvScopeWave assigned;
  assigned = copy;
  EXPECT_LT(residentBytes() - before, 10 * megabyte);
  for (const qvScopeWave* w : std::initializer_list<const qvScopeWave*>{&copy, &assigned}) {
    ASSERT_EQ(w->waveFloat.size(), 100 * megabyte);
    EXPECT_EQ(w->waveFloat[5], 1.5f);
    EXPECT_TRUE(std::signbit(w->waveFloat[3]));
    EXPECT_EQ(w->waveFloat.back(), 2.5f);
    EXPECT_EQ(w->waveFloat[50 * megabyte], 0.0f);
  }
}

TEST(ScopeBuffer, SmallBuffersAreOrdinaryZerosAndCopies) {
  ScopeBuffer<int16_t> small = zeroScopeBuffer<int16_t>(1000);
  EXPECT_EQ(small, ScopeBuffer<int16_t>(1000));
  small[999] = 7;
  ScopeBuffer<int16_t> copy;
  copyScopeBuffer(copy, small);
  EXPECT_EQ(copy, small);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.data()) % 16, 0u);
}

} // namespace
} // namespace testing
} // namespace vextro
