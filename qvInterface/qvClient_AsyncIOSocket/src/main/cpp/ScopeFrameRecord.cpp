/*
 * Splits the payload of a data record into its path, its frames and the version, clock and frame
 * size needed to decode them. Two layouts are told apart by the first word of the data, and for
 * the older one the version is inferred from the frame size. Path and frames point into the
 * payload, which must stay alive as long as the result is used.
 */
#include "ScopeFrameRecord.hpp"

#include "QVEvent.hpp"
#include "ScopeFrameHeader.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <cstring>

namespace vextro {

namespace {

constexpr size_t dataRecordHeaderSize = 8; // value type, count, path length
constexpr uint16_t newestVersion = 7;
constexpr double olderClock12Bit = 1.8e9;
constexpr double olderClock16Bit = 60000000.0;

} // namespace

size_t ScopeFrameRecord::headerSize() const {
  return scopeFrameHeaderSizeOf(version);
}

ScopeFrameRecord parseScopeFrameRecord(const uint8_t* payload, size_t payloadLength) {
  namespace endian = boost::endian;
  ScopeFrameRecord r;
  if (payload == nullptr || payloadLength < dataRecordHeaderSize) {
    return r;
  }
  const uint32_t announced = endian::load_little_u32(payload + 2);
  const size_t pathLength = endian::load_little_u16(payload + 6);
  if (pathLength > QVEvent::maxPathLength || payloadLength - dataRecordHeaderSize < pathLength) {
    return r;
  }
  const uint8_t* data = payload + dataRecordHeaderSize + pathLength;
  size_t length = payloadLength - dataRecordHeaderSize - pathLength;
  if (length < 2) {
    return r;
  }

  const uint16_t first = endian::load_little_u16(data);
  // A value up to 7 is a version, followed by clock and frame size. A larger value is itself the
  // frame size.
  if (first <= newestVersion) {
    if (length < 12) {
      return r;
    }
    r.version = first;
    std::memcpy(&r.clock, data + 2, sizeof r.clock);
    r.frameSize = endian::load_little_u16(data + 10);
    data += 12;
    length -= 12;
  } else {
    r.frameSize = first;
    // The order matters, since a size can pass this test and also be divisible by 4; it then
    // counts as version 1.
    if (first >= scopeFrameHeaderSize && (first - scopeFrameHeaderSize) % 64 == 0) {
      r.version = 1;
      r.clock = olderClock12Bit;
    } else if (first % 4 != 0) {
      r.version = 0;
    } else {
      r.version = 2;
      r.clock = olderClock16Bit;
    }
    data += 2;
    length -= 2;
  }

  r.valid = true;
  r.path = std::string_view(reinterpret_cast<const char*>(payload + dataRecordHeaderSize), pathLength);
  r.announcedFrames = announced;
  r.frames = data;
  // Trusts neither number alone: 10 announced frames with bytes for three and a half give 3.
  r.frameCount =
      r.frameSize == 0 ? 0 : static_cast<uint32_t>(std::min<size_t>(announced, length / r.frameSize));
  return r;
}

} // namespace vextro
