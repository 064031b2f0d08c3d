#include "CoreConnection/PollDeadline.hpp"

#include "QVException.hpp"

#include <algorithm>
#include <cmath>

namespace vextro {

std::chrono::steady_clock::time_point pollDeadline(double durationSeconds,
                                                   std::chrono::steady_clock::time_point start) {
  if (!(durationSeconds > 0.0)) {
    QV_THROW(QVException("Recording time must be positive."));
  }
  // Capped so that the deadline cannot overflow.
  const double micros = std::min(std::floor(durationSeconds * 1e6), 3.0e15);
  return start + std::chrono::microseconds(static_cast<int64_t>(micros));
}

} // namespace vextro
