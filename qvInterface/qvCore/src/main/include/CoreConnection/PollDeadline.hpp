#pragma once
// When a poll of a given duration ends.

#include <chrono>

namespace vextro {

/// `start` plus the duration in whole microseconds (the fraction dropped,
/// capped at about a century). QVException "Recording time must be
/// positive." for a duration that is not above 0.
std::chrono::steady_clock::time_point pollDeadline(double durationSeconds,
                                                   std::chrono::steady_clock::time_point start);

} // namespace vextro
