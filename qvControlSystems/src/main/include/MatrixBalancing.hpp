#pragma once
// One step of Parlett and Reinsch's balancing, shared by the matrices whose
// rows and columns are scaled by powers of two until their norms agree.

namespace vextro {
namespace control {

/// Sweeps over all rows after which balancing stops where it is: ten times
/// what the advisors' matrices take (up to 34), and the scaling is exact at
/// any sweep, so a matrix that has not settled by then (entries rounded in
/// the subnormals can cycle) is merely less balanced.
constexpr int maxBalancingSweeps = 300;

/// The power of two by which row i is divided and column i multiplied,
/// given the off-diagonal norms of column i and row i: 1 when a norm is 0 or
/// not finite, or when scaling would not lower their sum by 5%. Norms of
/// any size give a factor a double holds, which leaves both sums finite.
double balancingFactor(double column, double row);

} // namespace control
} // namespace vextro
