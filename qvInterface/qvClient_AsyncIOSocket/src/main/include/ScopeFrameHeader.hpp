#pragma once
// The header of one frame of a streamed scope shot. A shot arrives as data
// records of value type 35; each record carries frames, and each frame is a
// 52-byte header (76 bytes for versions 5 to 7) followed by packed samples.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vextro {

/// Sample packing selected by bits 0-1 of the encoding version.
enum class ScopeSampleEncoding : uint8_t {
  None = 0,     ///< refused
  Packed12 = 1, ///< two 12-bit samples in 3 bytes, stored as 16-bit words
  Word16 = 2,   ///< little-endian 16-bit words
  Packed24 = 3, ///< one 24-bit sample in 3 bytes, stored as 32-bit words
};

constexpr size_t scopeFrameHeaderSize = 52;
constexpr size_t scopeFrameHeaderSizeExtended = 76;

inline ScopeSampleEncoding scopeEncodingOf(uint16_t version) {
  return static_cast<ScopeSampleEncoding>(version & 0x3);
}

/// Header bytes of a frame of the given version (bit 2: extended header).
inline size_t scopeFrameHeaderSizeOf(uint16_t version) {
  return (version & 0x4) != 0 ? scopeFrameHeaderSizeExtended : scopeFrameHeaderSize;
}

/// Bytes of one stored sample word: 4 for 24-bit data, else 2.
inline size_t scopeSampleWidth(ScopeSampleEncoding encoding) {
  return encoding == ScopeSampleEncoding::Packed24 ? 4 : 2;
}

struct ScopeFrameHeader {
  /// False when the version selects no encoding or the frame is shorter than
  /// its header; the other fields are then meaningless.
  bool valid = false;
  ScopeSampleEncoding encoding = ScopeSampleEncoding::None;

  uint32_t sequence = 0;    ///< number of the shot (24 bits)
  uint8_t rate = 0;         ///< sample period as a power of two of clock ticks
  uint32_t totalFrames = 0; ///< frames of the shot (24 bits)
  /// Bits 0-1 channel enables, 2-3 trigger enable, 4-7 / 8-11 inputs of
  /// channels 1 and 2, 12-15 trigger input.
  uint16_t control = 0;
  uint32_t frameNumber = 0; ///< position of this frame in the shot (24 bits)
  uint16_t segment = 0;
  uint16_t missedTriggers = 0;
  uint64_t triggerTS = 0;
  uint32_t length = 0; ///< requested shot length in samples per channel
  float gain0 = 0.0f;  ///< full-scale value of channel 1
  float gain1 = 0.0f;
  int32_t preTrigger = 0;
  uint32_t dataSizeInDWords = 0;
  uint64_t lastTS = 0; ///< timestamp of the last sample of the shot

  // Extended header only; 0 otherwise.
  double channelOffset0 = 0.0;
  double channelOffset1 = 0.0;
  uint16_t totalSegments = 0;
  /// Bits 0-3 / 4-7 / 8-11 input extensions of channel 1, channel 2 and the
  /// trigger; bits 12 and 13 bandwidth limits of channels 1 and 2.
  uint16_t inputExtension = 0;

  /// 2 when both channel enables are set, else 1.
  uint32_t channelCount = 1;
  /// Samples of this frame over all channels as its header announces them.
  uint64_t dataSizeInSamples = 0;

  /// The frame's sample bytes (after the header, up to the frame's end).
  const uint8_t* samples = nullptr;
  size_t sampleBytes = 0;
};

/// Decodes the header of a frame of `frameSize` bytes for `version`.
ScopeFrameHeader decodeFrameHeader(const uint8_t* frame, size_t frameSize, uint16_t version);

/// "[sequence=…, totalFrames=…, …, dataSizeInSamples=…]" for diagnostic logs.
std::string frameHeaderText(const ScopeFrameHeader& header);

} // namespace vextro
