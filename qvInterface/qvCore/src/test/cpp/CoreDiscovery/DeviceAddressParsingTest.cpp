/*
 * Pins down how a typed device address is split into family, serial, host and port, without any
 * network access. Each accepted text is compared with the full parse result, including the flags
 * that tell which parts were present. Rejected texts fall into two groups: those of a wrong form
 * raise an API exception with a message for the user, while numbers too large for their type fail
 * in the conversion. A last test covers the one log message that parsing a host with a port
 * produces.
 */
#include "CoreDiscovery/CoreDefaultDeviceConnectivity.hpp"

#include "DeviceFamily.hpp"
#include "ErrorCodes.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

using namespace vextro;
using vextro::testing::LogCapture;
using Info = DeviceRequestInfo;

namespace {

Info parse(const std::string& address) {
  return CoreDefaultDeviceConnectivity::parseDeviceAddress(address);
}

} // namespace

// The flags matter as much as the values, because a zero alone is ambiguous: "dev2345" and
// "dev2345:0" both give port 0, and just the second sets PORT.
TEST(DeviceAddressParsing, AcceptedForms) {
  struct Case {
    std::string text;
    uint64_t flags;
    uint32_t family;
    uint32_t serial;
    std::string address;
    uint16_t port;
  };
  const uint64_t FS = Info::FAMILY | Info::SERIAL;
  // Without a prefix the serial picks the family: below 2000 Tarvo, to 2999 Pellas, to 7999 Ondra,
  // to 9999 Sirel, to 11999 Grenda, and from 12000 none, which leaves FAMILY unset. A prefix
  // overrides the number, so "pellas-dev9000" is Pellas. A prefixed name becomes an address once a
  // dot follows the serial; text that does not fit the device pattern as a whole, such as
  // "dev12x", is taken as a host.
  const std::vector<Case> cases = {
      {"dev2345", FS, DEVICE_FAMILY_PELLAS, 2345, "", 0},
      {"DEV2345", FS, DEVICE_FAMILY_PELLAS, 2345, "", 0},
      {"Dev2345", FS, DEVICE_FAMILY_PELLAS, 2345, "", 0},
      {"dev0", FS, DEVICE_FAMILY_TARVO, 0, "", 0},
      {"dev1999", FS, DEVICE_FAMILY_TARVO, 1999, "", 0},
      {"dev2000", FS, DEVICE_FAMILY_PELLAS, 2000, "", 0},
      {"dev2999", FS, DEVICE_FAMILY_PELLAS, 2999, "", 0},
      {"dev3000", FS, DEVICE_FAMILY_ONDRA, 3000, "", 0},
      {"dev7999", FS, DEVICE_FAMILY_ONDRA, 7999, "", 0},
      {"dev8000", FS, DEVICE_FAMILY_SIREL, 8000, "", 0},
      {"dev9999", FS, DEVICE_FAMILY_SIREL, 9999, "", 0},
      {"dev10000", FS, DEVICE_FAMILY_GRENDA, 10000, "", 0},
      {"dev11999", FS, DEVICE_FAMILY_GRENDA, 11999, "", 0},
      {"dev12000", Info::SERIAL, DEVICE_FAMILY_NONE, 12000, "", 0},
      {"dev4294967295", Info::SERIAL, DEVICE_FAMILY_NONE, 4294967295u, "", 0},
      {"dev0042", FS, DEVICE_FAMILY_TARVO, 42, "", 0},
      {"ondra-dev3000", FS, DEVICE_FAMILY_ONDRA, 3000, "", 0},
      {"ONDRA-DEV3000", FS, DEVICE_FAMILY_ONDRA, 3000, "", 0},
      {"pellas-dev9000", FS, DEVICE_FAMILY_PELLAS, 9000, "", 0},
      {"Pellas-DEV2000", FS, DEVICE_FAMILY_PELLAS, 2000, "", 0},
      {"tarvo-dev5000", FS, DEVICE_FAMILY_TARVO, 5000, "", 0},
      {"sirel-dev100", FS, DEVICE_FAMILY_SIREL, 100, "", 0},
      {"grenda-dev100", FS, DEVICE_FAMILY_GRENDA, 100, "", 0},
      {"marlo-dev20000", FS, DEVICE_FAMILY_MARLO, 20000, "", 0},
      {"Ondra-Dev3000.Local:8004", FS | Info::ADDRESS | Info::PORT, DEVICE_FAMILY_ONDRA, 3000, "Ondra-Dev3000.Local",
       8004},
      {"ondra-dev3000.", FS | Info::ADDRESS, DEVICE_FAMILY_ONDRA, 3000, "ondra-dev3000.", 0},
      {"dev2345:8010", FS | Info::PORT, DEVICE_FAMILY_PELLAS, 2345, "", 8010},
      {"dev2345:0", FS | Info::PORT, DEVICE_FAMILY_PELLAS, 2345, "", 0},
      {"192.168.1.10:8004", Info::ADDRESS | Info::PORT, DEVICE_FAMILY_NONE, 0, "192.168.1.10", 8004},
      {"999.999.999.999:1", Info::ADDRESS | Info::PORT, DEVICE_FAMILY_NONE, 0, "999.999.999.999", 1},
      {"myhost:65535", Info::ADDRESS | Info::PORT, DEVICE_FAMILY_NONE, 0, "myhost", 65535},
      {"MyHost", Info::ADDRESS, DEVICE_FAMILY_NONE, 0, "MyHost", 0},
      {" myhost", Info::ADDRESS, DEVICE_FAMILY_NONE, 0, " myhost", 0},
      {"dev", Info::ADDRESS, DEVICE_FAMILY_NONE, 0, "dev", 0},
      {"dev12x", Info::ADDRESS, DEVICE_FAMILY_NONE, 0, "dev12x", 0},
      {"mydev2000", Info::ADDRESS, DEVICE_FAMILY_NONE, 0, "mydev2000", 0},
      {"192.168.1", Info::ADDRESS, DEVICE_FAMILY_NONE, 0, "192.168.1", 0},
      {"host.example.org:8004", Info::ADDRESS | Info::PORT, DEVICE_FAMILY_NONE, 0, "host.example.org", 8004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Info info = parse(c.text);
    EXPECT_EQ(info.flags, c.flags);
    EXPECT_EQ(info.deviceFamily, c.family);
    EXPECT_EQ(info.serial, c.serial);
    EXPECT_EQ(info.address, c.address);
    EXPECT_EQ(info.port, c.port);
  }
}

// Three messages cover the refusals, all with the same status code.
TEST(DeviceAddressParsing, RefusedForms) {
  const std::string plainIp = "Plain IP should be provided with explicit port number.";
  const std::string prefix = "Use prefixed device name (e.g. 'ondra-devNNN') in hostname context.";
  const std::string invalid = "No valid device serial string.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"192.168.1.10", plainIp},  {"999.1.1.1", plainIp},     {"dev3000.local", prefix},
      {"DEV3000.local:8004", prefix}, {"", invalid},          {"fe80::1", invalid},
      {"a:b:c", invalid},         {"myhost:", invalid},       {"myhost:abc", invalid},
      {"dev2345:80a", invalid},   {"::1", invalid},           {"192.168.1.10:", invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    try {
      parse(c.first);
      // Without this line a text that is wrongly accepted would pass unnoticed, since the checks
      // sit in the handler.
      ADD_FAILURE() << "accepted";
    } catch (const QVAPIException& e) {
      EXPECT_EQ(std::string(e.what()), c.second);
      EXPECT_EQ(e.getStatusCode(), ApiStatusCode::DeviceNotFound);
    }
  }
}

// These texts have a valid form, so they get as far as the conversion and raise its exception
// instead of the API one. The limits are those of the types: port 65535 and serial 4294967295 are
// accepted, one more is not.
TEST(DeviceAddressParsing, NumbersBeyondTheirWidthFailTheConversion) {
  for (const std::string text : {"dev2345:70000", "myhost:65536", "10.0.0.1:99999", "dev4294967296"}) {
    EXPECT_THROW(parse(text), boost::bad_lexical_cast) << text;
  }
}

// A port after a serial or an IP address is parsed without a message; after a host name it is
// logged.
TEST(DeviceAddressParsing, OnlyAHostPortIsLogged) {
  LogCapture log(logging::debug);
  parse("dev2345:8010");
  parse("10.0.0.1:8004");
  parse("myhost");
  EXPECT_TRUE(log.messages().empty());
  parse("myhost:8004");
  // Comparing the whole list also shows that the message appears once.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Port is specified. Will force port."});
}
