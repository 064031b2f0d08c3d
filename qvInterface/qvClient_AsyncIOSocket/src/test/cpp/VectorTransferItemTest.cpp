/*
 * Checks how a device frame of vector data becomes an event and is then read back as an item. The
 * fixture's decode() runs both steps in order: fillEventVectorData writes the frame into the event
 * and moves the cursor, then readVectorItem builds the item from that event. One event serves a
 * whole test, so tests that decode several frames write over the earlier ones. Two table tests
 * without the fixture pin the element sizes and names and the mapping of read codes to status
 * codes.
 */
#include "VectorTransferItem.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "ScopeFrameTestData.hpp"
#include "VectorFrameBytes.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vextro {
namespace {

using testing::append;
using testing::Bytes;
using testing::errorFrame;
using testing::FramePlan;
using testing::frameOf;

class VectorTransferItemTest : public ::testing::Test {
protected:
  // Writes over the event of an earlier call. `consumed` is the distance the cursor moved, so a
  // test can check that the frame was used up to its end; if filling the event throws, it keeps
  // its former value.
  QVVectorItem decode(const Bytes& frame) {
    const uint8_t* cursor = frame.data();
    fillEventVectorData(cursor, frame.data() + frame.size(), *event);
    consumed = static_cast<size_t>(cursor - frame.data());
    return readVectorItem(*event);
  }

