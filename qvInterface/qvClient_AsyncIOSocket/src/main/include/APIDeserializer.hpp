#pragma once
// Readers of received payloads: the data record (message type 15) that
// carries every node value, decoded into a QVEvent, and the small field
// readers the request operations use. Each reader checks that its bytes
// lie inside the payload and reports corrupted data otherwise.
//
// Data record payload: u16 value type, u32 element count, u16 path length n
// (at most 255), n path bytes, then the element data (at most 0x400000
// bytes; for value type 67 one vector frame).

#include "Proto_CorvaneSession/SessionRaw.hpp"
#include "QVEvent.hpp"

#include <boost/endian/conversion.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace vextro {
namespace APIDeserializer {

/// Value type, count and path length.
constexpr size_t dataRecordHeaderSize = 8;

/// Returns when the record is a data record; otherwise QVException "The
/// message sequence contents do not represent a node value.".
void checkIsValue(const SessionRawSeqRD_t& record);

/// Decodes one data record into `event`: value type, count (taken as sent),
/// path with its NUL, and the element data with `event.length` set to its
/// size. QVException "The node path contained in the message sequence is
/// too large." for a path above 255 bytes; corrupted data for a payload
/// shorter than its fields; QVAPILengthException (after the error line "Node
/// data larger than max event size") for more than 0x400000 data bytes. A
/// failed decode may leave the event partly written.
void fillEvent(const SessionRawSeqRD_t& record, QVEvent& event);

/// Where the element data of a decoded record lies.
enum class EventData {
  /// In `event.data`.
  copied,
  /// Where it was received (a vector's decoded frame still goes into
  /// `event.data`): `event.value` points into the session's buffer, valid
  /// until the session's next read. Spares a copy of every large record.
  inPlace,
};

/// Copies the element data from `cursor` to `end` into `event` (value type
/// 67: decodes the vector frame) and points `event.value` at it, or with
/// `EventData::inPlace` only points `event.value` at it.
void setEventData(const uint8_t*& cursor, const uint8_t* end, QVEvent& event,
                  EventData placement = EventData::copied);

/// The first u16 of the record's payload: the code of an error reply.
uint16_t errorCode(const SessionRawSeqRD_t& record);

/// Reads a little-endian integer or double at `cursor` and moves past it.
template <typename T> T read(const uint8_t*& cursor, const uint8_t* end) {
  static_assert(std::is_arithmetic<T>::value, "numbers only");
  if (end - cursor < static_cast<ptrdiff_t>(sizeof(T))) {
    reportCorruptedData();
  }
  T value;
  if constexpr (std::is_floating_point<T>::value) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    const Bits bits = boost::endian::endian_load<Bits, sizeof(T), boost::endian::order::little>(cursor);
    std::memcpy(&value, &bits, sizeof(T));
  } else {
    value = boost::endian::endian_load<T, sizeof(T), boost::endian::order::little>(cursor);
  }
  cursor += sizeof(T);
  return value;
}

/// Reads a u16 length and that many bytes as a string.
std::string readString(const uint8_t*& cursor, const uint8_t* end);

} // namespace APIDeserializer
} // namespace vextro
