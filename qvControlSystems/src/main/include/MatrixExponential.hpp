#pragma once
// The exponential of a square matrix, for exact discretisation of linear
// systems whose entries span many orders of magnitude.

#include "StateSpace.hpp"

namespace vextro {
namespace control {

/// e^M by balancing, scaling and squaring of the diagonal Padé (6, 6)
/// approximant. Non-finite entries propagate into the result; for finite
/// entries the result is finite or QVException is thrown (an exponential
/// beyond the f64 range, or one whose scaling overflowed on the way).
Matrix matrixExponential(const Matrix& m);

} // namespace control
} // namespace vextro
