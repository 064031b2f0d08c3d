#pragma once
// Result of one sweep: header fields and named columns, one entry per sweep
// point.

#include "CoreNode/CoreNodeTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vextro {

struct CoreSweeperWave {
  /// Answer of a lookup that finds no column of the asked name.
  std::vector<double> spareDouble;
  std::vector<unsigned long> spareUnsigned;
  tickType timestamp = 0;
  size_t samplecount = 0;
  uint8_t flags = 0;
  uint8_t sampleformat = 0;
  uint8_t sweepmode = 0;
  uint8_t bandwidthmode = 0;
  std::map<std::string, std::vector<double>> doubleColumns;
  std::map<std::string, std::vector<unsigned long>> unsignedColumns;
};

} // namespace vextro
