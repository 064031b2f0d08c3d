#pragma once
// Arithmetic of a demodulator's low-pass filter of `order` cascaded
// first-order stages: time constant <-> 3 dB bandwidth or noise-equivalent
// bandwidth (NEBW), and settling time. Time constants in s, bandwidths in Hz;
// a time constant or bandwidth of zero or below counts as 1e-15.

#include <cstdint>

namespace vextro {

class DemodulatorFilter {
public:
  void setOrder(uint64_t order) { m_order = order; }
  uint64_t order() const { return m_order; }

  /// Factors of the order (0 to 8); an order above 8 throws QVAPIException
  /// "Illegal order for demodulator.", and so does every conversion below.
  double factor3dB() const;
  double factorNEBW() const;

  double tcToBw3dB(double tc) const;
  /// The same expression as tcToBw3dB: the relation is its own inverse.
  double bw3dBToTc(double bw) const;
  double tcToBwNEBW(double tc) const;
  double bwNEBWToTc(double bw) const;
  double bw3dBToBwNEBW(double bw) const;

  /// Time, in time constants, until the step response is within the
  /// fraction `inaccuracy` of its final value (orders 1 to 8; others throw
  /// "Illegal order for demodulator.").
  double settlingFactor(double inaccuracy) const;

private:
  uint64_t m_order = 0;
};

} // namespace vextro
