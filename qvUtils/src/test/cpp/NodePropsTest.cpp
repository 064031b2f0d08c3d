/*
 * Drives the rule engine over an XML text held in memory, with TestContext supplying the document
 * and collecting the paths reported as missing. A lookup maps the path, picks a rule level by
 * level, matches the rule's full pattern for captures and expands the placeholders in the property
 * text. Capture variables live as long as the NodeProps object and carry over from one lookup to
 * the next, so the order of getProperty calls matters in several tests.
 */
#include "NodeProps.hpp"

#include "LogCapture.hpp"
#include "NodePropsTestContext.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vextro;
using vextro::testing::kDocument;
using vextro::testing::LogCapture;
using vextro::testing::TestContext;

namespace {

// Gives EXPECT_THROW a construction with no lookup after it, so a failure to load must surface
// from the constructor itself.
NodeProps makeEngine(const std::shared_ptr<TestContext>& context) {
  return NodeProps(context);
}

} // namespace

TEST(NodeProps, ExpandsCapturesAndFallsBackToTheDefaultRule) {
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);

  // The capture p1 is 5 here, so the rule text x=${p1*2} gives 10.
  EXPECT_EQ(props.getProperty("trigger/5/level", "x"), "x=10");
  EXPECT_EQ(props.getProperty("trigger/5/level", "desc"), "Level of ${p1}") << "extras are never expanded";
  EXPECT_EQ(props.getProperty("trigger/5/level", "nothing"), "");

  EXPECT_EQ(props.getProperty("nothing/here", "id"), "default") << "the last default rule wins";
  EXPECT_EQ(props.getProperty("nothing/here", "unit"), "None");
  // Mapping turns this path into lower case, so it meets the entry made above and adds no second
  // report.
  EXPECT_EQ(props.getProperty("Nothing/Here", "unit"), "None");
  EXPECT_EQ(context->missing, std::vector<std::string>{"nothing/here"}) << "reported once per mapped path";
}

TEST(NodeProps, ItemsAreCachedPerMappedPath) {
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);
  const NodePropsItem& item = props.getItem("trigger/7/level");
  // Equal addresses prove that one cached object is returned, not two with the same content.
  EXPECT_EQ(&props.getItem("TRIGGER/7/Level"), &item);
  EXPECT_EQ(item.path, "trigger/7/level");
  ASSERT_EQ(item.match.size(), 2u);
  EXPECT_EQ(item.match[1].str(), "7");

  NodePropsOptions_t options;
  ASSERT_TRUE(item.extras);
  item.extras->getOptions(options);
  EXPECT_EQ(options[0]["all"], "off");
  EXPECT_EQ(options[1]["all"], "on");

  // Later expansions change the capture variables, not the cached result.
  EXPECT_EQ(props.getProperty("trigger/9/level", "x"), "x=18");
  EXPECT_EQ(props.getProperty("trigger/7/level", "x"), "x=14");
}

TEST(NodeProps, RuleSearchFollowsTheLevels) {
  struct Case {
    const char* path;
    const char* id;
  };
  // An id is not inherited: the leaf for trigger/3/level has none, so the result is empty although
  // its parent has one. For s/x/other the first sibling matches "x" but has no fitting leaf, so
  // the search goes back and takes the second sibling's. The default rule nested under common/save
  // is not used for paths below it. The leaf under "short" names one element only and so cannot be
  // chosen at the second level.
  const std::vector<Case> cases = {
      {"", "default"},
      {"/", "root"},
      {"trigger/3", "trigger 3"},
      {"trigger/3/level", ""},
      {"trigger/3/mode", "pair"},
      {"trigger/3/Mode", "pair"},
      {"trigger/x/level", "default"},
      {"common/save", "save"},
      {"common/save/fileformat", "fileformat"},
      {"common/save/save/x", "default"},
      {"common/save/defaultNodeRule", "default"},
      {"a/b", "ab"},
      {"/a/b", "ab"},
      {"a//b", "ab"},
      {"a/b/", "default"},
      {"a/b/1/r", "r"},
      {"s/x/only", "only"},
      {"s/x/other", "second leaf"},
      {"s/x", "first sibling"},
      {"nomatch", "default"},
      {"short", ""},
      {"short/x", "default"},
  };
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);
  std::vector<std::string> expectedMissing;
  for (const auto& c : cases) {
    EXPECT_EQ(props.getProperty(c.path, "id"), c.id) << "path '" << c.path << "'";
    // Falling back to the default rule is what gets a path reported, in lookup order and in its
    // mapped form, so "common/save/defaultNodeRule" is expected in lower case.
    if (std::string(c.id) == "default") {
      expectedMissing.push_back(boost::algorithm::to_lower_copy(std::string(c.path)));
    }
  }
  EXPECT_EQ(context->missing, expectedMissing);
}

