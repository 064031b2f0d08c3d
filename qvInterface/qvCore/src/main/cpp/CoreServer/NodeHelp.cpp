#include "CoreServer/NodeHelp.hpp"

#include "NestingDepth.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <sstream>

namespace vextro {

namespace {

constexpr size_t lineWidth = 80;
const char* const noNodeText = "\nNo corresponding node has been found. \n";

} // namespace

std::string wrapHelpText(std::string text, size_t indent, const std::string& key) {
  std::string out;
  if (!key.empty()) {
    out.assign(indent, ' ');
    text = key + ": " + text;
    indent += key.size() + 2;
  }
  // A long key would leave no room on its continuation lines.
  const size_t continuation = std::min(indent, lineWidth / 2);
  out.reserve(out.size() + text.size());
  // The column of the next character, and the last blank of the line with
  // its column; a blank in front of everything is no place to break.
  size_t column = out.size();
  size_t breakAt = std::string::npos;
  size_t columnAtBreak = 0;
  for (const char c : text) {
    if (c == ' ') {
      if (column > lineWidth && breakAt != std::string::npos) {
        out[breakAt] = '\n';
        out.insert(breakAt + 1, continuation, ' ');
        column = continuation + column - columnAtBreak - 1;
      }
      if (!out.empty()) {
        columnAtBreak = column;
        breakAt = out.size();
      }
    }
    out += c;
    ++column;
  }
  return out;
}

std::string formatNodeHelp(const std::string& json) {
  // The reply holds nodes, their members and their options: three levels.
  checkJsonNesting(json, maxDocumentNesting, "The node help reply");
  boost::property_tree::ptree tree;
  std::istringstream input(json);
  boost::property_tree::read_json(input, tree);
  std::string out;
  for (const auto& node : tree) {
    const boost::property_tree::ptree& entry = node.second;
    out += "\n" + node.first + "\n";
    out += wrapHelpText(entry.get<std::string>("Description"), 0, "") + "\n";
    out += "Properties: " + entry.get<std::string>("Properties") + "\n";
    out += "Type: " + entry.get<std::string>("Type") + "\n";
    out += "Unit: " + entry.get<std::string>("Unit") + "\n";
    if (const auto options = entry.get_child_optional("Options")) {
      out += "Options:\n";
      for (const auto& option : *options) {
        out += wrapHelpText(option.second.data(), 2, option.first) + "\n";
      }
    }
  }
  return out.empty() ? noNodeText : out;
}

} // namespace vextro
