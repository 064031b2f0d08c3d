#pragma once
// The settings of one compilation, filled by the AWG module. The compiler
// and its parts keep a reference to it, so it outlives them.

#include "DeviceType.hpp"

#include <cstdint>
#include <string>

namespace vextro {

struct AWGCompilerConfig {
  DeviceType deviceType = DEVICE_TYPE_TALUMBO;
  /// Waveform-memory addressing of the waveform placement; set for Vosket.
  bool wideAddressing = false;
  /// AWG cores compiled for, and the 0-based one being compiled.
  uint64_t coreCount = 1;
  uint64_t coreIndex = 0;

  /// The target of a name, "talumbo" or "vosket" in any letter case; any
  /// other text throws QVAWGCompilerException with message 181 quoting it.
  static DeviceType getDeviceTypeFromString(const std::string& name);
};

} // namespace vextro
