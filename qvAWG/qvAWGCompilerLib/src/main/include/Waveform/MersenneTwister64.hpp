#pragma once
// MT19937-64 with its standard parameters and seeding: the outputs of
// std::mt19937_64, drawn in bulk as well. The state is regenerated and
// tempered a whole block at a time, in loops of fixed length that the
// compiler turns into vector code, which makes a draw several times cheaper
// than std::mt19937_64's one output per call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vextro {

class MersenneTwister64 {
public:
  using result_type = uint64_t;
  static constexpr size_t stateSize = 312;
  static constexpr result_type default_seed = 5489;

  explicit MersenneTwister64(result_type value = default_seed) { seed(value); }

  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

  void seed(result_type value);
  result_type operator()() {
    if (m_next == stateSize) {
      regenerate();
    }
    return m_outputs[m_next++];
  }
  /// The next `count` outputs into `out`, in the order operator() gives them.
  void fill(result_type* out, size_t count);
  void discard(unsigned long long count);

private:
  void regenerate();

  // One word beyond the state: a copy of the first, regenerated, word.
  std::array<uint64_t, stateSize + 1> m_state;
  std::array<uint64_t, stateSize> m_outputs;
  size_t m_next = stateSize;
};

} // namespace vextro
