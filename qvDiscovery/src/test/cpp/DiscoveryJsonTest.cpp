/*
 * Pins the JSON form of discovery records and messages. Reader tests pass literal texts through
 * the datagram parser and compare single fields, mostly to show which odd inputs fall back to a
 * default. Writer tests compare the serialized text itself, so key order, quoting and the closing
 * line feed are part of what is checked. Several tests write a record, parse the text and read it
 * back, which ties the two directions together.
 */
#include "DiscoveryJson.hpp"
#include "DiscoveryProtocol.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>

#include <sstream>

using namespace vextro;
using vextro::testing::LogCapture;

namespace {

// A text that does not parse is reported and then replaced by an empty tree, so the caller's field
// checks run on defaults instead of dereferencing an empty optional.
ptree parse(const std::string& text) {
  auto tree = parseDiscoveryDatagram(text);
  EXPECT_TRUE(tree) << text;
  return tree ? *tree : ptree();
}

// The result ends in a line feed, which expected texts have to include; it also serves as input to
// parse for round trips.
std::string deviceJson(const DiscoveryDevice& device) {
  ptree tree;
  writeDiscoveryDevice(device, tree);
  return jsonText(tree, false);
}

std::string serverJson(const DiscoveryServer& server) {
  ptree tree;
  writeDiscoveryServer(server, tree);
  return jsonText(tree, false);
}

} // namespace

// A property tree holds scalars as text, so "1" and 1 look the same to the reader. The whole text
// has to convert, apart from surrounding blanks: "true " is accepted, while "1x" leaves a rest and
// "2" is no boolean, so both give the default false.
TEST(DiscoveryJson, BooleanFieldsReadNumbersOrWords) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"available":"1"})", true},      {R"({"available":1})", true},
      {R"({"available":true})", true},     {R"({"available":"true "})", true},
      {R"({"available":"0"})", false},     {R"({"available":"yes"})", false},
      {R"({"available":"2"})", false},     {R"({"available":""})", false},
      {R"({"available":"1x"})", false},    {R"({"serial":"dev1"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readDiscoveryDevice(parse(c.first)).available, c.second) << c.first;
  }
}

// Values that do not fit are dropped, not wrapped or clamped: 70000 exceeds the 16-bit maximum
// 65535 and reads as 0. "0x1f" fails because the decimal number stops at the x, and an array has
// children but no text of its own.
TEST(DiscoveryJson, UnsignedFieldsReadTheWholeTextOrZero) {
  const std::vector<std::pair<std::string, uint16_t>> cases = {
      {R"({"port":8004})", 8004},   {R"({"port":"8004"})", 8004}, {R"({"port":" 8004 "})", 8004},
      {R"({"port":"70000"})", 0},   {R"({"port":"8004x"})", 0},   {R"({"port":"0x1f"})", 0},
      {R"({"port":""})", 0},        {R"({"port":["8004"]})", 0},  {R"({"uid":"a"})", 0},
      {R"({"port":"65535"})", 65535},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readDiscoveryServer(parse(c.first)).port, c.second) << c.first;
  }
  // Upper limits of the wider fields: 4294967295 is the largest 32-bit value and is kept, one more
  // gives 0, and lastRefresh holds the full 64-bit range.
  const auto device = readDiscoveryDevice(parse(
      R"({"statusFlags":"4294967295","firmwareRev":"4294967296","minServRev":12,"lastRefresh":"18446744073709551615"})"));
  EXPECT_EQ(device.statusFlags, 4294967295u);
  EXPECT_EQ(device.firmwareRev, 0u);
  EXPECT_EQ(device.minServRev, 12u);
  EXPECT_EQ(device.lastRefresh, 18446744073709551615ull);
}