TEST(NodeProps, FullPatternDecidesTheCaptures) {
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);
  EXPECT_EQ(props.getProperty("a/b", "captured"), "[a/b]");
  // Same rule, but the full pattern does not match "/a/b" as a whole.
  EXPECT_EQ(props.getProperty("/a/b", "captured"), "[0]");
  // One rule serves both spellings, but items are cached by path, so each keeps its own captures.
  EXPECT_NE(&props.getItem("a/b"), &props.getItem("/a/b"));
  EXPECT_EQ(props.getProperty("a//b", "captured"), "[0]");
  // Chosen by its level pattern only; its full pattern a/b/0/r fails.
  EXPECT_EQ(props.getProperty("a/b/1/r", "p"), "0");
  EXPECT_EQ(props.getProperty("a/b/0/r", "p"), "a/b/0/r");
}

TEST(NodeProps, LaterPropertiesAndRulePropertiesWin) {
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);
  // The rule holds v twice, and its alias element writes "A" into the extra property unit. The
  // later v and the rule's own unit "V" come out on top.
  EXPECT_EQ(props.getProperty("dup", "v"), "late");
  EXPECT_EQ(props.getProperty("dup", "unit"), "V");
  EXPECT_EQ(props.getProperty("dup", "alias2"), "");
}

TEST(NodeProps, CaptureTextsBecomeNumbersWhereTheyReadAsOne) {
  struct Case {
    std::string path;
    std::string value;
    std::string twice;
  };
  // The column twice tells numbers from text, because multiplying text by 2 is an error. Prefixes
  // count as in C: 0x10 is 16 and the octal 012 is 10. An empty capture reads as 0.
  const std::vector<Case> cases = {
      {"num/5", "5", "10"},
      {"num/0x10", "16", "32"},
      {"num/012", "10", "20"},
      {"num/-3", "-3", "-6"},
      {"num/", "0", "0"},
      {"num/7a", "7a", "[ERROR]"},
      {"num/5 ", "5 ", "[ERROR]"},
      // Beyond 32 bits the number is kept whole rather than wrapped.
      {"num/4294967298", "4294967298", "8589934596"},
      // Beyond the C long range it stays text instead of a clamped number.
      {"num/99999999999999999999", "99999999999999999999", "[ERROR]"},
      // The number must fill the whole capture, a NUL inside it included.
      {std::string("num/5\0x", 7), std::string("5\0x", 3), "[ERROR]"},
  };
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);
  for (const auto& c : cases) {
    EXPECT_EQ(props.getProperty(c.path, "v"), c.value) << c.path;
    EXPECT_EQ(props.getProperty(c.path, "twice"), c.twice) << c.path;
  }
}

