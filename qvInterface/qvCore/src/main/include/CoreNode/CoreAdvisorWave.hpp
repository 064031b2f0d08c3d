#pragma once
// Result curve of an advisor: header fields and the columns "grid", "x" and
// "y".

#include "CoreNode/CoreNodeTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vextro {

struct CoreAdvisorWave {
  /// Answer of a lookup that finds no column of the asked name.
  std::vector<double> spareDouble;
  std::vector<unsigned long> spareUnsigned;
  tickType timestamp = 0;
  size_t samplecount = 0;
  uint8_t flags = 0;
  uint8_t sampleformat = 0;
  std::map<std::string, std::vector<double>> columns;
};

} // namespace vextro
