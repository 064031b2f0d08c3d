#pragma once
// Builds the bytes of blocks as the data server writes them.

#include "Proto_CorvaneSession/BlockFormat.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

using Bytes = std::vector<uint8_t>;

/// A block of `type`; a type that carries a path gets the path length and
/// path in front of the payload.
inline Bytes blockBytes(uint16_t type, uint16_t tag, const std::string& path, const Bytes& payload) {
  Bytes body;
  if (messageTypeCarriesPath(type)) {
    body.push_back(static_cast<uint8_t>(path.size() & 0xFF));
    body.push_back(static_cast<uint8_t>(path.size() >> 8));
    body.insert(body.end(), path.begin(), path.end());
  }
  body.insert(body.end(), payload.begin(), payload.end());
  Bytes block(blockHeaderSize);
  encodeBlockHeader(block.data(), type, tag, static_cast<uint32_t>(body.size()));
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

/// A bare header announcing `blockLength` bytes in total.
inline Bytes headerBytes(uint16_t type, uint16_t tag, uint32_t blockLength) {
  Bytes header(blockHeaderSize);
  encodeBlockHeader(header.data(), type, tag, blockLength - static_cast<uint32_t>(blockHeaderSize));
  return header;
}

/// `size` bytes of a pattern that differs between neighbouring positions.
inline Bytes patternBytes(size_t size, uint32_t seed = 0) {
  Bytes bytes(size);
  uint32_t state = seed * 2654435761u + 12345u;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

} // namespace testing
} // namespace vextro
