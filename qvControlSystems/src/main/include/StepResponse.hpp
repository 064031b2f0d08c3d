#pragma once
// Unit-step responses of state-space models, stepped exactly from one time
// point to the next (matrix exponential of the held step), cancellable from
// another thread through a flag read before every step.

#include "StateSpace.hpp"

#include <atomic>
#include <utility>
#include <vector>

namespace vextro {
namespace control {

/// (time, value) pairs in time order.
using TimeResponse = std::vector<std::pair<double, double>>;

/// The output y = C x + D u for a unit step u on the first input, at
/// pointCount times startTime + k·dt spanning startTime to endTime (an end
/// below the start integrates backwards), from the state initialValue in
/// every component. Fewer than two points log a warning and return nothing.
/// A set cancelFlag (may be null) ends the integration with
/// QVInterruptException.
TimeResponse stepResponse(const StateSpace& model, size_t pointCount, const std::atomic<bool>* cancelFlag,
                          double startTime, double endTime, double initialValue);
/// The same at the given times.
TimeResponse stepResponseAt(const StateSpace& model, const std::vector<double>& times,
                            const std::atomic<bool>* cancelFlag, double initialValue);

} // namespace control
} // namespace vextro
