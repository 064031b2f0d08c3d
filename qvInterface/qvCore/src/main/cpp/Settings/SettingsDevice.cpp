/*
 * Reads the settings nodes, the type and the options of a device over a connection. The device is
 * given by its bare name, to which each function adds the leading slash.
 */
#include "Settings/SettingsDevice.hpp"

#include "CoreConnection/CoreConnection.hpp"
#include "CoreNode/qvNode.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <vector>

namespace vextro {

namespace {

// The settings-only flag of a get.
constexpr uint32_t settingsOnlyFlag = 8;

std::string bytesAsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

void readDeviceSettingsTree(CoreConnection& connection, CoreNodeTree& tree, const std::string& device) {
  connection.sync();
  for (const qvNode::Ptr_t& node : connection.get("/" + device, settingsOnlyFlag)) {
    // Nodes are filed under the path they report themselves, not under the path that was asked
    // for.
    tree.emplace(node->origin(), node);
  }
}

std::string readDeviceType(CoreConnection& connection, const std::string& device) {
  // The text is returned as it arrives, without the trimming that the options get.
  return bytesAsText(connection.getByte("/" + device + "/features/devtype"));
}

std::set<std::string> readDeviceOptions(CoreConnection& connection, const std::string& device) {
  std::string text = bytesAsText(connection.getByte("/" + device + "/features/options"));
  // Removes the line break at the end, which would otherwise produce an empty last line.
  boost::algorithm::trim(text);
  std::vector<std::string> lines;
  boost::algorithm::split(lines, text, boost::algorithm::is_any_of("\n"), boost::algorithm::token_compress_on);
  std::set<std::string> options;
  for (const std::string& line : lines) {
    // Splitting an empty text still yields one empty string, so a device without options needs
    // this check to get an empty set.
    if (!line.empty()) {
      options.insert(line);
    }
  }
  return options;
}

} // namespace vextro
