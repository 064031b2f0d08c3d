#pragma once
// Sample values (full scale 1.0) as the 16-bit words of the device's
// waveform memory, whose low bits can carry marker bits. Values beyond full
// scale clip to it, halves round away from zero, and a NaN sample gives a
// sample field of 0. Inline: the image writer converts every sample.

#include <cstdint>

namespace vextro {

namespace detail {

/// The sample scaled to +-fullScale and rounded, halves away from zero.
inline int deviceSampleField(double sample, int fullScale) {
  double clipped = sample > 1.0 ? 1.0 : sample;
  clipped = clipped < -1.0 ? -1.0 : clipped;
  clipped = clipped == clipped ? clipped : 0.0;
  const double scaled = clipped * fullScale;
  // Truncation and an exact remainder, not std::round: the conversion
  // instruction is much faster than the library call, and scaled + 0.5
  // would round 0.49999999999999994 up.
  const int truncated = static_cast<int>(scaled);
  const double remainder = scaled - truncated;
  return truncated + (remainder >= 0.5) - (remainder <= -0.5);
}

} // namespace detail

/// Sample in bits 15..2 (8191 is full scale), marker bits 0 and 1 below.
inline uint16_t toDeviceSample14(unsigned markerBits, double sample) {
  return static_cast<uint16_t>(static_cast<unsigned>(detail::deviceSampleField(sample, 8191) * 4) |
                               (markerBits & 3u));
}

/// Sample in bits 15..1 (16383 is full scale), marker bit 0 below.
inline uint16_t toDeviceSample15(unsigned markerBits, double sample) {
  return static_cast<uint16_t>(static_cast<unsigned>(detail::deviceSampleField(sample, 16383) * 2) |
                               (markerBits & 1u));
}

/// The whole word is the sample (32767 is full scale).
inline uint16_t toDeviceSample16(double sample) {
  return static_cast<uint16_t>(detail::deviceSampleField(sample, 32767));
}

/// A 14-bit word back to a sample; the divisor is that of the full 16-bit
/// word, so +1.0 comes back as 32764 / 32767.
inline double fromDeviceSample14(uint32_t word) {
  return static_cast<int16_t>(static_cast<uint16_t>(word & 0xfffcu)) / 32767.0;
}

/// The marker bits of a 14-bit or 18-bit word.
inline unsigned markerBits14(uint32_t word) { return word & 3u; }

/// An 18-bit word (sample in bits 17..2) back to a sample; higher bits are ignored.
inline double fromDeviceSample18(uint32_t word) {
  return static_cast<int16_t>(static_cast<uint16_t>(word >> 2)) / 32767.0;
}

} // namespace vextro
