#pragma once
// Samples as the hex of their little-endian doubles, so that every bit
// survives JSON.

#include "HugePageAllocator.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vextro {
namespace awgtool {

inline std::string sampleHex(const HugePageVector<double>& samples) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(samples.size() * 16);
  for (double sample : samples) {
    uint8_t bytes[8];
    std::memcpy(bytes, &sample, sizeof bytes);
    for (uint8_t byte : bytes) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
  }
  return text;
}

} // namespace awgtool
} // namespace vextro
