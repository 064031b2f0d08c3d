/*
 * Decodes raw session records into events, error codes and strings. fillEvent reads the type,
 * count and path from the front of the payload, then setEventData takes what is left up to end as
 * the data. The cursor moves forward with each step, so the order of the reads must match the
 * payload layout.
 */
#include "APIDeserializer.hpp"

#include "Logger.hpp"
#include "MessageCatalogue.hpp"
#include "QVException.hpp"
#include "VectorTransferItem.hpp"

namespace vextro {
namespace APIDeserializer {

void checkIsValue(const SessionRawSeqRD_t& record) {
  if (record.messageType != MSG_DATA) {
    QV_THROW(QVException("The message sequence contents do not represent a node value."));
  }
}

// The payload holds 2 bytes of type, 4 of count, 2 of path length, the path, then the data; 21
// bytes with a 5-byte path leave 8 data bytes.
void fillEvent(const SessionRawSeqRD_t& record, QVEvent& event) {
  checkIsValue(record);
  const uint8_t* cursor = record.payload;
  const uint8_t* end = record.payload + record.payloadLength;
  event.valueType = read<uint16_t>(cursor, end);
  event.count = read<uint32_t>(cursor, end);
  const uint16_t pathLength = read<uint16_t>(cursor, end);
  if (pathLength > QVEvent::maxPathLength) {
    QV_THROW(QVException("The node path contained in the message sequence is too large."));
  }
  if (end - cursor < pathLength) {
    reportCorruptedData();
  }
  std::memcpy(event.path, cursor, pathLength);
  // With the longest accepted path this writes at index maxPathLength, so the buffer needs one
  // byte more than that.
  event.path[pathLength] = '\0';
  cursor += pathLength;
  setEventData(cursor, end, event);
}

void setEventData(const uint8_t*& cursor, const uint8_t* end, QVEvent& event, EventData placement) {
  // A cursor past end would make the difference below negative, and the cast would turn it into a
  // huge size.
  if (cursor > end) {
    reportCorruptedData();
  }
  event.value = event.data;
  if (event.valueType == VT_VECTOR_DATA) {
    fillEventVectorData(cursor, end, event);
    return;
  }
  const size_t size = static_cast<size_t>(end - cursor);
  if (size > QVEvent::maxDataSize) {
    QV_LOG(error) << "Node data larger than max event size";
    QV_THROW(QVAPILengthException());
  }
  if (placement == EventData::inPlace) {
    // The event now points into the record's buffer and is valid only while that buffer lives and
    // stays unchanged.
    event.value = const_cast<uint8_t*>(cursor);
  } else if (size > 0) {
    std::memcpy(event.data, cursor, size);
  }
  event.length = size;
  cursor = end;
}

uint16_t errorCode(const SessionRawSeqRD_t& record) {
  const uint8_t* cursor = record.payload;
  return read<uint16_t>(cursor, record.payload + record.payloadLength);
}

// The length prefix sets the size, so zero bytes inside the text are kept.
std::string readString(const uint8_t*& cursor, const uint8_t* end) {
  const uint16_t length = read<uint16_t>(cursor, end);
  if (end - cursor < length) {
    reportCorruptedData();
  }
  std::string text(reinterpret_cast<const char*>(cursor), length);
  cursor += length;
  return text;
}

} // namespace APIDeserializer
} // namespace vextro
