// Typed device addresses: an IPv4 address with port, a serial with optional
// family prefix, domain part and port, or a host name with optional port,
// tried strictly in this order.

#include "CoreDiscovery/CoreDefaultDeviceConnectivity.hpp"

#include "DeviceFamily.hpp"
#include "ErrorCodes.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

namespace vextro {

namespace {

[[noreturn]] void refuse(const char* message) {
  QV_THROW(QVAPIException(message, ApiStatusCode::DeviceNotFound));
}

uint32_t familyByPrefix(const std::string& prefix) {
  static const std::pair<const char*, DeviceFamily_enum> prefixes[] = {
      {"ondra-", DEVICE_FAMILY_ONDRA},   {"sirel-", DEVICE_FAMILY_SIREL}, {"tarvo-", DEVICE_FAMILY_TARVO},
      {"grenda-", DEVICE_FAMILY_GRENDA}, {"marlo-", DEVICE_FAMILY_MARLO}};
  for (const auto& entry : prefixes) {
    if (boost::iequals(prefix, entry.first)) {
      return entry.second;
    }
  }
  // The pattern in parseDeviceAddress lets through just one prefix missing from the table,
  // "pellas-", so it ends up here.
  return DEVICE_FAMILY_PELLAS;
}

/// DEVICE_FAMILY_NONE from 12000 on: no range is known there.
uint32_t familyBySerial(uint32_t serial) {
  // Each test relies on the ones before it, so the limits must stay in ascending order: 2500 fails
  // the first, passes the second and gives PELLAS.
  if (serial < 2000) {
    return DEVICE_FAMILY_TARVO;
  }
  if (serial < 3000) {
    return DEVICE_FAMILY_PELLAS;
  }
  if (serial < 8000) {
    return DEVICE_FAMILY_ONDRA;
  }
  if (serial < 10000) {
    return DEVICE_FAMILY_SIREL;
  }
  if (serial < 12000) {
    return DEVICE_FAMILY_GRENDA;
  }
  return DEVICE_FAMILY_NONE;
}

} // namespace

DeviceRequestInfo CoreDefaultDeviceConnectivity::parseDeviceAddress(const std::string& address) {
  static const boost::regex ipv4(R"(^((?:[0-9]{1,3}\.){3}[0-9]{1,3})(?::([0-9]+))?$)", boost::regex::perl);
  // Groups: 1 the family prefix, 2 "dev", 3 the digits, 4 the domain part with its leading dot, 5
  // the port.
  static const boost::regex serial(
      R"(^(tarvo-|pellas-|ondra-|sirel-|grenda-|marlo-)?(dev)([0-9]+)(\.[^:]*)?(?::([0-9]+))?$)",
      boost::regex::perl | boost::regex::icase);
  static const boost::regex host(R"(^([^:]+)(?::([0-9]+))?$)", boost::regex::perl | boost::regex::icase);

  DeviceRequestInfo info;
  boost::smatch match;
  if (boost::regex_match(address, match, ipv4)) {
    if (!match[2].matched) {
      refuse("Plain IP should be provided with explicit port number.");
    }
    info.flags = DeviceRequestInfo::ADDRESS | DeviceRequestInfo::PORT;
    info.address = match[1];
    // A port above 65535 does not fit and makes lexical_cast throw boost::bad_lexical_cast rather
    // than the exception refuse raises.
    info.port = boost::lexical_cast<uint16_t>(match[2].str());
    return info;
  }
  // Must come before the host pattern, which would match serials too. "ondra-dev4100.lab:8010"
  // gives serial 4100, family ONDRA, address "ondra-dev4100.lab" and port 8010.
  if (boost::regex_match(address, match, serial)) {
    info.flags = DeviceRequestInfo::FAMILY | DeviceRequestInfo::SERIAL;
    info.serial = boost::lexical_cast<uint32_t>(match[3].str());
    if (match[1].matched) {
      // A typed prefix outranks the serial ranges, so "sirel-dev4100" is SIREL although 4100 lies
      // in the ONDRA range.
      info.deviceFamily = familyByPrefix(match[1]);
    } else {
      info.deviceFamily = familyBySerial(info.serial);
      if (info.deviceFamily == DEVICE_FAMILY_NONE) {
        // With the flag cleared, the functions that derive defaults treat the family as unknown.
        info.flags &= ~DeviceRequestInfo::FAMILY;
      }
    }
    if (match[4].matched) {
      if (!match[1].matched) {
        // "dev4100.lab" is refused here, while "dev4100" and "dev4100:8010" are fine.
        refuse("Use prefixed device name (e.g. 'ondra-devNNN') in hostname context.");
      }
      info.flags |= DeviceRequestInfo::ADDRESS;
      // The host name is put together again without the port, which is kept in its own field.
      info.address = match[1].str() + match[2].str() + match[3].str() + match[4].str();
    }
    if (match[5].matched) {
      info.flags |= DeviceRequestInfo::PORT;
      info.port = boost::lexical_cast<uint16_t>(match[5].str());
    }
    return info;
  }
  // Also takes names that only begin like a serial, such as "dev12x".
  if (boost::regex_match(address, match, host)) {
    info.flags = DeviceRequestInfo::ADDRESS;
    info.address = match[1];
    if (match[2].matched) {
      QV_LOG(debug) << "Port is specified. Will force port.";
      info.flags |= DeviceRequestInfo::PORT;
      info.port = boost::lexical_cast<uint16_t>(match[2].str());
    }
    return info;
  }
  // Reached by an empty string, or by a colon without a port number after it, as in "myhost:".
  refuse("No valid device serial string.");
}

} // namespace vextro
