/*
 * Looks up documentation properties of nodes by path. The constructor builds a list of rules from
 * the document that the context loads; getItem then finds the rule for a path, expands it into an
 * item and caches that, and getProperty reads single values from the item.
 */
#include "NodeProps.hpp"

#include "Logger.hpp"

namespace vextro {

NodeProps::NodeProps(std::shared_ptr<NodePropsContextBase> context)
    : m_context(std::move(context)), m_defaultRule(m_context->createRuleExtras()) {
  boost::property_tree::ptree document;
  m_context->load(document);
  // A broken document must not stop the module that owns the engine: it only
  // loses documentation, so keep what was read and carry on.
  try {
    const auto& root =
        document.get_child(boost::property_tree::ptree::path_type(m_context->rootElementName(), '.'));
    for (const auto& child : root) {
      if (child.first == "defaultNodeRule") {
        // The last default rule in the document wins, while the other rules keep document order,
        // which decides between overlapping patterns in getItem.
        m_defaultRule = NodeRule(child.second, 0, *m_context);
      } else if (child.first == "branchRule" || child.first == "leafRule") {
        m_rules.emplace_back(child.second, 0, *m_context);
      }
    }
  } catch (...) {
    QV_LOG(warning) << "Can't parse node properties data - node properties will not be available.";
  }
}

// The cache is keyed by the mapped path, so paths that map alike share an item. Fallback items are
// cached too, hence a missing entry is reported once per key. The returned reference points to an
// item owned by the cache.
const NodePropsItem& NodeProps::getItem(const std::string& path) {
  const std::string key = m_context->mapPath(path);
  const auto cached = m_items.find(key);
  if (cached != m_items.end()) {
    return *cached->second;
  }
  const std::vector<std::string> levels = NodeRule::splitLevels(key);
  const NodeRule* rule = nullptr;
  for (const auto& candidate : m_rules) {
    if ((rule = candidate.accept(levels))) {
      break;
    }
  }
  if (!rule) {
    m_context->reportMissingEntry(key);
    rule = &m_defaultRule;
  }
  const auto item = std::make_shared<NodePropsItem>(key, *rule, *m_context);
  m_items.emplace(key, item);
  return *item;
}

// An unknown key gives an empty string, the same as a property with empty text.
std::string NodeProps::getProperty(const std::string& path, const std::string& key) {
  const NodePropsItem& item = getItem(path);
  const auto found = item.properties.find(key);
  return found != item.properties.end() ? found->second : std::string();
}

} // namespace vextro
