#include "CoreServer/NodeHelp.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace vextro {

namespace {

constexpr size_t lineWidth = 80;
const char* const noNodeText = "\nNo corresponding node has been found. \n";

} // namespace

std::string wrapHelpText(std::string text, size_t indent, const std::string& key) {
  if (!key.empty()) {
    text = std::string(indent, ' ') + key + ": " + text;
    indent += key.size() + 2;
  }
  size_t column = 0;
  size_t breakAt = 0;
  size_t columnAtBreak = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') {
      ++column;
    } else if (column > lineWidth && breakAt != 0) {
      text.replace(breakAt, 1, "\n" + std::string(indent, ' '));
      column = column - columnAtBreak + 1;
      breakAt = 0;
    } else {
      columnAtBreak = column;
      breakAt = i;
      ++column;
    }
  }
  return text;
}

std::string formatNodeHelp(const std::string& json) {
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
