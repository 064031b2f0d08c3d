/*
 * Reads one vector transfer frame at the cursor and turns it into an event holding a QVVectorItem
 * followed by the element data. The length field selects the form: 0 and 4 mean a failed transfer,
 * and other lengths need a 32-byte header that may have extra words before the data. Sizes are
 * checked against the end of the buffer before the bytes are read. The cursor then moves behind
 * the frame, so that a caller can go on with the next one.
 */
#include "VectorTransferItem.hpp"

#include "ErrorCodes.hpp"
#include "Logger.hpp"
#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "QVException.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <array>
#include <cstring>

namespace vextro {

namespace {

namespace endian = boost::endian;

constexpr std::array<size_t, vectorElementTypeCount> elementSizes{1, 2, 4, 8, 4, 8, 1};
constexpr std::array<const char*, vectorElementTypeCount> elementNames{"uint8", "uint16", "uint32", "uint64",
                                                                       "float", "double", "asciiz"};

constexpr size_t frameLengthEnd = 10;  // timestamp and frame length
constexpr size_t frameHeaderEnd = 42;  // the 32 header bytes that follow
constexpr size_t errorFrameLength = 4; // u16 code and two bytes not read

void writeItem(QVEvent& event, const QVVectorItem& item) {
  std::memcpy(event.data, &item, sizeof item);
  event.value = event.data;
}

QVVectorItem failedItem(uint64_t timestamp) {
  QVVectorItem item{};
  item.timestamp = timestamp;
  item.flags = vectorItemFailed;
  return item;
}

} // namespace

// Gives 0 for an unknown type, so a caller must rule that out before dividing by the result.
size_t vectorElementSize(uint32_t elementType) {
  return elementType < vectorElementTypeCount ? elementSizes[elementType] : 0;
}

std::string vectorElementTypeName(uint32_t elementType) {
  return elementType < vectorElementTypeCount ? elementNames[elementType] : "";
}

// Codes 0 to 32 map to 0x9000 to 0x9020, so 5 becomes 0x9005. Two high values have codes of their
// own and the rest share one general code.
int vectorReadStatusCode(uint16_t code) {
  if (code <= 32) {
    return 0x9000 + code;
  }
  if (code == 0xFFFF) {
    return 0x9101;
  }
  if (code == 0xFFFE) {
    return 0x9102;
  }
  return ApiStatusCode::CommandFailedOnServer;
}

void fillEventVectorData(const uint8_t*& cursor, const uint8_t* end, QVEvent& event) {
  // A cursor past the end counts as no bytes; the plain subtraction would turn into a huge size.
  const size_t available = cursor <= end ? static_cast<size_t>(end - cursor) : 0;
  if (available < frameLengthEnd) {
    reportCorruptedData();
  }
  const uint8_t* frame = cursor;
  const uint64_t timestamp = endian::load_little_u64(frame);
  const size_t length = endian::load_little_u16(frame + 8);

  if (length == 0) {
    writeItem(event, failedItem(timestamp));
    event.length = vectorItemDataOffset;
    cursor = frame + frameLengthEnd;
    QV_LOG(error) << "Found a vector transfer error by payload length 0, which will trigger a flag 0x02.";
    return;
  }
  // No data frame can have this length, since its header alone takes 32 bytes.
  if (length == errorFrameLength) {
    if (available < frameLengthEnd + errorFrameLength) {
      reportCorruptedData();
    }
    writeItem(event, failedItem(timestamp));
    event.length = vectorItemDataOffset;
    cursor = frame + frameLengthEnd + errorFrameLength;
    const int status = vectorReadStatusCode(endian::load_little_u16(frame + frameLengthEnd));
    QV_LOG(error) << "Error on vector read: " << errorCodeToString(status);
    return;
  }

  if (available < frameHeaderEnd) {
    reportCorruptedData();
  }
  const uint32_t blockCount = endian::load_little_u32(frame + 10);
  const uint32_t blockIndex = endian::load_little_u32(frame + 14);
  const uint32_t elementType = endian::load_little_u32(frame + 18);
  const uint64_t totalBytes = endian::load_little_u32(frame + 22);
  const uint32_t status = endian::load_little_u32(frame + 26);
  // The offset is sent in 4-byte units, so 3 means byte 12. The extra header size below uses the
  // same unit.
  const uint64_t byteOffset = uint64_t(endian::load_little_u32(frame + 30)) * 4;
  const size_t extraBytes = size_t(endian::load_little_u16(frame + 38)) * 4;
  // The length field counts from byte 10, behind timestamp and length, so the fixed header adds 42
  // - 10 = 32.
  const size_t headerLength = frameHeaderEnd - frameLengthEnd + extraBytes;
  if (length < headerLength || available < frameLengthEnd + length) {
    reportCorruptedData();
  }
  const size_t dataLength = length - headerLength;
  if (dataLength > vectorFrameMaxData) {
    QV_LOG(error) << "Vector frame larger than max event size";
    QV_THROW(QVAPILengthException());
  }
  std::memcpy(event.data + vectorItemDataOffset, frame + frameHeaderEnd + extraBytes, dataLength);
  event.length = vectorItemDataOffset + dataLength;
  // Set before the type check, so that an unknown element type still leaves the cursor on the next
  // frame. An oversized frame throws earlier and leaves it in place.
  cursor = frame + frameLengthEnd + length;
  if (elementType >= vectorElementTypeCount) {
    QV_THROW(QVAPILengthException());
  }

  const size_t size = vectorElementSize(elementType);
  // Data past the announced total is not counted as elements. With 100 bytes in total, offset 96
  // and 8 bytes of uint16 data, 4 remain and give 2 elements. An offset beyond the total gives 0.
  const uint64_t remaining = byteOffset < totalBytes ? totalBytes - byteOffset : 0;
  QVVectorItem item{};
  item.timestamp = timestamp;
  item.blockIndex = blockIndex;
  item.totalElements = totalBytes / size;
  item.blockOffset = byteOffset / size;
  item.blockElements = static_cast<uint32_t>(std::min<uint64_t>(dataLength, remaining) / size);
  // Adding in 64 bits keeps the highest block index from wrapping to 0 and matching a block count
  // of 0.
  item.flags = static_cast<uint8_t>((uint64_t(blockIndex) + 1 == blockCount ? vectorItemLastBlock : 0) |
                                    (status != 0 ? vectorItemFailed : 0));
  item.elementType = static_cast<uint8_t>(elementType);
  writeItem(event, item);
}

// Copies the item out, so event.data need not be aligned for it.
QVVectorItem readVectorItem(const QVEvent& event) {
  QVVectorItem item;
  std::memcpy(&item, event.data, sizeof item);
  return item;
}

} // namespace vextro
