/*
 * Converts between device type text and family values through one shared table. Reading compares
 * prefixes with case, so "Tarvo4" gives the Tarvo family, while writing returns the bare table
 * name; a suffix is therefore lost on a round trip.
 */
#include "DeviceFamily.hpp"

#include "Logger.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace vextro {

namespace {
struct FamilyName {
  DeviceFamily_enum family;
  const char* name;
};

// Order matters: the first matching prefix decides.
constexpr FamilyName familyNames[] = {
    {DEVICE_FAMILY_PELLAS, "Pellas"}, {DEVICE_FAMILY_ONDRA, "Ondra"},   {DEVICE_FAMILY_TARVO, "Tarvo"},
    {DEVICE_FAMILY_SIREL, "Sirel"},   {DEVICE_FAMILY_GRENDA, "Grenda"}, {DEVICE_FAMILY_MARLO, "Marlo"},
};
} // namespace

DeviceFamily_enum deviceFamilyFromString(const std::string& deviceType) {
  for (const auto& entry : familyNames) {
    if (boost::starts_with(deviceType, entry.name)) {
      return entry.family;
    }
  }
  // Where no particular instrument is known; behaves like a Tarvo.
  if (deviceType == "DEFAULT") {
    return DEVICE_FAMILY_TARVO;
  }
  QV_LOG(error) << "Unknown device type '" << deviceType << "'.";
  return DEVICE_FAMILY_NONE;
}

// A value absent from the table gives an empty string, with nothing logged.
std::string deviceFamilyToString(uint32_t family) {
  for (const auto& entry : familyNames) {
    if (family == entry.family) {
      return entry.name;
    }
  }
  return "";
}

} // namespace vextro
