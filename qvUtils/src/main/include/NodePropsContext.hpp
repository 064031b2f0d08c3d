#pragma once
// The hooks through which the node-property rule engine reaches the document
// and its user: the engine itself knows nothing of the concrete document
// (root name, where it lives, what extra elements mean, how paths map).

#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <map>
#include <memory>
#include <string>

namespace vextro {

class NodeRule;

/// Option table of an item: option value, then key to text.
using NodePropsOptions_t = std::map<int, std::map<std::string, std::string>>;

/// Per-rule reader of the elements that are no plain properties.
class NodeRuleExtrasBase {
public:
  virtual ~NodeRuleExtrasBase() = default;
  /// True when the child element `name` is a plain property (its text is kept
  /// and may hold ${expr} placeholders); false hands it to readElement.
  virtual bool isProperty(const std::string& name) const = 0;
  /// Reads an extra element; may fill the rule's extra properties, which are
  /// never expanded.
  virtual void readElement(const std::string& name, const boost::property_tree::ptree& element,
                           std::map<std::string, std::string>& extraProperties) = 0;
};

/// Per-item data made by the context; gives the item's option table.
class NodePropsItemExtrasBase {
public:
  virtual ~NodePropsItemExtrasBase() = default;
  /// Replaces `options` with the item's option table.
  virtual void getOptions(NodePropsOptions_t& options) const = 0;
};

class NodePropsContextBase {
public:
  virtual ~NodePropsContextBase() = default;
  /// Name of the document's root element.
  virtual std::string rootElementName() const = 0;
  virtual std::shared_ptr<NodeRuleExtrasBase> createRuleExtras() = 0;
  /// `match` holds the rule's full-pattern captures against `path`.
  virtual std::shared_ptr<NodePropsItemExtrasBase>
  createItemExtras(const NodeRule& rule, const std::string& path, const boost::smatch& match) = 0;
  /// Turns a caller's path into the key used for matching and caching.
  virtual std::string mapPath(const std::string& path) const = 0;
  /// Called once per mapped path that no rule accepts.
  virtual void reportMissingEntry(const std::string& path) = 0;
  /// Fills the empty tree with the document; may throw, which fails the
  /// engine's construction.
  virtual void load(boost::property_tree::ptree& tree) = 0;
};

} // namespace vextro
