#pragma once
// How a device family's demodulator realises a time constant: as a register
// code whose filter coefficient is count * step. Bit 0x20000 marks a coarse
// code (step 2^-18), otherwise fine (step 2^-30); counts are 0 to 0x1FFFF.
// Time constants below the switch-over (fine code 4097) use coarse codes.

#include "DeviceFamily.hpp"

#include <cstdint>

namespace vextro {

class HwTimeConstant {
public:
  /// The model of a single family out of Tarvo, Pellas, Ondra, Sirel and
  /// Grenda; anything else throws QVAPIException "Unknown device family.".
  explicit HwTimeConstant(DeviceFamily_enum family);

  /// The time constant of a register code, in s.
  double codeToTc(uint32_t code) const;
  /// The code whose time constant is nearest to `tc` (s), clamped to the
  /// family's range; a tie goes to the longer time constant.
  uint32_t tcToCode(double tc) const;

  double minTimeConstant() const { return m_minTc; }
  double switchOverTimeConstant() const { return m_switchTc; }
  double maxTimeConstant() const { return m_maxTc; }

private:
  float m_clock;      ///< demodulator clock, Hz
  uint32_t m_divider; ///< clock / divider is the filter update rate
  double m_minTc;
  double m_switchTc;
  double m_maxTc;
  uint32_t m_largestCount;
  float m_coarseScale;
  float m_fineScale;
};

} // namespace vextro
