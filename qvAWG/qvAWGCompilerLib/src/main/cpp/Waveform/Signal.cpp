/*
 * Builds signals either empty with reserved room, or around sample and marker buffers handed over
 * by value.
 */
#include "Waveform/Signal.hpp"

#include "SampleStorage.hpp"

#include <utility>

namespace vextro {

// The length counts frames, so the room is length times channels; no values exist yet.
Signal::Signal(size_t length, uint16_t channels) : markerBits(channels, 0), channels(channels) {
  reserve(length * channels);
}

// The member is read through this->, because the parameter of the same name has been moved from.
Signal::Signal(HugePageVector<double> samples, uint16_t channels)
    : samples(std::move(samples)), markers(reservedSamples<HugePageVector<uint8_t>>(this->samples.size())),
      markerBits(channels, 0), channels(channels) {
  markers.resize(this->samples.size(), 0);
}

Signal::Signal(HugePageVector<double> samples, HugePageVector<uint8_t> markers, std::vector<uint8_t> markerBits,
               uint16_t channels)
    : samples(std::move(samples)), markers(std::move(markers)), markerBits(std::move(markerBits)),
      channels(channels) {}

} // namespace vextro
