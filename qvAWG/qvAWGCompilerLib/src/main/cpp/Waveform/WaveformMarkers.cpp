// Zero waveforms that carry markers: a constant marker, and a
// pseudo-random marker sequence from a Galois shift register.

#include "Messages/ErrorMessages.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/WaveformGeneratorException.hpp"

namespace vextro {

// The isMask flag changes only the names used in messages; both functions give zero samples with
// one marker value repeated over the length.
Signal WaveformGenerator::makeMarker(const Arguments& arguments, bool isMask) {
  const std::string function = isMask ? "mask" : "marker";
  checkArgumentCount(function, arguments, {2});
  const uint32_t length =
      getLengthArgument(arguments[0], label(1, isMask ? "length" : "samples"), 1, function);
  int32_t value = getIntArgument(arguments[1], label(2, isMask ? "mask" : "markerValue"), 2, function);
  // The unsigned comparison catches negatives too, as they become large numbers. Keeping the low
  // two bits turns 5 into 1 and -1 into 3.
  if (static_cast<uint32_t>(value) > 3) {
    warn(ErrorMessages::format(81, value, value & 3, function));
    value &= 3;
  }
  const uint8_t marker = static_cast<uint8_t>(value);
  return Signal(HugePageVector<double>(length, 0.0), HugePageVector<uint8_t>(length, marker), {marker}, 1);
}

Signal WaveformGenerator::marker(const Arguments& arguments) {
  return makeMarker(arguments, false);
}

Signal WaveformGenerator::mask(const Arguments& arguments) {
  return makeMarker(arguments, true);
}

Signal WaveformGenerator::lfsrGaloisMarker(const Arguments& arguments) {
  const std::string function = "lfsrGaloisMarker";
  checkArgumentCount(function, arguments, {4});
  const uint32_t length = getLengthArgument(arguments[0], label(1, "samples"), 1, function);
  const uint32_t markerBit = getUintArgument(arguments[1], label(2, "markerBit"), 2, function);
  // The number is itself stored as the marker value, so 1 and 2 each set a single bit, and 3,
  // which would set both, is refused.
  if (markerBit != 1 && markerBit != 2) {
    throw WaveformGeneratorException(ErrorMessages::format(82, markerBit, label(2, "markerBit")));
  }
  const uint32_t polynomial = getUintArgument(arguments[2], label(3, "polynomial"), 3, function);
  uint32_t state = getUintArgument(arguments[3], label(4, "initial"), 4, function);
  // A state of 0 would stay 0, as no 1 is shifted out to bring the polynomial in.
  if (state == 0) {
    throw WaveformGeneratorException(ErrorMessages::format(83, label(4, "initial")));
  }
  Signal result(length, 1);
  for (uint32_t i = 0; i < length; ++i) {
    // The bit shifted out decides both the feedback and the marker. Polynomial 6 and state 1 run
    // through the states 1, 6, 3, 7, 5, 4, 2 and back to 1, giving taps 1, 0, 1, 1, 1, 0, 0.
    const bool tap = state & 1u;
    state >>= 1;
    if (tap) {
      state ^= polynomial;
    }
    result.append(tap ? static_cast<uint8_t>(markerBit) : 0, 0.0);
  }
  return result;
}

} // namespace vextro
