#pragma once
// The bytes of the process that are resident now, for tests that bound
// what a piece of work keeps (zero pages never written cost nothing), and
// the address space it has mapped.

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <utility>

namespace vextro {
namespace testing {

namespace resident_bytes {

/// The first two fields of /proc/self/statm: pages mapped and resident.
inline std::pair<size_t, size_t> statm() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  in >> pages >> resident;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return {pages * page, resident * page};
}

} // namespace resident_bytes

inline size_t residentBytes() {
  return resident_bytes::statm().second;
}

/// The address space the process has mapped.
inline size_t virtualBytes() {
  return resident_bytes::statm().first;
}

} // namespace testing
} // namespace vextro