TEST(DiscoveryJson, ServerDeviceListsAndStringLists) {
  EXPECT_TRUE(readDiscoveryServer(parse(R"({"uid":"a"})")).devices.empty());
  EXPECT_TRUE(readDiscoveryServer(parse(R"({"devices":""})")).devices.empty());
  // A plain string inside the array is still a child, so it yields a record; having no keys, that
  // record consists of defaults and its text is not taken as the serial.
  const auto bare = readDiscoveryServer(parse(R"({"devices":["dev2000"]})"));
  ASSERT_EQ(bare.devices.size(), 1u);
  EXPECT_EQ(bare.devices[0].serial, "");
  EXPECT_EQ(bare.devices[0].interfaces, std::vector<std::string>());

  // The reader goes by children, not by key names, so an object serves as a list as well as an
  // array does: the values under "x" and "y" come out in order.
  const auto server = readDiscoveryServer(parse(
      R"({"addresses":{"x":"10.0.0.1","y":"10.0.0.2"},"devices":[{"serial":"dev1","interfaces":["USB","1GbE"]},{"serial":"dev2","interfaces":"USB"}]})"));
  EXPECT_EQ(server.addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  ASSERT_EQ(server.devices.size(), 2u);
  EXPECT_EQ(server.devices[0].interfaces, (std::vector<std::string>{"USB", "1GbE"}));
  EXPECT_TRUE(server.devices[1].interfaces.empty()) << "a plain string is no list";
}

TEST(DiscoveryJson, FirstOfTwoEqualKeysIsRead) {
  // The parser keeps both equal keys in the tree; looking one up by name finds the first.
  EXPECT_EQ(readDiscoveryDevice(parse(R"({"serial":"dev1","serial":"dev2"})")).serial, "dev1");
}

TEST(DiscoveryJson, DeviceIsWrittenWithAllKeysAsStrings) {
  DiscoveryDevice device("dev2000", "PellasLI", "1GbE", true, "me", "ok", 5, "PID\nIA", 68000, 21000, 1234567890123);
  // The empty name is ignored, so the expected array below holds just "1GbE" and "USB".
  device.addInterface("");
  device.addInterface("USB");
  device.address = "10.0.0.7";
  device.connected = "1GbE";
  device.connectedServerUid = "uid-1";
  // In the raw string \n is the two-character JSON escape, whereas the options value above
  // contains a real line feed.
  EXPECT_EQ(deviceJson(device),
            R"({"serial":"dev2000","type":"PellasLI","address":"10.0.0.7","interfaces":["1GbE","USB"],)"
            R"("connected":"1GbE","connectedServerUid":"uid-1","available":"1","owner":"me","status":"ok",)"
            R"("statusFlags":"5","options":"PID\nIA","firmwareRev":"68000","minServRev":"21000",)"
            R"("lastRefresh":"1234567890123"})"
            "\n");
  // Records have no equality operator, so the round trip is compared through their serialized
  // text.
  const auto back = readDiscoveryDevice(parse(deviceJson(device)));
  EXPECT_EQ(deviceJson(back), deviceJson(device));

  DiscoveryDevice gaps;
  // Setting the member directly bypasses the check in addInterface, which shows that the writer
  // drops empty names itself.
  gaps.interfaces = {"1GbE", "", "USB"};
  EXPECT_NE(deviceJson(gaps).find(R"("interfaces":["1GbE","USB"])"), std::string::npos);
  gaps.interfaces.clear();
  // Including the next key in the search text proves that an empty list becomes an empty string
  // and not an empty array.
  EXPECT_NE(deviceJson(gaps).find(R"("interfaces":"","connected")"), std::string::npos);
  EXPECT_NE(deviceJson(gaps).find(R"("available":"0")"), std::string::npos);
}

TEST(DiscoveryJson, ServerIsWrittenAndReadBack) {
  DiscoveryServer server;
  server.uid = "uid-1";
  server.type = "dataserver";
  // The empty address is left out when writing, so one address is expected in the text and after
  // reading back.
  server.addresses = {"10.0.0.1", ""};
  server.port = 8004;
  server.apiVersion = 6;
  server.serverVersion = "24.01";
  server.minClientRev = 100;
  server.devices = {DiscoveryDevice("dev2000", "PellasLI", "USB", false, "", "", 0, "", 0, 0, 0)};
  const std::string text = serverJson(server);
  // Compares the server's own keys up to the device list; the nested device is checked after
  // reading back.
  EXPECT_EQ(text.substr(0, text.find(R"(,"devices")")),
            R"({"uid":"uid-1","type":"dataserver","addresses":["10.0.0.1"],"port":"8004","apiVersion":"6",)"
            R"("serverVersion":"24.01","minClientRev":"100")");
  const auto back = readDiscoveryServer(parse(text));
  EXPECT_EQ(back.addresses, std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(back.apiVersion, 6u);
  ASSERT_EQ(back.devices.size(), 1u);
  EXPECT_EQ(back.devices[0].interfaces, std::vector<std::string>{"USB"});

  // With defaults, "port" and "minClientRev" are written as "0" but "apiVersion" is absent;
  // reading supplies 0 for it again.
  DiscoveryServer bare;
  const std::string bareText = serverJson(bare);
  EXPECT_EQ(bareText,
            R"({"uid":"","type":"","addresses":"","port":"0","serverVersion":"","minClientRev":"0","devices":""})"
            "\n");
  const auto bareBack = readDiscoveryServer(parse(bareText));
  EXPECT_EQ(bareBack.apiVersion, 0u);
  EXPECT_TRUE(bareBack.addresses.empty());
  EXPECT_TRUE(bareBack.devices.empty());
}

TEST(DiscoveryJson, WriterEscapesOnlyWhatJsonNeeds) {
  DiscoveryDevice device;
  // The g ends the hex escape \x01, as it is no hex digit. The value mixes characters that get
  // escaped (quote, backslash, slash, tab, control byte) with bytes that must pass unchanged (a
  // two-byte UTF-8 letter and 0x7f).
  device.serial = "a\"b\\c/d\te\x01g\xc3\xa9\x7f";
  const std::string text = deviceJson(device);
  // The high bytes sit in an ordinary literal between two raw ones because raw strings do not
  // process \x escapes.
  EXPECT_NE(text.find(R"("serial":"a\"b\\c\/d\te\u0001g)" "\xc3\xa9\x7f" R"(")"), std::string::npos) << text;
  EXPECT_EQ(readDiscoveryDevice(parse(text)).serial, device.serial);
}

TEST(DiscoveryJson, DeviceConstructorAndInterfaces) {
  // Line feeds alone are trimmed. In "\r\nPID \n" the carriage return shields the line feed behind
  // it, and the blank before the last line feed stays.
  const std::vector<std::pair<std::string, std::string>> options = {
      {"\nPID\nIA\n", "PID\nIA"}, {"\n\n\n", ""}, {"\r\nPID \n", "\r\nPID "}, {"", ""}};
  for (const auto& c : options) {
    EXPECT_EQ(DiscoveryDevice("d", "t", "", false, "", "", 0, c.first, 0, 0, 0).options, c.second);
  }
  DiscoveryDevice device("dev1", "t", "", false, "", "", 0, "", 0, 0, 0);
  EXPECT_TRUE(device.interfaces.empty());
  device.addInterface("USB");
  // The repeated "USB" is ignored, while "usb" below is a different name and is added.
  device.addInterface("USB");
  device.addInterface("usb");
  EXPECT_EQ(device.interfaces, (std::vector<std::string>{"USB", "usb"}));
}

TEST(DiscoveryJson, ResettingTheConnectedServerIsLogged) {
  LogCapture log(logging::debug);
  DiscoveryDevice device;
  device.serial = "dev2000";
  device.setConnectedServerUid("uid-1");
  // Replacing one uid by another stays silent; the message comes with clearing and names the value
  // held last, uid-2.
  device.setConnectedServerUid("uid-2");
  EXPECT_TRUE(log.messages().empty());
  device.setConnectedServerUid("");
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"Resetting connected server UID for dev2000, was previously uid-2"});
  EXPECT_EQ(device.connectedServerUid, "");
}

TEST(DiscoveryJson, ServerKindsIgnoreLetterCase) {
  // The whole type has to match: "dataserver2" and "web server" are neither kind, and so is the
  // empty type.
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      {"dataserver", true, false}, {"DataServer", true, false}, {"DATASERVER", true, false},
      {"dataserver2", false, false}, {"", false, false},       {"webserver", false, true},
      {"WebServer", false, true},  {"web server", false, false}};
  for (const auto& c : cases) {
    DiscoveryServer server;
    server.type = std::get<0>(c);
    EXPECT_EQ(isDataServer(server), std::get<1>(c)) << server.type;
    EXPECT_EQ(isWebServer(server), std::get<2>(c)) << server.type;
  }
}

