#include "Proto_CorvaneSession/BlockFormat.hpp"

#include <boost/endian/conversion.hpp>

namespace vextro {

bool messageTypeCarriesPath(uint16_t messageType) {
  switch (messageType) {
  case 1: case 3: case 6: case 10: case 12: case 14: case 15: case 16: case 22:
  case 23: case 24: case 25: case 32: case 36: case 38: case 50: case 51:
    return false;
  default:
    return true;
  }
}

void encodeBlockHeader(uint8_t* out, uint16_t messageType, uint16_t replyTag, uint32_t payloadSize) {
  boost::endian::store_little_u16(out, messageType);
  boost::endian::store_little_u16(out + 2, 0);
  boost::endian::store_little_u32(out + 4, payloadSize + static_cast<uint32_t>(blockHeaderSize));
  boost::endian::store_little_u16(out + 8, replyTag);
  boost::endian::store_little_u16(out + 10, 0);
}

BlockHeader decodeBlockHeader(const uint8_t* in) {
  BlockHeader header;
  header.messageType = boost::endian::load_little_u16(in);
  header.blockLength = boost::endian::load_little_u32(in + 4);
  header.replyTag = boost::endian::load_little_u16(in + 8);
  return header;
}

} // namespace vextro
