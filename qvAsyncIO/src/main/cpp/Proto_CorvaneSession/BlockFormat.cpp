#include "Proto_CorvaneSession/BlockFormat.hpp"

#include <boost/endian/conversion.hpp>

#include <initializer_list>

namespace vextro {

namespace {
constexpr uint64_t typesWithoutPath() {
  uint64_t mask = 0;
  for (const unsigned type : {1, 3, 6, 10, 12, 14, 15, 16, 22, 23, 24, 25, 32, 36, 38, 50, 51}) {
    mask |= uint64_t(1) << type;
  }
  return mask;
}
constexpr uint64_t typesWithoutPathMask = typesWithoutPath();
} // namespace

bool messageTypeCarriesPath(uint16_t messageType) {
  return messageType >= 64 || ((typesWithoutPathMask >> messageType) & 1) == 0;
}

void encodeBlockHeader(uint8_t* out, uint16_t messageType, uint16_t replyTag, uint32_t payloadSize) {
  boost::endian::store_little_u16(out, messageType);
  boost::endian::store_little_u16(out + 2, 0);
  boost::endian::store_little_u32(out + 4, payloadSize + static_cast<uint32_t>(blockHeaderSize));
  boost::endian::store_little_u16(out + 8, replyTag);
  boost::endian::store_little_u16(out + 10, 0);
}

} // namespace vextro
