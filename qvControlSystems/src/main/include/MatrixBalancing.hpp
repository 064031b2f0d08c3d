#pragma once
// One step of Parlett and Reinsch's balancing, shared by the matrices whose
// rows and columns are scaled by powers of two until their norms agree.

namespace vextro {
namespace control {

/// The power of two by which row i is divided and column i multiplied,
/// given the off-diagonal norms of column i and row i: 1 when a norm is 0 or
/// not finite, or when scaling would not lower their sum by 5%.
double balancingFactor(double column, double row);

} // namespace control
} // namespace vextro
