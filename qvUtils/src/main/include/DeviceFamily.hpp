#pragma once
// Device families, one bit each, so a set of families is tested with one
// mask.

#include <cstdint>
#include <string>

namespace vextro {

enum DeviceFamily_enum : uint32_t {
  DEVICE_FAMILY_NONE = 0,
  DEVICE_FAMILY_TARVO = 1,
  DEVICE_FAMILY_PELLAS = 2,
  DEVICE_FAMILY_ONDRA = 4,
  DEVICE_FAMILY_SIREL = 8,
  DEVICE_FAMILY_GRENDA = 16,
  DEVICE_FAMILY_MARLO = 32,
};

/// The family of a device-type text such as "PellasLI" (case-sensitive
/// prefix match; the exact text "DEFAULT" counts as Tarvo). An unknown text
/// is logged as an error and gives DEVICE_FAMILY_NONE.
DeviceFamily_enum deviceFamilyFromString(const std::string& deviceType);

/// The short name of a single family ("Pellas"); "" for none or several.
std::string deviceFamilyToString(uint32_t family);

} // namespace vextro
