/*
 * Supplies the hooks through which node properties are read from an XML text and kept per rule.
 * While the document is parsed, readElement collects description, unit and option texts. An item
 * created later points back to its rule's extras, from which getOptions copies the options.
 */
#include "CoreModule/ModuleNodeProps.hpp"

#include "Logger.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace vextro {
namespace impl {

bool ModuleNodeRuleExtras::isProperty(const std::string&) const { return false; }

void ModuleNodeRuleExtras::readElement(const std::string& name, const boost::property_tree::ptree& element,
                                       std::map<std::string, std::string>& extraProperties) {
  if (name == "desc") {
    extraProperties["desc"] = element.data();
  } else if (name == "unit") {
    extraProperties["unit"] = element.data();
    extraProperties["unitattr"] = element.get<std::string>("<xmlattr>.unit", "");
  } else if (name == "option") {
    // A missing "value" attribute gives an empty string, on which std::stoi throws.
    const int value = std::stoi(element.get<std::string>("<xmlattr>.value", ""));
    // The attribute holder comes first, so the text of the option's "desc" stays.
    for (const auto& child : element) {
      options[value]["all"] = child.second.data();
    }
  }
}

void ModuleNodePropsItemExtras::getOptions(NodePropsOptions_t& options) const {
  if (m_rule) {
    options = m_rule->options;
  } else {
    options.clear();
  }
}

std::string ModuleNodePropsContext::rootElementName() const { return "nodeProps"; }

std::shared_ptr<NodeRuleExtrasBase> ModuleNodePropsContext::createRuleExtras() {
  return std::make_shared<ModuleNodeRuleExtras>();
}

std::shared_ptr<NodePropsItemExtrasBase> ModuleNodePropsContext::createItemExtras(const NodeRule& rule,
                                                                                  const std::string&,
                                                                                  const boost::smatch&) {
  // The cast gives null for a rule without extras of this type, and getOptions then returns an
  // empty set. The pointer carries no ownership, so the rule's extras have to outlive the item.
  return std::make_shared<ModuleNodePropsItemExtras>(dynamic_cast<const ModuleNodeRuleExtras*>(rule.extras().get()));
}

std::string ModuleNodePropsContext::mapPath(const std::string& path) const { return path; }

void ModuleNodePropsContext::reportMissingEntry(const std::string& path) {
  QV_LOG(warning) << "No entry for '" << path << "' in ModuleNodeProps.xml";
}

void ModuleNodePropsContext::load(boost::property_tree::ptree& tree) {
  std::istringstream text(moduleNodePropsDocument());
  // Comments must be dropped: the parser would add them as child nodes, and the option loop in
  // readElement takes the data of the last child as the option's text.
  boost::property_tree::read_xml(text, tree,
                                 boost::property_tree::xml_parser::no_comments |
                                     boost::property_tree::xml_parser::trim_whitespace);
}

} // namespace impl
} // namespace vextro
