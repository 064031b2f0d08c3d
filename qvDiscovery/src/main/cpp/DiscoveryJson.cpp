/*
 * Turns discovery records into JSON text and received datagrams back into records, with a Boost
 * property tree in between. The writers append children to a tree that jsonText prints; the
 * readers fetch fields with defaults, so a missing or malformed field does not reject the whole
 * record. Incoming text passes through parseDiscoveryDatagram first, and the readers work on the
 * tree it returns. A property tree stores only text, so numbers and flags travel as quoted
 * strings.
 */
#include "DiscoveryJson.hpp"

#include "DiscoveryProtocol.hpp"
#include "NestingDepth.hpp"
#include "QVException.hpp"

#include <boost/property_tree/json_parser.hpp>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace vextro {

namespace {

/// Records hold lists of device and server objects: three levels.
constexpr size_t maxDatagramNesting = 16;

// Numbers are written without the global locale: no digit grouping.
template <typename Number> void addNumber(ptree& tree, const std::string& key, Number value) {
  addJsonText(tree, key, std::to_string(value));
}

void addHeader(ptree& tree, const DiscoveryHeader& header) {
  addJsonText(tree, "request", header.request);
  addNumber(tree, "version", header.version);
  addJsonText(tree, "id", header.id);
  // Zero is left out, and readDiscoveryHeader returns 0 for a missing key, so the value survives
  // the round trip.
  if (header.minDiscoveryVersion != 0) {
    addNumber(tree, "minDiscoveryVersion", header.minDiscoveryVersion);
  }
}

/// The leading decimal number of a text as strtoull reads it (blanks and a
/// sign accepted), cut to 32 bits; 0 without digits or beyond 64 bits.
uint32_t leadingNumber(const std::string& text) {
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise turn a good number into 0.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE) {
    return 0;
  }
  // The cast keeps the low 32 bits: "4294967297" becomes 1, and "-1", which strtoull wraps around,
  // becomes 4294967295.
  return static_cast<uint32_t>(value);
}

/// Raw line feeds inside JSON strings as the escape "\n"; escaped quotes do
/// not end a string.
std::string escapeLineFeedsInStrings(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // The character after a backslash is copied without being examined, so in "a\"b the second
      // quote leaves the string open and a later raw line feed is still escaped.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      } else if (c == '\n') {
        out += "\\n";
        // Skips the copy at the end of the loop, which would add the raw line feed after its
        // escape. Line feeds outside strings are plain JSON whitespace and are copied as they are.
        continue;
      }
    } else if (c == '"') {
      inString = true;
    }
    out += c;
  }
  return out;
}

} // namespace

void addJsonText(ptree& tree, const std::string& key, const std::string& text) {
  // push_back takes the key literally, where put would split it at dots. It also does not replace
  // an existing child with the same key.
  tree.push_back(ptree::value_type(key, ptree(text)));
}

void addJsonTextList(ptree& tree, const std::string& key, const std::vector<std::string>& texts) {
  ptree list;
  for (const auto& text : texts) {
    if (!text.empty()) {
      // Children with an empty key are what write_json prints as array elements.
      list.push_back(ptree::value_type("", ptree(text)));
    }
  }
  // A list without entries prints as "" and not as [], because a tree node without children is
  // just empty text. readStringList turns that back into an empty list.
  tree.push_back(ptree::value_type(key, list));
}

std::vector<std::string> readStringList(const ptree& tree, const std::string& key) {
  std::vector<std::string> texts;
  if (const auto list = tree.get_child_optional(key)) {
    for (const auto& child : *list) {
      // Only the child's own text is taken and its key is ignored, so a nested object contributes
      // an empty text.
      texts.push_back(child.second.data());
    }
  }
  return texts;
}

DiscoveryDevice readDiscoveryDevice(const ptree& tree) {
  DiscoveryDevice device;
  device.serial = tree.get<std::string>("serial", "");
  device.type = tree.get<std::string>("type", "");
  device.address = tree.get<std::string>("address", "");
  device.interfaces = readStringList(tree, "interfaces");
  device.connected = tree.get<std::string>("connected", "");
  device.connectedServerUid = tree.get<std::string>("connectedServerUid", "");
  // Boost reads "1" and "0" and falls back to "true" and "false"; other text gives the default.
  device.available = tree.get<bool>("available", false);
  device.owner = tree.get<std::string>("owner", "");
  device.status = tree.get<std::string>("status", "");
  // The conversion must use up the whole text, so "12abc" gives 0 here and not 12.
  device.statusFlags = tree.get<uint32_t>("statusFlags", 0);
  device.options = tree.get<std::string>("options", "");
  device.firmwareRev = tree.get<uint32_t>("firmwareRev", 0);
  device.minServRev = tree.get<uint32_t>("minServRev", 0);
  device.lastRefresh = tree.get<uint64_t>("lastRefresh", 0);
  return device;
}

