#pragma once
// Node-property rule engine: finds the documented properties (description,
// unit, options, ...) of a node path in an XML document of nested rules.
//
//   <nodeProps>
//     <defaultNodeRule><desc>[empty]</desc></defaultNodeRule>
//     <branchRule match="trigger">
//       <branchRule match="trigger/([0-9]+)">
//         <leafRule match="trigger/([0-9]+)/level"><x>${p1*2}</x></leafRule>
//       </branchRule>
//     </branchRule>
//   </nodeProps>
//
// A rule at nesting depth d is chosen by level d of its own "match" alone;
// the whole "match" then gives the captures p0, p1, ... that the ${expr}
// placeholders of its properties use.
// Not thread-safe: one engine per user, and no two engines expanding at once.

#include "NodePropsContext.hpp"
#include "NodePropsItem.hpp"
#include "NodePropsRule.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class NodeProps {
public:
  /// Reads the document through the context. A failure of the context's load
  /// propagates; any later failure (missing root, bad pattern) is logged at
  /// warning and the engine keeps the rules read so far.
  explicit NodeProps(std::shared_ptr<NodePropsContextBase> context);

  /// The item of the mapped path, built and cached on first request; a path
  /// no rule accepts is reported to the context and answered by the default
  /// rule. The reference lives as long as the engine.
  const NodePropsItem& getItem(const std::string& path);
  /// The item's property `key`, or "" when it has none.
  std::string getProperty(const std::string& path, const std::string& key);

private:
  std::shared_ptr<NodePropsContextBase> m_context;
  std::vector<NodeRule> m_rules;
  NodeRule m_defaultRule;
  std::map<std::string, std::shared_ptr<NodePropsItem>> m_items;
};

} // namespace vextro
