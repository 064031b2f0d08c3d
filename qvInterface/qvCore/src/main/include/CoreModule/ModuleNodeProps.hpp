#pragma once
// The module side of the node-property rule engine: the documentation of
// every module's parameters ("ModuleNodeProps.xml", compiled into the
// library) and the readers of its "desc", "unit" and "option" elements.
// Documentation keys are the module name followed by the parameter path
// ("sweep/xmapping"); parameters every module has are under "common".

#include "NodePropsContext.hpp"
#include "NodePropsRule.hpp"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>

namespace vextro {
namespace impl {

/// The documentation's XML text.
const std::string& moduleNodePropsDocument();

/// Reads a rule's elements: "desc" gives the property "desc"; "unit" the
/// properties "unit" (its text) and "unitattr" (its attribute unit);
/// "option" an entry of the rule's options under its attribute value.
class ModuleNodeRuleExtras : public NodeRuleExtrasBase {
public:
  /// Option value, then "all" to the option's text.
  NodePropsOptions_t options;

  /// False: every element of a rule is read here.
  bool isProperty(const std::string& name) const override;
  /// An option without a decimal value throws std::invalid_argument, one
  /// beyond 32 bits std::out_of_range (both "stoi"). Other names are ignored.
  void readElement(const std::string& name, const boost::property_tree::ptree& element,
                   std::map<std::string, std::string>& extraProperties) override;
};

/// Gives the options of the rule an item was made from.
class ModuleNodePropsItemExtras : public NodePropsItemExtrasBase {
public:
  /// `rule` may be null (a rule read by other extras): no options.
  explicit ModuleNodePropsItemExtras(const ModuleNodeRuleExtras* rule) : m_rule(rule) {}
  void getOptions(NodePropsOptions_t& options) const override;

private:
  const ModuleNodeRuleExtras* m_rule;
};

class ModuleNodePropsContext : public NodePropsContextBase {
public:
  /// "nodeProps".
  std::string rootElementName() const override;
  std::shared_ptr<NodeRuleExtrasBase> createRuleExtras() override;
  std::shared_ptr<NodePropsItemExtrasBase> createItemExtras(const NodeRule& rule, const std::string& path,
                                                            const boost::smatch& match) override;
  /// The key unchanged.
  std::string mapPath(const std::string& path) const override;
  /// Logs the warning "No entry for '<key>' in ModuleNodeProps.xml".
  void reportMissingEntry(const std::string& path) override;
  /// Parses the documentation (comments dropped, text trimmed).
  void load(boost::property_tree::ptree& tree) override;
};

} // namespace impl
} // namespace vextro
