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

struct CoreSpectrumWave {
  /// Answer of a lookup that finds no column of the asked name.
  std::vector<double> spareDouble;
  std::vector<unsigned long> spareUnsigned;
  tickType timestamp = 0;
  size_t samplecount = 0;
  uint8_t flags = 0;
  uint8_t sampleformat = 0;
  uint8_t spectrummode = 0;
  uint8_t window = 0;
  double bandwidth = 0.0;
  double rate = 0.0;
  double center = 0.0;
  double resolution = 0.0;
  double aliasingreject = 0.0;
  double nenbw = 0.0;
  double overlap = 0.0;
  std::map<std::string, std::vector<double>> doubleColumns;
  std::map<std::string, std::vector<unsigned long>> unsignedColumns;
};

} // namespace vextro