TEST(DiscoveryJson, RequestCarriesTheListsItsFlagsSelect) {
  DiscoveryRequest request;
  request.header = {DISCOVERY_REQUEST_NAME, DISCOVERY_PROTOCOL_VERSION, "host-id", 0};
  const std::string head = R"({"request":"qv-discovery-request","version":"3","id":"host-id")";
  // Without flags neither list key appears, and a minDiscoveryVersion of 0 is left out too.
  EXPECT_EQ(discoveryRequestText(request), head + "}\n");
  request.flags = DISCOVERY_FLAG_DEVICES | DISCOVERY_FLAG_SERVERS;
  EXPECT_EQ(discoveryRequestText(request), head + R"(,"devices":"","servers":""})" "\n");
  request.flags = DISCOVERY_FLAG_SERVERS;
  // A filled device list is not sent when its flag is missing, and the empty server name is
  // dropped from the array.
  request.devices = {"DEV2000"};
  request.servers = {"", "srv"};
  EXPECT_EQ(discoveryRequestText(request), head + R"(,"servers":["srv"]})" "\n");
  request.flags = DISCOVERY_FLAG_DEVICES;
  // A non-zero minimum version goes between the id and the lists.
  request.header.minDiscoveryVersion = 2;
  EXPECT_EQ(discoveryRequestText(request),
            R"({"request":"qv-discovery-request","version":"3","id":"host-id","minDiscoveryVersion":"2",)"
            R"("devices":["DEV2000"]})" "\n");
}