void writeDiscoveryDevice(const DiscoveryDevice& device, ptree& tree) {
  addJsonText(tree, "serial", device.serial);
  addJsonText(tree, "type", device.type);
  addJsonText(tree, "address", device.address);
  addJsonTextList(tree, "interfaces", device.interfaces);
  addJsonText(tree, "connected", device.connected);
  addJsonText(tree, "connectedServerUid", device.connectedServerUid);
  addJsonText(tree, "available", device.available ? "1" : "0");
  addJsonText(tree, "owner", device.owner);
  addJsonText(tree, "status", device.status);
  addNumber(tree, "statusFlags", device.statusFlags);
  addJsonText(tree, "options", device.options);
  addNumber(tree, "firmwareRev", device.firmwareRev);
  addNumber(tree, "minServRev", device.minServRev);
  addNumber(tree, "lastRefresh", device.lastRefresh);
}

DiscoveryServer readDiscoveryServer(const ptree& tree) {
  DiscoveryServer server;
  server.uid = tree.get<std::string>("uid", "");
  server.type = tree.get<std::string>("type", "");
  server.addresses = readStringList(tree, "addresses");
  // A number beyond 16 bits, such as "70000", fails to convert and gives 0 instead of being cut.
  server.port = tree.get<uint16_t>("port", 0);
  server.apiVersion = tree.get<uint32_t>("apiVersion", 0);
  server.serverVersion = tree.get<std::string>("serverVersion", "");
  server.minClientRev = tree.get<uint32_t>("minClientRev", 0);
  if (const auto devices = tree.get_child_optional("devices")) {
    for (const auto& child : *devices) {
      server.devices.push_back(readDiscoveryDevice(child.second));
    }
  }
  return server;
}

void writeDiscoveryServer(const DiscoveryServer& server, ptree& tree) {
  addJsonText(tree, "uid", server.uid);
  addJsonText(tree, "type", server.type);
  addJsonTextList(tree, "addresses", server.addresses);
  addNumber(tree, "port", server.port);
  // Left out when 0, which is also what readDiscoveryServer returns for a missing key.
  if (server.apiVersion != 0) {
    addNumber(tree, "apiVersion", server.apiVersion);
  }
  addJsonText(tree, "serverVersion", server.serverVersion);
  addNumber(tree, "minClientRev", server.minClientRev);
  ptree devices;
  for (const auto& device : server.devices) {
    ptree child;
    writeDiscoveryDevice(device, child);
    devices.push_back(ptree::value_type("", child));
  }
  // The key is written even for a server without devices; it then reads back as an empty list.
  tree.push_back(ptree::value_type("devices", devices));
}

DiscoveryHeader readDiscoveryHeader(const ptree& tree) {
  DiscoveryHeader header;
  header.request = tree.get<std::string>("request", "");
  // Read as text first so that a version such as "3.2" still counts as 3; a direct numeric get
  // would reject the whole text and return its default.
  header.version = leadingNumber(tree.get<std::string>("version", "0"));
  header.id = tree.get<std::string>("id", "");
  header.minDiscoveryVersion = leadingNumber(tree.get<std::string>("minDiscoveryVersion", "0"));
  return header;
}

std::string discoveryRequestText(const DiscoveryRequest& request) {
  ptree tree;
  addHeader(tree, request.header);
  // The flag decides whether the key appears at all, so a request for devices with an empty list
  // still carries "devices" and differs from one that does not ask for them.
  if (request.flags & DISCOVERY_FLAG_DEVICES) {
    addJsonTextList(tree, "devices", request.devices);
  }
  if (request.flags & DISCOVERY_FLAG_SERVERS) {
    addJsonTextList(tree, "servers", request.servers);
  }
  return jsonText(tree, false);
}

std::string discoveryIdentifyText(const DiscoveryIdentify& identify) {
  ptree tree;
  addHeader(tree, identify.header);
  addJsonTextList(tree, "devices", identify.devices);
  return jsonText(tree, false);
}

boost::optional<ptree> parseDiscoveryDatagram(const std::string& payload) {
  const std::string text = escapeLineFeedsInStrings(payload);
  std::istringstream in(text);
  ptree tree;
  try {
    // The nesting must be checked before read_json, whose parser recurses for each level, so that
    // a deeply nested datagram cannot use up the stack.
    checkJsonNesting(text, maxDatagramNesting, "The discovery datagram");
    boost::property_tree::read_json(in, tree);
  } catch (const boost::property_tree::json_parser_error&) {
    // A syntax error and a QVException end alike in none, so the caller needs one test to ignore a
    // datagram.
    return boost::none;
  } catch (const QVException&) {
    return boost::none;
  }
  return tree;
}

std::string jsonText(const ptree& tree, bool pretty) {
  std::ostringstream out;
  boost::property_tree::write_json(out, tree, pretty);
  return out.str();
}

} // namespace vextro
