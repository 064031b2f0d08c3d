/*
 * Folds several delays into one summary. Equal delays leave it unchanged, while differing ones
 * widen it to a range, such as 3 and 7 to 3-7.
 */
#include "CodeGen/Delay.hpp"

#include <algorithm>

namespace vextro {

bool Delay::merge(const Delay& other) {
  // A min of -1 marks a summary that has taken in nothing yet.
  if (min == -1) {
    kind = other.kind;
    min = other.min;
    max = other.max;
    count = 1;
    return true;
  }
  if (kind != other.kind || min != other.min || max != other.max) {
    // An at-least delay has no upper bound to widen, so that kind wins over a range and only min
    // is lowered.
    if (kind == DELAY_AT_LEAST || other.kind == DELAY_AT_LEAST) {
      kind = DELAY_AT_LEAST;
    } else {
      kind = DELAY_RANGE;
      max = std::max({min, max, other.min, other.max});
    }
    min = std::min(min, other.min);
  }
  ++count;
  // The fifth delay is still merged in, but the result turns false to report more than four.
  return count <= 4;
}

} // namespace vextro
