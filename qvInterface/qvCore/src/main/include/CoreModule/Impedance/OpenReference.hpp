#pragma once
// The impedance of an Ondra device's internal open load (about 0.3 pF), by
// board revision, at the points of the device's default compensation sweep.

#include <complex>
#include <cstddef>
#include <vector>

namespace vextro {

/// Points of the default Ondra sweep: logarithmic from 80 Hz to 10 MHz.
constexpr size_t kOpenReferencePoints = 201;

enum class OpenReferenceBoard {
  /// Boards of revision 1.3.
  revision13,
  /// Revision 1.4 and every later board.
  revision14
};

/// The 201 impedances, Ohm. The board's measured values are kept at the
/// points 0, 1, 100 and 200; the points between them follow log-log
/// interpolation (the logarithms of the real part and of the negated
/// imaginary part change linearly with the logarithm of the frequency,
/// which the grid spaces evenly).
std::vector<std::complex<double>> ondraOpenReference(OpenReferenceBoard board);

} // namespace vextro