TEST(DiscoveryJson, IdentifyNamesOneDevice) {
  DiscoveryIdentify identify;
  identify.header = {DISCOVERY_IDENTIFY_NAME, DISCOVERY_PROTOCOL_VERSION, "host-id", 0};
  identify.devices = {"dev2000"};
  EXPECT_EQ(discoveryIdentifyText(identify),
            R"({"request":"qv-discovery-identify","version":"3","id":"host-id","devices":["dev2000"]})" "\n");
  // A single empty serial leaves nothing to list, so the key is written with an empty string.
  identify.devices = {""};
  EXPECT_EQ(discoveryIdentifyText(identify),
            R"({"request":"qv-discovery-identify","version":"3","id":"host-id","devices":""})" "\n");
}

// Unlike the record fields, versions tolerate trailing text: "3.5" gives 3 and " 4x" gives 4.
// Larger numbers are cut to 32 bits, so 4294967298 (2^32 + 2) gives 2 and -1 gives 0xFFFFFFFF, but
// a number too big for 64 bits gives 0.
TEST(DiscoveryJson, AnswerVersionIsTheLeadingNumber) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {R"("version":"3")", 3},  {R"("version":3)", 3},          {R"("version":"3.5")", 3},
      {R"("version":" 4x")", 4}, {R"("version":"")", 0},         {R"("version":"abc")", 0},
      {R"("id":"x")", 0},       {R"("version":"-1")", 0xFFFFFFFF}, {R"("version":"+2")", 2},
      {R"("version":"4294967298")", 2}, {R"("version":"99999999999999999999")", 0},
  };
  for (const auto& c : cases) {
    const auto header = readDiscoveryHeader(parse("{" + c.first + R"(,"minDiscoveryVersion":"7"})"));
    EXPECT_EQ(header.version, c.second) << c.first;
    EXPECT_EQ(header.minDiscoveryVersion, 7u);
  }
  EXPECT_EQ(readDiscoveryHeader(parse("{}")).minDiscoveryVersion, 0u);
}

TEST(DiscoveryJson, DatagramsWithRawLineFeedsInStringsParse) {
  // Line feeds between tokens remain white space while those inside strings become content, so the
  // parser has to track quotes. In the last case the value ends in an escaped backslash, and the
  // quote after it does close the string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"options\":\"PID\nIA\"}", "PID\nIA"},
      {"{\n\"options\" : \"PID\n\nIA\"\n}", "PID\n\nIA"},
      // An escaped quote does not end the string.
      {"{\"options\":\"say \\\"hi\\\"\nPID\",\n\"x\":\"\"}", "say \"hi\"\nPID"},
      {"{\"options\":\"back\\\\\",\n\"x\":\"a\nb\"}", "back\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.first).get<std::string>("options"), c.second) << c.first;
  }
  // Covers incomplete texts, content after the first value, and nesting. The last text is balanced
  // JSON but 17 levels deep, one above the limit; the long runs of opening brackets must be
  // refused without exhausting the stack.
  for (const std::string& bad : std::vector<std::string>{"{", "{\"a\":}", "{} {}", "{\"a\":\"b\"} x", std::string(5000, '{'),
                                                       std::string(65000, '['), std::string(17, '[') + std::string(17, ']')}) {
    EXPECT_FALSE(parseDiscoveryDatagram(bad)) << bad.substr(0, 20);
  }
}
