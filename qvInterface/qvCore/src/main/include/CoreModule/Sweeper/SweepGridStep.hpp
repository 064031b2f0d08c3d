#pragma once
// The value written beside a grid value when the grid node must visibly
// change before a point: the oscillator already at the first point, a new
// time constant on a rising sweep, the range-step pre-set of the first point.

namespace vextro {

/// A value 1 % of |value| away from `value` (at 0: 1 % of `span`, at least
/// 1e-3), above it unless that passes `upperLimit`, else below it; never
/// `value` itself.
double stepBeside(double value, double span, double upperLimit);

} // namespace vextro
