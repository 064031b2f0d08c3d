#pragma once
// A reference for the step-response comparisons: the same augmented system
// integrated by Boost Odeint's fixed-step rosenbrock4, one step per grid
// spacing, so that the tests can show where such a stepper falls short.

#include "StateSpace.hpp"
#include "StepResponse.hpp"

namespace vextro {
namespace control {
namespace probe {

/// y = C x + D u for a unit step u on the first input at pointCount times
/// from startTime to endTime, from the zero state.
TimeResponse rosenbrockStepResponse(const StateSpace& model, size_t pointCount, double startTime,
                                    double endTime);

} // namespace probe
} // namespace control
} // namespace vextro
