#pragma once
// One rule of a node-property document: a path pattern, split by levels,
// with its properties and its nested rules.

#include "NodePropsContext.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class NodeRule {
public:
  /// The never-matching rule: both patterns "$-NO-MATCH-", no properties.
  explicit NodeRule(std::shared_ptr<NodeRuleExtrasBase> extras);
  /// Builds the rule of a "branchRule", "leafRule" or "defaultNodeRule"
  /// element at nesting level `depth` (0 below the root) and its child rules.
  /// Throws the regex library's error for an invalid pattern and passes on
  /// whatever the context or the extras throw.
  NodeRule(const boost::property_tree::ptree& element, uint64_t depth, NodePropsContextBase& context);

  /// Splits a path at "/" (runs count as one) and drops an empty first level.
  static std::vector<std::string> splitLevels(const std::string& path);

  /// Depth-first search: the rule (this or a descendant) that takes the last
  /// of `levels`, or null. Only the level patterns take part.
  const NodeRule* accept(const std::vector<std::string>& levels) const;

  uint64_t depth() const { return m_depth; }
  const boost::regex& levelPattern() const { return m_levelPattern; }
  const boost::regex& fullPattern() const { return m_fullPattern; }
  const std::map<std::string, std::string>& properties() const { return m_properties; }
  const std::map<std::string, std::string>& extraProperties() const { return m_extraProperties; }
  const std::shared_ptr<NodeRuleExtrasBase>& extras() const { return m_extras; }
  const std::vector<NodeRule>& children() const { return m_children; }

private:
  uint64_t m_depth = 0;
  boost::regex m_levelPattern;
  boost::regex m_fullPattern;
  std::map<std::string, std::string> m_properties;
  std::map<std::string, std::string> m_extraProperties;
  std::shared_ptr<NodeRuleExtrasBase> m_extras;
  std::vector<NodeRule> m_children;
};

} // namespace vextro
