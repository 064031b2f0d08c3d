#pragma once
// The sequencer compiler's device targets.

#include <cstdint>
#include <string>

namespace vextro {

/// A plain enumeration, so that a number outside it can be passed and refused.
enum DeviceType : int32_t {
  DEVICE_TYPE_TALUMBO = 0,
  DEVICE_TYPE_VOSKET = 1,
};

/// The family name used in messages: "Pellas" for Talumbo, "Sirel" for
/// Vosket, "<unknown device>" for any other number.
std::string deviceTypeToString(DeviceType deviceType);

} // namespace vextro
