#pragma once
// Wave of the periodic-waveform analyser: a header and its bins.

#include "CoreNode/CoreNodeTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vextro {

struct qvPwaBin {
  double binphase = qvNaN;
  double x = qvNaN;
  double y = qvNaN;
  uint32_t countbin = 0;
  /// Carried for the record's shape only; decoding sets them to NaN and no
  /// writer exports them.
  double extra0 = qvNaN;
  double extra1 = qvNaN;
};

struct qvPwaWave {
  tickType timestamp = 0;
  uint64_t samplecount = 0;
  double frequency = 0.0;
  uint32_t inputselect = 0;
  uint32_t oscselect = 0;
  uint32_t harmonic = 1;
  uint8_t type = 0;
  uint8_t mode = 0;
  uint8_t overflow = 0;
  uint8_t commensurable = 0;
  std::vector<qvPwaBin> bins;

  qvPwaWave() = default;
  /// Decodes a wire record (PwaWaveWireHeader and its bins, SampleWire.hpp)
  /// of `size` bytes. Bins that the record announces but does not hold are
  /// logged as an error and left out.
  qvPwaWave(const uint8_t* record, size_t size);
};

} // namespace vextro
