#pragma once
// The settings of one compilation, filled by the AWG module. The compiler
// and its parts keep a reference to it, so it outlives them.

#include "DeviceType.hpp"

#include <cstdint>
#include <string>

namespace vextro {

struct AWGCompilerConfig {
  DeviceType deviceType = DEVICE_TYPE_TALUMBO;
  /// Sample words of the image's waveform sections: 0 Talumbo, 1 Vosket.
  int32_t waveFormat = 0;
  /// Entry and ".text" address, also the base of waveform addresses.
  uint32_t baseAddress = 0xd0000000;
  /// Channels of the play built-ins in their ordinary mode and in mode 2.
  uint16_t channelCount = 2;
  uint16_t channelCountMode2 = 4;
  /// Waveform-memory addressing of the waveform placement; set for Vosket.
  bool wideAddressing = false;
  /// AWG cores compiled for, and the 0-based one being compiled; node writes
  /// are recorded only for that core.
  uint64_t coreCount = 1;
  uint64_t coreIndex = 0;
  uint64_t optimizationFlags = 0xff;
  /// Printouts to standard output: 1 instruction list, 2 syntax tree, 4 node
  /// tree, 8 symbol scopes, 0x10 timing graph, 0x20 machine-code listing.
  uint64_t debugFlags = 0;
  uint64_t maxUnrollIterations = 131072;
  /// Instructions carry their source line as comment.
  bool annotateSource = false;
  bool timingAnalysis = false;
  bool compressSections = false;
  /// Size limit of the waveform cache in bytes; 0 disables it.
  uint64_t cacheSize = 0;
  std::string cacheDirectory;

  /// The target of a name, "talumbo" or "vosket" in any letter case; any
  /// other text throws QVAWGCompilerException with message 181 quoting it.
  static DeviceType getDeviceTypeFromString(const std::string& name);
};

} // namespace vextro
