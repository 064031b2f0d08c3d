/*
 * Maps a device type to its message name; numbers outside the enumeration reach the last return.
 */
#include "DeviceType.hpp"

namespace vextro {

std::string deviceTypeToString(DeviceType deviceType) {
  switch (deviceType) {
  case DEVICE_TYPE_TALUMBO:
    return "Pellas";
  case DEVICE_TYPE_VOSKET:
    return "Sirel";
  }
  return "<unknown device>";
}

} // namespace vextro