TEST(NodeProps, PlaceholderSyntaxAndEvaluationErrors) {
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);
  LogCapture cap(logging::trace);
  EXPECT_EQ(props.getProperty("trigger/4/mode", "x"), "4-mode");
  EXPECT_EQ(props.getProperty("text/t", "v"), "${}");
  // The first closing brace ends the placeholder, so the second one stays as plain text.
  EXPECT_EQ(props.getProperty("text/t", "w"), "2b}");
  EXPECT_EQ(props.getProperty("text/t", "bad"), "[ERROR]|6") << "expansion goes on after an error";
  EXPECT_EQ(cap.count("Error evaluating '1+': Unexpected end of expression found at position 2."), 1u);
  // A matrix the expression library cannot make is an evaluation error too.
  EXPECT_EQ(props.getProperty("text/t", "matrix"), "[ERROR]|2");
  EXPECT_TRUE(cap.contains("Error evaluating 'ones(-1,2)': "));
  // An unknown name becomes a variable of the parser, not an error.
  EXPECT_EQ(props.getProperty("text/t", "free"), "4/8");
}

TEST(NodeProps, GroupsThatTookNoPartAreZero) {
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);
  EXPECT_EQ(props.getProperty("groups/acd", "v"), "cd");
  // Here the optional group matches and p2 becomes "b", which the last check below relies on;
  // swapping the two groups lookups would change its result.
  EXPECT_EQ(props.getProperty("groups/abcd", "v"), "cd");
  // p2 keeps its value from the last expansion that defined it.
  EXPECT_EQ(props.getProperty("late/x", "v"), "b");
}

TEST(NodeProps, CaptureVariableIsDefinedAfterAnExpressionCreatedItsName) {
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);
  LogCapture cap(logging::trace);
  // p2 is not a capture here, so the parser creates it on its own ...
  props.getProperty("late/x", "v");
  // ... which must not keep the later capture p2 from being defined.
  EXPECT_EQ(props.getProperty("trigger/6/mode", "x"), "6-mode");
  EXPECT_FALSE(cap.contains("Error creating parameter"));
}

TEST(NodeProps, SelfReproducingPlaceholderStops) {
  auto context = std::make_shared<TestContext>(kDocument);
  NodeProps props(context);
  LogCapture cap(logging::trace);
  // The capture p1 is itself the text ${p1}, so each expansion yields the same placeholder again.
  // Results are scanned anew, and only the limit of 1000 ends the loop, leaving the text as it
  // stands.
  EXPECT_EQ(props.getProperty("loop/${p1}", "v"), "${p1}");
  EXPECT_EQ(cap.count("Placeholder expansion of '${p1}' does not end; stopped after 1000 expansions."), 1u);
}

TEST(NodeProps, BrokenDocumentsKeepWhatWasRead) {
  const std::string warning = "Can't parse node properties data - node properties will not be available.";
  {
    LogCapture cap(logging::trace);
    auto context =
        std::make_shared<TestContext>("<other><leafRule match=\"a\"><id>a</id></leafRule></other>");
    NodeProps props(context);
    // The wrong root element is noticed while the engine is built, before any lookup. With no
    // rules read there is no default either, so the id is empty and the path counts as missing.
    EXPECT_EQ(cap.count(warning), 1u);
    EXPECT_EQ(props.getProperty("a", "id"), "");
    EXPECT_EQ(context->missing, std::vector<std::string>{"a"});
  }
  {
    LogCapture cap(logging::trace);
    // The pattern "b(" has an unclosed group and stops the reading there: rule a, read before it,
    // still answers, while rule c after it is unknown.
    auto context = std::make_shared<TestContext>(
        R"xml(<nodeProps><leafRule match="a"><id>a</id></leafRule><leafRule match="b("/>)xml"
        R"xml(<leafRule match="c"><id>c</id></leafRule></nodeProps>)xml");
    NodeProps props(context);
    EXPECT_EQ(cap.count(warning), 1u);
    EXPECT_EQ(props.getProperty("a", "id"), "a");
    EXPECT_EQ(props.getProperty("c", "id"), "");
  }
  // A document that cannot be loaded is not reduced to a warning; the context's exception reaches
  // the caller.
  EXPECT_THROW(makeEngine(std::make_shared<TestContext>("unreadable")), std::runtime_error);
}
