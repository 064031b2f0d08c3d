/*
 * Checks the block format against literal bytes: which message types go without a path, how the
 * 12-byte header is encoded and decoded, and where a path sits in a block.
 */
#include "Proto_CorvaneSession/BlockFormat.hpp"
#include "BlockBytes.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace vextro;
using namespace vextro::testing;

TEST(BlockFormat, ExactlySeventeenTypesCarryNoPath) {
  const std::set<uint16_t> withoutPath = {1, 3, 6, 10, 12, 14, 15, 16, 22, 23, 24, 25, 32, 36, 38, 50, 51};
  // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and never end the
  // loop.
  for (uint32_t type = 0; type <= 0xFFFF; ++type) {
    EXPECT_EQ(messageTypeCarriesPath(static_cast<uint16_t>(type)),
              withoutPath.count(static_cast<uint16_t>(type)) == 0)
        << "type " << type;
  }
}

TEST(BlockFormat, HeaderIsLittleEndianWithZeroReservedFields) {
  uint8_t header[blockHeaderSize];
  encodeBlockHeader(header, 1, 7, 0);
  EXPECT_EQ(Bytes(header, header + blockHeaderSize), (Bytes{0x01, 0, 0, 0, 0x0C, 0, 0, 0, 0x07, 0, 0, 0}));

  // The length field counts the header too: 0x01020304 + 12 = 0x01020310, stored as 10 03 02 01.
  encodeBlockHeader(header, 0x1234, 0xABCD, 0x01020304);
  EXPECT_EQ(Bytes(header, header + blockHeaderSize),
            (Bytes{0x34, 0x12, 0, 0, 0x10, 0x03, 0x02, 0x01, 0xCD, 0xAB, 0, 0}));
}

TEST(BlockFormat, DecodeIgnoresReservedBytes) {
  const Bytes header = {0x0F, 0x00, 0xAA, 0xBB, 0x20, 0x00, 0x00, 0x00, 0x05, 0x00, 0xCC, 0xDD};
  const BlockHeader decoded = decodeBlockHeader(header.data());
  EXPECT_EQ(decoded.messageType, 15);
  EXPECT_EQ(decoded.blockLength, 32u);
  EXPECT_EQ(decoded.replyTag, 5);
}

TEST(BlockFormat, PathTypeBlockPutsPathLengthAndPathAheadOfPayload) {
  // The length is 12 + 2 + 2 + 4 = 20.
  const Bytes block = blockBytes(2, 3, "ab", {1, 2, 3, 4});
  EXPECT_EQ(block, (Bytes{2, 0, 0, 0, 20, 0, 0, 0, 3, 0, 0, 0, 2, 0, 'a', 'b', 1, 2, 3, 4}));
}
