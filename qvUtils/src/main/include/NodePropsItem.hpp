#pragma once
// The documented properties of one mapped path, with the placeholders of its
// rule expanded for that path.

#include "NodePropsContext.hpp"

#include <boost/regex.hpp>

#include <map>
#include <memory>
#include <string>

namespace vextro {

class NodeRule;

class NodePropsItem {
public:
  /// Matches the rule's full pattern against `path`, expands the rule's
  /// properties with the captures and adds the rule's extra properties.
  NodePropsItem(const std::string& path, const NodeRule& rule, NodePropsContextBase& context);
  // `match` points into `path`: a copy would dangle.
  NodePropsItem(const NodePropsItem&) = delete;
  NodePropsItem& operator=(const NodePropsItem&) = delete;

  std::string path;
  boost::smatch match;
  std::map<std::string, std::string> properties;
  std::shared_ptr<NodePropsItemExtrasBase> extras;
};

} // namespace vextro
