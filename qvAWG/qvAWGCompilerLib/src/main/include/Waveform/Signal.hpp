#pragma once
// The samples a waveform function builds: channels interleaved, one marker
// byte per sample and, per channel, the OR of its marker bytes. The
// waveform table copies it into a generated waveform.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vextro {

struct Signal {
  /// Room for length frames of the given channel count, nothing stored yet.
  Signal(size_t length, uint16_t channelCount) : markerBits(channelCount, 0), channels(channelCount) {
    samples.reserve(length * channelCount);
    markers.reserve(length * channelCount);
  }

  /// Appends one value; its channel's marker bits take the marker byte.
  /// Returns the frame the value belongs to. Needs at least one channel.
  size_t append(uint8_t marker, double value) {
    const size_t index = samples.size();
    samples.push_back(value);
    markers.push_back(marker);
    markerBits[index % channels] |= marker;
    return index / channels;
  }

  std::vector<double> samples;
  std::vector<uint8_t> markers;
  std::vector<uint8_t> markerBits;
  std::vector<uint16_t> extraWords16;
  std::vector<std::array<uint8_t, 3>> extraTriples;
  uint16_t channels = 0;
};

} // namespace vextro
