#pragma once
// A streamed scope record (data record of value type 35) seen as frames:
// the encoding version, the scope clock, the frame size and where each
// frame starts. Nothing here reads past the record's payload: the number of
// frames is the smaller of the announced count and what the bytes hold.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vextro {

struct ScopeFrameRecord {
  /// False when the payload is too short for the data-record header, its
  /// path or the frame-form header; every other field is then 0.
  bool valid = false;
  /// Node path, pointing into the payload.
  std::string_view path;
  uint16_t version = 0;
  double clock = 0.0; ///< scope clock in Hz
  uint16_t frameSize = 0;
  /// Frame count as the record announces it.
  uint32_t announcedFrames = 0;
  /// Frames that lie whole within the payload, at most the announced count.
  uint32_t frameCount = 0;
  const uint8_t* frames = nullptr;

  const uint8_t* frame(uint32_t i) const { return frames + static_cast<size_t>(i) * frameSize; }
  size_t headerSize() const;
};

/// Reads the data-record header (value type, count, path) and the frame form
/// of a type-35 payload. Current form: u16 version (0 to 7), f64 clock, u16
/// frame size. Older form: the first u16 (8 or more) is the frame size and
/// version and clock follow from it.
ScopeFrameRecord parseScopeFrameRecord(const uint8_t* payload, size_t payloadLength);

} // namespace vextro
