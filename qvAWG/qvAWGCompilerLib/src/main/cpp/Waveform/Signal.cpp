#include "Waveform/Signal.hpp"

#include <utility>

namespace vextro {

Signal::Signal(size_t length, uint16_t channels) : markerBits(channels, 0), channels(channels) {
  reserve(length * channels);
}

Signal::Signal(std::vector<double> samples, uint16_t channels)
    : samples(std::move(samples)), markers(this->samples.size(), 0), markerBits(channels, 0),
      channels(channels) {}

Signal::Signal(std::vector<double> samples, std::vector<uint8_t> markers, std::vector<uint8_t> markerBits,
               uint16_t channels)
    : samples(std::move(samples)), markers(std::move(markers)), markerBits(std::move(markerBits)),
      channels(channels) {}

} // namespace vextro
