/*
 * Writes a block header as 12 little-endian bytes, which out must have room for.
 */
#include "Proto_CorvaneSession/BlockFormat.hpp"

#include <boost/endian/conversion.hpp>

namespace vextro {

void encodeBlockHeader(uint8_t* out, uint16_t messageType, uint16_t replyTag, uint32_t payloadSize) {
  boost::endian::store_little_u16(out, messageType);
  boost::endian::store_little_u16(out + 2, 0);
  // The stored length includes the header, as the receiving engine expects.
  boost::endian::store_little_u32(out + 4, payloadSize + static_cast<uint32_t>(blockHeaderSize));
  boost::endian::store_little_u16(out + 8, replyTag);
  boost::endian::store_little_u16(out + 10, 0);
}

} // namespace vextro
