// The module documentation through the rule engine: every documented key
// finds its own rule, and the readers of the document's elements.

#include "CoreModule/ModuleNodeProps.hpp"

#include "LogCapture.hpp"
#include "NodeProps.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vextro {
namespace testing {
namespace {

namespace pt = boost::property_tree;

/// (key, description) of every leaf rule below `element`.
void collectLeaves(const pt::ptree& element, std::vector<std::pair<std::string, std::string>>& leaves) {
  // Descends through nested branchRule elements and skips everything else. The get calls throw if
  // a leaf has no match attribute or no desc, so an incomplete rule fails the test instead of
  // being passed over.
  for (const auto& child : element) {
    if (child.first == "leafRule") {
      leaves.emplace_back(child.second.get<std::string>("<xmlattr>.match"), child.second.get<std::string>("desc"));
    } else if (child.first == "branchRule") {
      collectLeaves(child.second, leaves);
    }
  }
}

TEST(ModuleNodePropsTest, EveryDocumentedKeyFindsItsOwnRule) {
  pt::ptree document;
  impl::ModuleNodePropsContext().load(document);
  std::vector<std::pair<std::string, std::string>> leaves;
  collectLeaves(document.get_child("nodeProps"), leaves);
  // Pins the number of rules, so that the loop below cannot pass on an empty or shortened list. It
  // has to change whenever a rule is added or removed.
  ASSERT_EQ(leaves.size(), 267u);

  LogCapture log;
  NodeProps props(std::make_shared<impl::ModuleNodePropsContext>());
  for (const auto& [match, description] : leaves) {
    // Turns a rule's pattern into a key it should match: a/([0-9]+)/b becomes a/12/b. If another
    // rule caught that key first, its description would differ and the comparison would fail.
    const std::string key = boost::replace_all_copy(match, "([0-9]+)", "12");
    EXPECT_EQ(props.getProperty(key, "desc"), description) << key;
  }
  // A key without a rule would have logged a warning, so silence confirms that each lookup found
  // an entry.
  EXPECT_TRUE(log.messages().empty());

  EXPECT_EQ(props.getProperty("trigger/0/type", "unitattr"), "false");
  EXPECT_EQ(props.getProperty("sweep/start", "unit"), "Hz");
  EXPECT_EQ(props.getProperty("sweep/start", "unitattr"), "true");
  NodePropsOptions_t options;
  props.getItem("trigger/3/type").extras->getOptions(options);
  EXPECT_EQ(options.size(), 9u);
  EXPECT_EQ(options.at(6).at("all"), "Hardware trigger of the device");
}

TEST(ModuleNodePropsTest, UndocumentedKeysGetTheDefaultRuleAndAWarning) {
  LogCapture log;
  NodeProps props(std::make_shared<impl::ModuleNodePropsContext>());
  EXPECT_EQ(props.getProperty("sweep/nosuch", "desc"), "[empty]");
  EXPECT_EQ(props.getProperty("sweep/nosuch", "unit"), "");
  EXPECT_EQ(props.getProperty("sweep/nosuch", "unitattr"), "false");
  EXPECT_EQ(props.getProperty("trigger/x/type", "desc"), "[empty]");
  // Three properties of sweep/nosuch were read but only one warning is expected, so the warning
  // comes once per key. The key trigger/x/type misses because x is not a number.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"No entry for 'sweep/nosuch' in ModuleNodeProps.xml",
                                                      "No entry for 'trigger/x/type' in ModuleNodeProps.xml"}));
}

// Returns the content of the first element by value, since the tree is local. The element's own
// name is lost, which is why readElement takes it as a separate argument.
pt::ptree parseElement(const std::string& xml) {
  std::istringstream in(xml);
  pt::ptree tree;
  pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
  return tree.begin()->second;
}

TEST(ModuleNodePropsTest, ElementReaders) {
  impl::ModuleNodeRuleExtras extras;
  EXPECT_FALSE(extras.isProperty("desc"));
  EXPECT_FALSE(extras.isProperty("anything"));
  std::map<std::string, std::string> properties;
  extras.readElement("desc", parseElement(R"(<desc lang="en">Some text.</desc>)"), properties);
  extras.readElement("unit", parseElement(R"(<unit lang="en" unit="true">Hz</unit>)"), properties);
  extras.readElement("other", parseElement(R"(<other>ignored</other>)"), properties);
  // The unit element fills two entries, its text under unit and its attribute under unitattr,
  // while the unknown element leaves no trace.
  EXPECT_EQ(properties, (std::map<std::string, std::string>{{"desc", "Some text."}, {"unit", "Hz"}, {"unitattr", "true"}}));
  extras.readElement("unit", parseElement(R"(<unit lang="en"/>)"), properties);
  EXPECT_EQ(properties.at("unit"), "");
  EXPECT_EQ(properties.at("unitattr"), "");

  extras.readElement("option", parseElement(R"(<option value="-1"><desc lang="en">Off</desc></option>)"), properties);
  extras.readElement("option", parseElement(R"(<option value="4"><desc lang="en">Four</desc></option>)"), properties);
  NodePropsOptions_t options;
  // Options are collected in the extras object across calls and read back through an item that
  // points to it, keyed by their number, which may be negative.
  impl::ModuleNodePropsItemExtras(&extras).getOptions(options);
  EXPECT_EQ(options, (NodePropsOptions_t{{-1, {{"all", "Off"}}}, {4, {{"all", "Four"}}}}));
  // Without rule extras the map is emptied, so the two options from the previous call must not
  // survive.
  impl::ModuleNodePropsItemExtras(nullptr).getOptions(options);
  EXPECT_TRUE(options.empty());
}

TEST(ModuleNodePropsTest, AnOptionValueMustBeA32BitNumber) {
  impl::ModuleNodeRuleExtras extras;
  std::map<std::string, std::string> properties;
  // The last value, 2147483648, is one above the largest 32-bit int and must be reported as out of
  // range; the other two contain no number at all.
  const struct {
    const char* xml;
    bool outOfRange;
  } cases[] = {
      {R"(<option><desc>no value</desc></option>)", false},
      {R"(<option value="high"><desc>text</desc></option>)", false},
      {R"(<option value="2147483648"><desc>too big</desc></option>)", true},
  };
  for (const auto& c : cases) {
    try {
      extras.readElement("option", parseElement(c.xml), properties);
      // Reached only if readElement did not throw.
      ADD_FAILURE() << c.xml;
    } catch (const std::out_of_range& e) {
      EXPECT_TRUE(c.outOfRange) << c.xml;
      // This is the text libstdc++ puts into exceptions from std::stoi, so it shows that the
      // conversion's own exception arrives unchanged.
      EXPECT_STREQ(e.what(), "stoi");
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.outOfRange) << c.xml;
      EXPECT_STREQ(e.what(), "stoi");
    }
  }
  // A rejected element must not leave a half-read option behind.
  EXPECT_TRUE(extras.options.empty());
}

} // namespace
} // namespace testing
} // namespace vextro
