#pragma once

#include "QVValueType.hpp"

#include <cstddef>
#include <cstdint>

namespace vextro {

/// One decoded data record. Allocated once (it is large) and reused for
/// every record; a decode overwrites only what the record supplies.
struct QVEvent {
  static constexpr size_t maxDataSize = 0x400000;
  static constexpr size_t maxPathLength = 255;

  uint32_t valueType = VT_NONE;
  /// Number of elements in `data` (1 for vector records).
  uint32_t count = 0;
  /// Node path as sent by the server, NUL-terminated.
  char path[maxPathLength + 1] = {};
  /// Points at the first byte of `data` once a record was decoded.
  uint8_t* value = nullptr;
  /// Bytes of `data` that the last decode filled; decoders of the element
  /// data never read past it.
  size_t length = 0;
  alignas(16) uint8_t data[maxDataSize];
};

} // namespace vextro
