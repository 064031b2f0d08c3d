#pragma once
// The bytes of the process that are resident now, for tests that bound
// what a piece of work keeps: zero pages never written cost nothing.

#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace vextro {
namespace testing {

inline size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace testing
} // namespace vextro
