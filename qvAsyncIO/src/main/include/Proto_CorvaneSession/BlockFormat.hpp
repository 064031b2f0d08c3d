#pragma once
// Framing of the binary blocks exchanged with the data server after the
// hello exchange: a 12-byte little-endian header (message type, 0, block
// length including the header, reply tag, 0), then the body. Most message
// types start their body with a 16-bit path length and the path.

#include <boost/endian/conversion.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace vextro {

constexpr size_t blockHeaderSize = 12;
/// Header plus the 16-bit path length of a type that carries a path.
constexpr size_t blockPathHeaderSize = 14;

/// Largest block the receiver accepts. Data records hold at most 4 MiB of
/// samples plus a short path; list and JSON replies of a large node tree
/// can be bigger, so the cap leaves generous headroom. Anything above is a
/// corrupted length field, and waiting for it would hang the session.
constexpr uint64_t maxReceivedBlockLength = 256ull * 1024 * 1024;

/// Largest payload a block can carry: its length field is 32 bits.
constexpr uint64_t maxSentPayloadSize = 0xFFFFFFFFull - blockHeaderSize;

namespace detail {
constexpr uint64_t typesWithoutPath() {
  uint64_t mask = 0;
  for (const unsigned type : {1, 3, 6, 10, 12, 14, 15, 16, 22, 23, 24, 25, 32, 36, 38, 50, 51}) {
    mask |= uint64_t(1) << type;
  }
  return mask;
}
} // namespace detail

/// True for the message types whose body starts with a path length and a
/// path; 17 types carry none. Inline: asked once per received block.
inline bool messageTypeCarriesPath(uint16_t messageType) {
  constexpr uint64_t typesWithoutPathMask = detail::typesWithoutPath();
  return messageType >= 64 || ((typesWithoutPathMask >> messageType) & 1) == 0;
}

struct BlockHeader {
  uint16_t messageType = 0;
  uint32_t blockLength = 0;
  uint16_t replyTag = 0;
};

/// Writes the 12 header bytes for a payload of `payloadSize` bytes.
void encodeBlockHeader(uint8_t* out, uint16_t messageType, uint16_t replyTag, uint32_t payloadSize);

/// Reads a header from 12 bytes; the reserved fields are ignored. Inline:
/// called once per received block, and a call returns the header through
/// memory, which costs a stalled load each time.
inline BlockHeader decodeBlockHeader(const uint8_t* in) {
  BlockHeader header;
  header.messageType = boost::endian::load_little_u16(in);
  header.blockLength = boost::endian::load_little_u32(in + 4);
  header.replyTag = boost::endian::load_little_u16(in + 8);
  return header;
}

} // namespace vextro
