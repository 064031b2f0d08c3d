#pragma once
// The process's memory mappings as /proc/self/smaps lists them, for tests
// that check where a buffer lives and which advice its pages carry.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

struct MappedRegion {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  /// The VmFlags line's two-letter flags, each followed by a space.
  std::string flags;

  bool hugePageAdvised() const { return flags.find("hg ") != std::string::npos; }
};

inline std::vector<MappedRegion> mappedRegions() {
  std::vector<MappedRegion> regions;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  while (std::getline(smaps, line)) {
    if (line.rfind("VmFlags:", 0) == 0) {
      if (!regions.empty()) {
        regions.back().flags = line.substr(8) + " ";
      }
      continue;
    }
    // A region's first line: "begin-end perms ...", in hexadecimal.
    const size_t dash = line.find('-');
    const size_t space = line.find(' ');
    if (dash == std::string::npos || space == std::string::npos || dash > space ||
        line.find_first_not_of("0123456789abcdef") != dash) {
      continue;
    }
    MappedRegion region;
    region.begin = std::stoull(line.substr(0, dash), nullptr, 16);
    region.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
    regions.push_back(region);
  }
  return regions;
}

/// The regions that share a byte with [data, data + bytes).
inline std::vector<MappedRegion> regionsOverlapping(const void* data, size_t bytes) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  std::vector<MappedRegion> found;
  for (const MappedRegion& region : mappedRegions()) {
    if (region.begin < begin + bytes && begin < region.end) {
      found.push_back(region);
    }
  }
  return found;
}

} // namespace testing
} // namespace vextro
