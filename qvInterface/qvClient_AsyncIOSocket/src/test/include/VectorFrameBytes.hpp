#pragma once
// Builds vector frames (the element data of a value-type-67 record) the way
// the data server sends them.

#include "ScopeFrameTestData.hpp"
#include "VectorTransferItem.hpp"

#include <cstdint>
#include <optional>

namespace vextro {
namespace testing {

/// The fields of one frame; the data follows the header and its extra words.
struct FramePlan {
  uint64_t timestamp = 123456789;
  uint32_t blockCount = 3;
  uint32_t blockIndex = 0;
  uint32_t elementType = VECTOR_ELEMENT_UINT32;
  uint32_t totalBytes = 48;
  uint32_t status = 0;
  uint32_t wordOffset = 0;
  uint16_t extraWords = 0;
  Bytes data;
};

inline Bytes frameOf(const FramePlan& f) {
  Bytes b;
  append<uint64_t>(b, f.timestamp);
  append<uint16_t>(b, static_cast<uint16_t>(32 + 4 * f.extraWords + f.data.size()));
  append<uint32_t>(b, f.blockCount);
  append<uint32_t>(b, f.blockIndex);
  append<uint32_t>(b, f.elementType);
  append<uint32_t>(b, f.totalBytes);
  append<uint32_t>(b, f.status);
  append<uint32_t>(b, f.wordOffset);
  append<uint32_t>(b, 0xDEADBEEF);
  append<uint16_t>(b, f.extraWords);
  append<uint16_t>(b, 0xBEEF);
  b.resize(b.size() + 4 * f.extraWords, 0xEE);
  b.insert(b.end(), f.data.begin(), f.data.end());
  return b;
}

inline Bytes errorFrame(uint64_t timestamp, std::optional<uint16_t> code) {
  Bytes b;
  append<uint64_t>(b, timestamp);
  append<uint16_t>(b, code ? 4 : 0);
  if (code) {
    append<uint16_t>(b, *code);
    append<uint16_t>(b, 0);
  }
  return b;
}

} // namespace testing
} // namespace vextro