  std::unique_ptr<QVEvent> event = std::make_unique<QVEvent>();
  size_t consumed = 0;
};

TEST(VectorElementType, SizesAndNames) {
  // Type 7 is the first value past the known ones: it gets size 0 and an empty name instead of an
  // exception.
  const std::tuple<uint32_t, size_t, const char*> cases[] = {
      {0, 1, "uint8"}, {1, 2, "uint16"}, {2, 4, "uint32"}, {3, 8, "uint64"},
      {4, 4, "float"}, {5, 8, "double"}, {6, 1, "asciiz"}, {7, 0, ""},
  };
  for (const auto& [type, size, name] : cases) {
    EXPECT_EQ(vectorElementSize(type), size) << type;
    EXPECT_EQ(vectorElementTypeName(type), name) << type;
  }
}

TEST(VectorReadStatusCode, MapsDeviceCodes) {
  // The codes 0, 5 and 32 are added to 0x9000, so 32 (0x20) gives 0x9020, while 33 already gets
  // the fallback 0x800F. 0xFFFF and 0xFFFE have statuses of their own; 0xFFFD next to them gets
  // the fallback again.
  const std::pair<uint16_t, int> cases[] = {{0, 0x9000},      {5, 0x9005},      {32, 0x9020},    {33, 0x800F},
                                            {0xFFFF, 0x9101}, {0xFFFE, 0x9102}, {0xFFFD, 0x800F}};
  for (const auto& [code, status] : cases) {
    EXPECT_EQ(vectorReadStatusCode(code), status) << code;
  }
}

TEST_F(VectorTransferItemTest, FrameBecomesAnItemWithItsData) {
  FramePlan f;
  f.blockIndex = 1;
  f.wordOffset = 4;
  // Two extra header words stand between header and data. The checks of data and length below
  // would fail if they were copied along with the data.
  f.extraWords = 2;
  f.data = {1, 0, 0, 0, 2, 0, 0, 0};
  const Bytes frame = frameOf(f);
  const QVVectorItem item = decode(frame);
  EXPECT_EQ(item.timestamp, f.timestamp);
  EXPECT_EQ(item.sequenceNumber, 0u);
  EXPECT_EQ(item.blockIndex, 1u);
  EXPECT_EQ(item.totalElements, 12u);
  EXPECT_EQ(item.blockOffset, 4u);
  EXPECT_EQ(item.blockElements, 2u);
  EXPECT_EQ(item.flags, 0);
  EXPECT_EQ(item.elementType, VECTOR_ELEMENT_UINT32);
  EXPECT_EQ(Bytes(event->data + vectorItemDataOffset, event->data + vectorItemDataOffset + 8), f.data);
  EXPECT_EQ(event->length, vectorItemDataOffset + 8);
  EXPECT_EQ(event->value, event->data);
  EXPECT_EQ(consumed, frame.size());
}

TEST_F(VectorTransferItemTest, FlagsAndClampedCounts) {
  struct Case {
    const char* name;
    uint32_t blockIndex;
    uint32_t status;
    uint32_t wordOffset;
    uint32_t totalBytes;
    uint32_t elementType;
    size_t dataBytes;
    uint8_t flags;
    uint64_t offset;
    uint32_t elements;
  };
  // The frame gives its offset in 32-bit words, the item in elements: word offset 6 is 24 bytes,
  // thus element 3 for doubles. The count is cut at the end of the vector: 48 bytes are 12 uint32,
  // so from offset 10 just 2 of the 4 sent elements count. An offset past the end is kept as it
  // is, with a count of 0. Flag 1 marks the last block, 2 a failure, 3 both.
  const Case cases[] = {
      {"last block", 2, 0, 0, 48, VECTOR_ELEMENT_UINT32, 16, 1, 0, 4},
      {"failed transfer", 0, 7, 0, 48, VECTOR_ELEMENT_UINT32, 16, 2, 0, 4},
      {"failed last block", 2, 1, 0, 48, VECTOR_ELEMENT_UINT32, 16, 3, 0, 4},
      {"data past the end is not counted", 0, 0, 10, 48, VECTOR_ELEMENT_UINT32, 16, 0, 10, 2},
      {"offset at the end", 0, 0, 12, 48, VECTOR_ELEMENT_UINT32, 16, 0, 12, 0},
      {"offset beyond the end", 0, 0, 100, 48, VECTOR_ELEMENT_UINT32, 16, 0, 100, 0},
      {"doubles count in elements", 0, 0, 6, 64, VECTOR_ELEMENT_DOUBLE, 24, 0, 3, 3},
      {"bytes", 0, 0, 1, 7, VECTOR_ELEMENT_UINT8, 5, 0, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePlan f;
    f.blockIndex = c.blockIndex;
    f.status = c.status;
    f.wordOffset = c.wordOffset;
    f.totalBytes = c.totalBytes;
    f.elementType = c.elementType;
    f.data.assign(c.dataBytes, 0x42);
    const QVVectorItem item = decode(frameOf(f));
    EXPECT_EQ(item.flags, c.flags);
    EXPECT_EQ(item.blockOffset, c.offset);
    EXPECT_EQ(item.blockElements, c.elements);
  }
}

TEST_F(VectorTransferItemTest, ErrorFramesAreLoggedAndFlagged) {
  struct Case {
    std::optional<uint16_t> code;
    std::string message;
  };
  const Case cases[] = {
      {std::nullopt, "Found a vector transfer error by payload length 0, which will trigger a flag 0x02."},
      {0xFFFF, "Error on vector read: NACK without payload"},
      {0xFFFE, "Error on vector read: Too many pending downstream blocks - should not result in error, "
               "please report"},
      {4, "Error on vector read: Write access to a read-only aperture or a read-only node"},
      {1000, "Error on vector read: Command failed on the server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing::LogCapture log(logging::trace);
    FramePlan stale;
    // Leaves a block index of 9 in the event first, so the zeros expected below show that an error
    // frame clears what the previous frame left.
    stale.blockIndex = 9;
    decode(frameOf(stale));
    const QVVectorItem item = decode(errorFrame(77, c.code));
    EXPECT_EQ(item.timestamp, 77u);
    EXPECT_EQ(item.flags, vectorItemFailed);
    EXPECT_EQ(item.blockIndex, 0u);
    EXPECT_EQ(item.totalElements, 0u);
    EXPECT_EQ(item.blockOffset, 0u);
    EXPECT_EQ(item.blockElements, 0u);
    EXPECT_EQ(item.elementType, 0);
    EXPECT_EQ(log.count(c.message), 1u);
    EXPECT_EQ(log.records().back().severity, logging::error);
  }
}

TEST_F(VectorTransferItemTest, ShortFramesAreCorruptedData) {
  FramePlan f;
  f.extraWords = 1;
  f.data.assign(8, 1);
  const Bytes good = frameOf(f);
  Bytes shortLength = good;
  shortLength[8] = 32; // less than the header and its extra word
  // Dropping the last byte leaves half of the 16-bit error code.
  Bytes codeCut = errorFrame(1, 0xFFFF);
  codeCut.pop_back();
  const std::pair<const char*, Bytes> cases[] = {
      {"no frame length", Bytes(9, 0)},
      {"error code missing", codeCut},
      {"header cut", Bytes(good.begin(), good.begin() + 41)},
      {"data cut", Bytes(good.begin(), good.end() - 1)},
      {"length below header", shortLength},
  };
  for (const auto& [name, frame] : cases) {
    SCOPED_TRACE(name);
    testing::LogCapture log(logging::trace);
    // Handlers are tried in order, so the one for QVAPIException has to stand before the one for
    // QVException to catch the wrong kind of error.
    try {
      decode(frame);
      ADD_FAILURE() << "no exception";
    } catch (const QVAPIException&) {
      ADD_FAILURE() << "wrong exception";
    } catch (const QVException& e) {
      EXPECT_STREQ(
          e.what(),
          "Corrupted data detected in the communication between an API session and the data server.");
    }
  }
}

TEST_F(VectorTransferItemTest, UnknownElementTypeIsRefused) {
  FramePlan f;
  // An element size of 0 gives no way to count elements. The frame is complete, so the error
  // differs from the one for short frames.
  f.elementType = 7;
  f.data.assign(4, 0);
  EXPECT_THROW(decode(frameOf(f)), QVAPILengthException);
}

} // namespace
} // namespace vextro
