#pragma once
// Execution time on a program-graph link, in sequencer clock cycles.

#include <cstdint>

namespace vextro {

enum DelayKind : int32_t {
  /// Exactly min cycles.
  DELAY_EXACT = 0,
  /// Between min and max cycles.
  DELAY_RANGE = 1,
  /// About min cycles.
  DELAY_APPROXIMATE = 2,
  /// min cycles or longer.
  DELAY_AT_LEAST = 3,
};

struct Delay {
  /// min -1 means no time recorded yet.
  int64_t min = -1;
  int64_t max = 0;
  int32_t kind = DELAY_EXACT;
  /// How many times a time was merged in.
  int32_t count = 0;

  static Delay unset() { return Delay{}; }
  static Delay zero() { return Delay{0, 0, DELAY_EXACT, 0}; }

  /// Widens this delay to cover the other one; false from the fifth merge
  /// on, which tells the timing analysis to stop following the path.
  bool merge(const Delay& other);
};

} // namespace vextro
