#pragma once
// The result of a waveform function: the samples of one or more channels,
// interleaved, with one marker byte per sample and, per channel, the OR of
// that channel's marker bytes. The waveform table copies it into a
// generated Waveform.

#include "HugePageAllocator.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vextro {

struct Signal {
  /// Room for length x channels samples, none stored; one zero marker byte
  /// per channel.
  Signal(size_t length, uint16_t channels);
  /// Zero markers.
  Signal(HugePageVector<double> samples, uint16_t channels);
  Signal(HugePageVector<double> samples, HugePageVector<uint8_t> markers, std::vector<uint8_t> markerBits,
         uint16_t channels);

  /// Appends one sample and ORs its marker into its channel's marker bits;
  /// returns the sample's frame index. A signal of no channels keeps no
  /// marker bits.
  size_t append(uint8_t marker, double value) {
    const size_t i = samples.size();
    samples.push_back(value);
    markers.push_back(marker);
    if (channels <= 1) {
      if (channels == 1) {
        markerBits[0] |= marker;
      }
      return i;
    }
    markerBits[i % channels] |= marker;
    return i / channels;
  }

  /// Room for that many samples over all channels.
  void reserve(size_t values) {
    samples.reserve(values);
    markers.reserve(values);
  }

  /// Samples per channel (every sample when there is at most one channel).
  size_t frameCount() const { return channels <= 1 ? samples.size() : samples.size() / channels; }

  /// Channel c of frame k at k * channels + c.
  HugePageVector<double> samples;
  HugePageVector<uint8_t> markers;
  std::vector<uint8_t> markerBits;
  uint16_t channels;
  /// Carried into the waveform unchanged; no waveform function fills them.
  std::vector<uint16_t> extraWords16;
  std::vector<std::array<uint8_t, 3>> extraTriples;
};

} // namespace vextro
