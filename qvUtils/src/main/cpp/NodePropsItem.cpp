#include "NodePropsItem.hpp"

#include "NodePropsPlaceholders.hpp"
#include "NodePropsRule.hpp"

namespace vextro {

NodePropsItem::NodePropsItem(const std::string& itemPath, const NodeRule& rule, NodePropsContextBase& context)
    : path(itemPath) {
  // Matched against the member so that the captures stay valid with the item.
  boost::regex_match(path, match, rule.fullPattern());
  properties = expandPlaceholders(rule.properties(), match);
  extras = context.createItemExtras(rule, path, match);
  // insert keeps an expanded property over an extra one of the same key.
  properties.insert(rule.extraProperties().begin(), rule.extraProperties().end());
}

} // namespace vextro
