#pragma once
// Every number in which the two device targets differ, one record per
// target. The compiler makes it once and hands references to its parts.

#include "DeviceType.hpp"

#include <cstdint>

namespace vextro {

struct DeviceConstants {
  DeviceType deviceType;
  /// Device bitstream version the program targets.
  uint32_t bitstreamVersion;
  /// Bytes of waveform memory (two per sample).
  uint32_t waveformMemorySize;
  /// Bytes every waveform-memory allocation is rounded up to.
  uint32_t waveformGranularity;
  /// A quarter of the longest single waveform load in the cache's direct mode.
  uint32_t directLoadLimit;
  /// Sequencer registers R0 up to this count.
  uint64_t registerCount;
  /// User-register addresses below this count.
  uint64_t userRegisterCount;
  uint32_t clockPeriodPs;
  /// Cycles a wait costs.
  uint32_t waitOverheadCycles;
  /// Samples.
  uint32_t minWaveformLength;
  /// Samples a waveform length is a multiple of.
  uint32_t waveformAlignment;
  /// Samples per channel for playWaveDigTrigger.
  uint32_t minDigTriggerWaveformLength;
  /// Bits per sample in waveform memory.
  uint32_t sampleBits;
  /// Hardware counters.
  uint32_t counterCount;
  /// Program words.
  uint64_t maxInstructions;
  /// Waveforms in the waveform table.
  uint64_t maxWaveforms;
  /// Loaded and stored to the wait-cycles user address after a user-register
  /// read on Vosket; unused on Talumbo.
  double userRegReadFollowUp;
  /// Bytes of the largest program image a device of the target takes.
  uint64_t imageMemorySize;
};

/// The record of a target; any other number throws QVAWGCompilerException
/// "Instantiated compiler for unsupported device type".
DeviceConstants getDeviceConstants(DeviceType deviceType);

} // namespace vextro
