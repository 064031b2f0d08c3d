#pragma once
// Result of one zoom FFT spectrum: header fields and named columns, one
// entry per spectrum point.

#include "CoreNode/CoreNodeTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vextro {

/// Kind of spectrum; stored in `sampleformat`.
enum SpectrumResultType_enum : uint8_t {
  SPECTRUM_RESULT_ZOOMFFT = 1,
};

struct CoreSpectrumWave {
  /// Answer of a lookup that finds no column of the asked name.
  mutable std::vector<double> spareDouble;
  /// Kept beside spareDouble as in the sweeper wave; no lookup returns it.
  std::vector<unsigned long> spareUnsigned;
  tickType timestamp = 0;
  size_t samplecount = 0;
  uint8_t flags = 0;
  uint8_t sampleformat = 0;
  uint8_t spectrummode = 0;
  /// Window function the spectrum was computed with.
  uint8_t window = 0;
  double bandwidth = 0.0;
  double rate = 0.0;
  double center = 0.0;
  double resolution = 0.0;
  double aliasingreject = 0.0;
  double nenbw = 0.0;
  double overlap = 0.0;
  std::map<std::string, std::vector<double>> doubleColumns;
  /// No spectrum kind has unsigned columns; producers may add some.
  std::map<std::string, std::vector<unsigned long>> unsignedColumns;

  /// No columns, header fields 0.
  CoreSpectrumWave() = default;
  /// The columns "grid", "filter", "x", "y" and "r", `sampleCount` NaN each.
  /// A type other than 1 throws QVAPIException "Unknown type for spectrum wave.".
  CoreSpectrumWave(SpectrumResultType_enum type, size_t sampleCount);

  /// The double column `name`; none: logs "Signal '<name>' not found." and
  /// answers the spare vector resized to `samplecount` (added entries NaN).
  std::vector<double>& getVector(const std::string& name);
  const std::vector<double>& getVector(const std::string& name) const;
};

} // namespace vextro
