#pragma once
// One waveform of the compiler's waveform table: its samples with their
// marker bits, and where it lies in the device's waveform memory.

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

struct DeviceConstants;

struct Waveform {
  std::string name;
  /// The program plays, prefetches or tables it; only used waveforms are written.
  bool used = false;
  /// Byte address in the waveform memory.
  uint32_t address = 0;
  /// Held in place by the waveform-memory placement.
  bool locked = false;
  /// A single-channel waveform played on the second output of its group.
  bool onSecondChannel = false;
  const DeviceConstants* deviceConstants = nullptr;
  /// Channels interleaved: channel c of sample i at i * channels + c.
  std::vector<double> samples;
  /// Marker bits (0 to 3), one per entry of samples.
  std::vector<uint8_t> markers;
  /// Per channel, the OR of that channel's marker bits.
  std::vector<uint8_t> markerMasks;
  uint16_t channels = 0;
  /// The samples as device words, filled when the waveform goes into a
  /// program image.
  std::vector<uint16_t> deviceWords;
};

} // namespace vextro
