/*
 * Builds a tree of rules from nested elements and finds the rule for a path. Each rule takes the
 * whole pattern from its element but tests just the level at its own depth, leaving the levels
 * above to its ancestors. The full pattern is kept for matching the complete path later.
 */
#include "NodePropsRule.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

namespace vextro {

namespace {

// An end anchor followed by text: matches nothing.
const char* const kNoMatch = "$-NO-MATCH-";

bool isRuleElement(const std::string& name) {
  return name == "branchRule" || name == "leafRule";
}

} // namespace

NodeRule::NodeRule(std::shared_ptr<NodeRuleExtrasBase> extras)
    : m_levelPattern(kNoMatch), m_fullPattern(kNoMatch), m_extras(std::move(extras)) {}

NodeRule::NodeRule(const boost::property_tree::ptree& element, uint64_t depth, NodePropsContextBase& context)
    : m_depth(depth), m_levelPattern(kNoMatch), m_fullPattern(kNoMatch),
      m_extras(context.createRuleExtras()) {
  const std::string match = element.get<std::string>("<xmlattr>.match", kNoMatch);
  const std::vector<std::string> levels = splitLevels(match);
  // A pattern with fewer levels than the depth keeps the never-matching
  // patterns, which makes the whole subtree unreachable.
  if (depth < levels.size()) {
    // With "/dev/[0-9]+" at depth 1 the level pattern is "[0-9]+". The split happens before the
    // regex is built, so a "/" always separates levels, even inside a group.
    m_levelPattern = boost::regex(levels[depth]);
    m_fullPattern = boost::regex(match);
  }
  for (const auto& child : element) {
    if (isRuleElement(child.first)) {
      m_children.emplace_back(child.second, depth + 1, context);
    } else if (m_extras->isProperty(child.first)) {
      // A repeated property element overwrites the earlier one.
      m_properties[child.first] = child.second.data();
    } else {
      m_extras->readElement(child.first, child.second, m_extraProperties);
    }
  }
}

// "/a//b" gives "a" and "b": repeated slashes count as one, and the empty piece before a leading
// slash is dropped.
std::vector<std::string> NodeRule::splitLevels(const std::string& path) {
  std::vector<std::string> levels;
  boost::split(levels, path, boost::is_any_of("/"), boost::token_compress_on);
  if (!levels.empty() && levels.front().empty()) {
    levels.erase(levels.begin());
  }
  return levels;
}

// Searches depth first, and the first child that accepts wins. The rule returned sits exactly at
// the path's last level; a path that goes deeper than the matching rules gives null, not the
// nearest ancestor.
const NodeRule* NodeRule::accept(const std::vector<std::string>& levels) const {
  if (m_depth >= levels.size() || !boost::regex_match(levels[m_depth], m_levelPattern)) {
    return nullptr;
  }
  if (m_depth + 1 == levels.size()) {
    return this;
  }
  for (const auto& child : m_children) {
    if (const NodeRule* found = child.accept(levels)) {
      return found;
    }
  }
  return nullptr;
}

} // namespace vextro
