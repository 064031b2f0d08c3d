/*
 * Provides the objects that the rule engine calls back into. TestContext parses the XML text into
 * a property tree, maps paths to lower case, records missing ones and creates the extras for rules
 * and items. Rule extras gather special elements from the document, and item extras later hand the
 * gathered options to whoever asks the item for them. The patterns in kDocument are lower case to
 * suit the mapped paths, and its rules are small cases for search order, captures and placeholder
 * expansion.
 */
#pragma once
// A rule-engine context over an in-memory document, and the document the
// rule-engine tests read.

#include "NodeProps.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vextro {
namespace testing {

// "desc" and "option" are extra elements, everything else a plain property;
// "alias" fills the extra property "unit" to show that rule properties win.
class TestRuleExtras : public NodeRuleExtrasBase {
public:
  // The names refused here are the ones readElement handles. Keep the two in step: readElement
  // ignores other names, so a name refused only here would be lost.
  bool isProperty(const std::string& name) const override {
    return name != "desc" && name != "option" && name != "alias";
  }
  void readElement(const std::string& name, const boost::property_tree::ptree& element,
                   std::map<std::string, std::string>& extraProperties) override {
    if (name == "desc") {
      // Text stored as an extra property is not expanded, so ${p1} in a desc element reaches the
      // caller unchanged.
      extraProperties["desc"] = element.data();
    } else if (name == "alias") {
      // The alias is stored under another name on purpose of the clash: when the rule has its own
      // unit, that value hides this one.
      extraProperties["unit"] = element.data();
    } else if (name == "option") {
      // The value attribute is the outer key, so the option with value 0 and text "off" becomes
      // options[0]["all"] = "off". A missing or non-numeric attribute makes get throw.
      options[element.get<int>("<xmlattr>.value")]["all"] = element.data();
    }
  }
  NodePropsOptions_t options;
};

class TestItemExtras : public NodePropsItemExtrasBase {
public:
  // The cast is unchecked. It holds because TestContext creates no other kind of rule extras, so a
  // rule from a different context must not be passed in.
  explicit TestItemExtras(const NodeRule& rule)
      : m_rule(std::static_pointer_cast<TestRuleExtras>(rule.extras())) {}
  // Assigns the whole container, so whatever the caller had in it before is replaced, not merged.
  void getOptions(NodePropsOptions_t& options) const override { options = m_rule->options; }

private:
  // Shared with the rule, which keeps the options alive for as long as the item extras exist.
  std::shared_ptr<TestRuleExtras> m_rule;
};

class TestContext : public NodePropsContextBase {
public:
  explicit TestContext(std::string document) : m_document(std::move(document)) {}
  std::string rootElementName() const override { return "nodeProps"; }
  std::shared_ptr<NodeRuleExtrasBase> createRuleExtras() override {
    return std::make_shared<TestRuleExtras>();
  }
  // Path and match are ignored; the test extras depend on the rule alone.
  std::shared_ptr<NodePropsItemExtrasBase> createItemExtras(const NodeRule& rule, const std::string&,
                                                            const boost::smatch&) override {
    return std::make_shared<TestItemExtras>(rule);
  }
  // Since paths are mapped before the lookup, "TRIGGER/7/Level" and "trigger/7/level" lead to the
  // same cached item.
  std::string mapPath(const std::string& path) const override {
    return boost::algorithm::to_lower_copy(path);
  }
  // Appends without looking for duplicates, so a path reported twice by the engine would show up
  // twice in the tests.
  void reportMissingEntry(const std::string& path) override { missing.push_back(path); }
  void load(boost::property_tree::ptree& tree) override {
    // This exact text stands for a source that cannot be read and throws before any parsing,
    // unlike a document that is readable but has wrong content.
    if (m_document == "unreadable") {
      throw std::runtime_error("cannot read");
    }
    std::istringstream in(m_document);
    // Trimming removes the indentation between elements, which would otherwise end up in the
    // element texts. Malformed XML makes read_xml throw.
    boost::property_tree::read_xml(in, tree,
                                   boost::property_tree::xml_parser::no_comments |
                                       boost::property_tree::xml_parser::trim_whitespace);
  }

  // Public so that tests can compare the reported paths, in the order they arrived, after the
  // lookups.
  std::vector<std::string> missing;

private:
  std::string m_document;
};

// Each rule names one more level than its parent: a rule at depth d is
// chosen by element d of its own "match".
inline const char* const kDocument = R"xml(
<nodeProps version="1">
  <defaultNodeRule><id>first default</id></defaultNodeRule>
  <defaultNodeRule><id>default</id><unit>None</unit></defaultNodeRule>
  <ignored><id>not a rule</id></ignored>
  <leafRule match="/"><id>root</id></leafRule>
  <branchRule match="trigger">
    <branchRule match="trigger/([0-9]+)">
      <id>trigger ${p1}</id>
      <leafRule match="trigger/([0-9]+)/level">
        <x>x=${p1*2}</x>
        <desc>Level of ${p1}</desc>
        <option value="0">off</option>
        <option value="1">on</option>
      </leafRule>
      <leafRule match="trigger/([0-9]+)/([a-z]+)"><id>pair</id><x>${p1}-${p2}</x></leafRule>
    </branchRule>
  </branchRule>
  <branchRule match="common">
    <branchRule match="common/save">
      <id>save</id>
      <leafRule match="common/save/fileformat"><id>fileformat</id></leafRule>
      <defaultNodeRule><id>nested default</id></defaultNodeRule>
    </branchRule>
  </branchRule>
  <branchRule match="a">
    <branchRule match="a/b">
      <id>ab</id><captured>[${p0}]</captured>
      <branchRule match="a/b/([0-9]+)">
        <id>ab digit</id>
        <leafRule match="a/b/0/r"><id>r</id><p>${p0}</p></leafRule>
      </branchRule>
    </branchRule>
  </branchRule>
  <branchRule match="s">
    <branchRule match="s/([a-z]+)">
      <id>first sibling</id>
      <leafRule match="s/([a-z]+)/only"><id>only</id></leafRule>
    </branchRule>
    <branchRule match="s/(.*)">
      <id>second sibling</id>
      <leafRule match="s/(.*)/(.*)"><id>second leaf</id></leafRule>
    </branchRule>
  </branchRule>
  <branchRule><id>no match</id><leafRule match="nomatch"><id>unreachable</id></leafRule></branchRule>
  <branchRule match="short"><leafRule match="short"><id>too short</id></leafRule></branchRule>
  <leafRule match="dup"><id>dup</id><v>early</v><v>late</v><unit>V</unit><alias>A</alias><alias2/></leafRule>
  <branchRule match="num"><leafRule match="num/(.*)"><v>${p1}</v><twice>${p1*2}</twice></leafRule></branchRule>
  <branchRule match="text">
    <leafRule match="text/(.*)"><v>${}</v><w>${1+1}b}</w><bad>${1+}|${2*3}</bad><free>${q=4}/${q*2}</free><matrix>${ones(-1,2)}|${1+1}</matrix></leafRule>
  </branchRule>
  <branchRule match="groups"><leafRule match="groups/(a)(b)?(c)(d)"><v>${p3}${p4}</v></leafRule></branchRule>
  <branchRule match="late"><leafRule match="late/(.*)"><v>${p2}</v></leafRule></branchRule>
  <branchRule match="loop"><leafRule match="loop/(.*)"><v>${p1}</v></leafRule></branchRule>
</nodeProps>)xml";

} // namespace testing
} // namespace vextro
