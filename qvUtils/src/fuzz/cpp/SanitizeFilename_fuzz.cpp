// User-given names made into file names: the result must never hold a
// separator or a NUL, and never name the folder itself or its parent.

#include "FuzzTarget.hpp"
#include "SanitizeFilename.hpp"

#include <cstdlib>

using namespace vextro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  sanitizeFilename(name);
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name.empty() || name == "." ||
      name == "..") {
    std::abort();
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  for (const std::string name : {std::string("../data/run1"), std::string("..\\x"), std::string("a/../../b"),
                                 std::string("c:\\temp\\..\\x"), std::string("run_001.mat"), std::string("....//"),
                                 std::string("..\\.."), std::string("a\0b", 3), std::string(".")}) {
    seeds.add(name);
  }
}
