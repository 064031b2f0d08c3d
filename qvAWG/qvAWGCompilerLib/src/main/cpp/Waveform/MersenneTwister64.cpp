/*
 * Produces the output stream of the 64-bit Mersenne Twister in batches. Seeding fills the state
 * words, regenerate advances all of them in place and tempers them into an output buffer, and fill
 * and discard consume that buffer. They share the read position m_next, whose value stateSize
 * means that the batch is used up and the next request must regenerate first.
 */
#include "Waveform/MersenneTwister64.hpp"

#include <algorithm>

namespace vextro {

namespace {

constexpr size_t shiftSize = 156;
constexpr uint64_t upperMask = 0xFFFFFFFF80000000ULL;
constexpr uint64_t lowerMask = 0x7FFFFFFFULL;
constexpr uint64_t matrix = 0xB5026F5AA96619E9ULL;

// Joins the high 33 bits of one word to the low 31 of the next. For an odd y, 0 - 1 wraps to all
// ones and lets the matrix through without a branch; for an even y the mask is 0.
uint64_t twist(uint64_t word, uint64_t next, uint64_t distant) {
  const uint64_t y = (word & upperMask) | (next & lowerMask);
  return distant ^ (y >> 1) ^ ((0 - (y & 1)) & matrix);
}

uint64_t temper(uint64_t y) {
  y ^= (y >> 29) & 0x5555555555555555ULL;
  y ^= (y << 17) & 0x71D67FFFEDA60000ULL;
  y ^= (y << 37) & 0xFFF7EEE000000000ULL;
  return y ^ (y >> 43);
}

} // namespace

void MersenneTwister64::seed(result_type value) {
  m_state[0] = value;
  for (size_t i = 1; i < stateSize; ++i) {
    const uint64_t previous = m_state[i - 1];
    m_state[i] = 6364136223846793005ULL * (previous ^ (previous >> 62)) + i;
  }
  // Marks the buffer as used up, so no output of the previous seed is handed out.
  m_next = stateSize;
}

// Needs one element in m_state beyond stateSize, which holds the wrapped first word.
void MersenneTwister64::regenerate() {
  uint64_t* x = m_state.data();
  for (size_t i = 0; i < stateSize - shiftSize; ++i) {
    x[i] = twist(x[i], x[i + 1], x[i + shiftSize]);
  }
  // The last word twists with the first one's new value.
  x[stateSize] = x[0];
  // The distant word now lies at the start of the array and has already been renewed by the loop
  // above.
  for (size_t i = stateSize - shiftSize; i < stateSize; ++i) {
    x[i] = twist(x[i], x[i + 1], x[i - (stateSize - shiftSize)]);
  }
  for (size_t i = 0; i < stateSize; ++i) {
    m_outputs[i] = temper(x[i]);
  }
  m_next = 0;
}

void MersenneTwister64::fill(result_type* out, size_t count) {
  while (count > 0) {
    if (m_next == stateSize) {
      regenerate();
    }
    const size_t n = std::min(count, stateSize - m_next);
    std::copy_n(m_outputs.data() + m_next, n, out);
    m_next += n;
    out += n;
    count -= n;
  }
}

void MersenneTwister64::discard(unsigned long long count) {
  while (count > 0) {
    if (m_next == stateSize) {
      regenerate();
    }
    const auto n = std::min<unsigned long long>(count, stateSize - m_next);
    m_next += static_cast<size_t>(n);
    count -= n;
  }
}

} // namespace vextro
