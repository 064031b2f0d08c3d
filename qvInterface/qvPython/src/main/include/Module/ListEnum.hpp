#pragma once
// qvListEnum: names for the bits of the flags word of node listings. The
// listing methods read their flags as plain unsigned integers, so a value
// of the enumeration, an int and a sum of values are accepted alike.

#include <cstdint>

namespace vextro {

enum class qvListEnum : uint32_t {
  all = 0x00,
  none = 0x00,
  recursive = 0x01,
  absolute = 0x02,
  leavesonly = 0x04,
  leafsonly = 0x04,
  settingsonly = 0x08,
  streamingonly = 0x10,
  subscribedonly = 0x20,
  basechannel = 0x40,
  getonly = 0x80,
  excludestreaming = 0x100000,
  excludevectors = 0x1000000,
};

/// Registers the Python type qvListEnum in the current scope and exports its
/// thirteen names into it; where two names share a value, the value maps
/// back to the later one (0 to none, 4 to leafsonly).
void registerListEnum();

} // namespace vextro
