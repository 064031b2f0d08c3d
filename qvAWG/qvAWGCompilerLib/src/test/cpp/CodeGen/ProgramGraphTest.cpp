/*
 * Checks ProgramGraph, which records a program as elements joined by links and writes it as JSON.
 * A link is opened at its source element and stays pending until closeLink gives it a target. Many
 * tests advance with the fixture's step and then inspect the finished links, the open ones and the
 * elements. Delays are added afterwards between two elements and merged on the links. The JSON
 * tests run the text through Python, so they need /usr/bin/python3 and a writable temporary
 * directory.
 */
#include "CodeGen/ProgramGraph.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace vextro;

namespace {

const DeviceConstants talumboGraphConstants = getDeviceConstants(DEVICE_TYPE_TALUMBO);

// Python's own reader must accept every document the graph writes.
std::string pythonJsonSummary(const std::string& json) {
  // The name depends only on the length, so documents of equal length share a path; each call
  // writes the file anew.
  const std::string path = ::testing::TempDir() + "graph_" + std::to_string(json.size()) + ".json";
  if (FILE* file = std::fopen(path.c_str(), "w")) {
    std::fputs(json.c_str(), file);
    std::fclose(file);
  }
  // The script prints the top-level keys, then one line per element and one per link. Its "or []"
  // lets an empty string stand where a list is expected, as in the test without links.
  const std::string command =
      "/usr/bin/python3 -c \"import json,sys; d=json.loads(open(sys.argv[1]).read()); "
      "print(list(d)); [print(list(e.items())) for e in (d['elements'] or [])]; "
      "[print(list(l.items())) for l in (d['links'] or [])]\" " +
      path;
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return "popen failed";
  }
  char buffer[512];
  // fgets delivers at most 511 characters, so longer lines arrive in pieces and are joined here.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    output += buffer;
  }
  const int status = pclose(pipe);
  std::remove(path.c_str());
  // A parse error makes Python exit with a nonzero status, and the text returned then fails the
  // caller's comparison.
  return status == 0 ? output : "json.loads failed: " + output;
}

struct ProgramGraphFixture : ::testing::Test {
  ProgramGraph graph{talumboGraphConstants};
  // Ids rise in the order of construction, so this order of declaration makes c newer than b,
  // which the dropElement test relies on. The tests read the id members and assume no fixed
  // numbers.
  Element start{ELEMENT_START, "", "global", 0};
  Element a{ELEMENT_INST, "a = 1;", "global", 2};
  Element b{ELEMENT_COND, "if (a)", "global", 3};
  Element c{ELEMENT_JOIN, "", "global", 0};

  // Closes the pending link at the element, adds it and opens one from it.
  void step(const Element& element) {
    // Closing has to come first: closeLink takes the latest open link, so opening one before would
    // tie the element to itself.
    graph.closeLink(element, 0);
    openGraphLink(graph, element);
  }
};

} // namespace

TEST(ProgramGraphTime, FormatTimeOnTalumbo) {
  const ProgramGraph graph(talumboGraphConstants);
  // One cycle is about 4.444 ns, so 1000 cycles are 4.44 us. Positive times are rounded to three
  // significant digits without trailing zeros: 226 cycles are 1.004 us and print as 1 us. The
  // negative time stays in ps.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0 ps"},   {3, "13.3 ns"},     {1000, "4.44 us"},    {-1, "-4444 ps"},
      {226, "1 us"}, {2250000, "10 ms"}, {300000000, "1.33 s"}};
  for (const auto& [cycles, text] : cases) {
    EXPECT_EQ(graph.formatTime(cycles), text) << cycles;
  }
}

TEST(ProgramGraphDelay, MergeWidensAndCounts) {
  Delay delay = Delay::unset();
  // An exact delay carries its value in the first field, which is why 12 becomes the maximum once
  // 10 is merged, although both second fields are 0.
  EXPECT_TRUE(delay.merge(Delay{12, 0, DELAY_EXACT, 0}));
  EXPECT_TRUE(delay.merge(Delay{10, 0, DELAY_EXACT, 0}));
  EXPECT_EQ(delay.kind, DELAY_RANGE);
  EXPECT_EQ(delay.min, 10);
  EXPECT_EQ(delay.max, 12);
  EXPECT_TRUE(delay.merge(Delay{11, 0, DELAY_EXACT, 0}));
  // The lower bound of 20 changes the kind but leaves the maximum at 12.
  EXPECT_TRUE(delay.merge(Delay{20, 0, DELAY_AT_LEAST, 0}));
  EXPECT_EQ(delay.kind, DELAY_AT_LEAST);
  EXPECT_EQ(delay.max, 12);
  // The fifth merge still merges but refuses further ones.
  EXPECT_FALSE(delay.merge(Delay{5, 0, DELAY_EXACT, 0}));
  EXPECT_EQ(delay.min, 5);
  EXPECT_EQ(delay.count, 5);
}

TEST_F(ProgramGraphFixture, SuspendedRecordingDoesNothing) {
  openGraphLink(graph, start);
  graph.suspend();
  // Suspending nests: after two calls a single resume is not enough, as the second 0 from openLink
  // shows.
  graph.suspend();
  EXPECT_EQ(graph.openLink(a, "x", 0), 0);
  graph.addElement(a);
  graph.closeLink(a, 0);
  graph.resume();
  EXPECT_EQ(graph.openLink(a, "x", 0), 0);
  graph.resume();
  // One resume more than needed does no harm; step records as usual.
  graph.resume();
  step(b);
  // The link opened at start before the suspension is still pending, because the ignored closeLink
  // did not use it up, so step closes it at b.
  ASSERT_EQ(graph.getLinks().size(), 1u);
  EXPECT_EQ(graph.getLinks()[0].source, start.id);
  EXPECT_EQ(graph.getLinks()[0].target, b.id);
  ASSERT_EQ(graph.getElements().size(), 2u);
  // step has added b already, and adding it again has no effect.
  graph.addElement(b);
  EXPECT_EQ(graph.getElements().size(), 2u);
}

TEST_F(ProgramGraphFixture, JoinClosesLatestLinkFirstAndFlagsAreOred) {
  openGraphLink(graph, start);
  step(b);
  graph.closeLink(b, 0); // drops the plain link opened by step
  const int32_t trueLink = graph.openLink(b, "true", 0);
  const int32_t falseLink = graph.openLink(b, "false", 0x101);
  graph.closeLink(c, 0);
  graph.closeLink(c, 0);
  graph.closeLink(c, 0); // nothing left open: no effect
  const auto& links = graph.getLinks();
  // In the order of closing: start to b, the plain link closed at b, the false link and the true
  // link.
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[2].id, falseLink);
  EXPECT_EQ(links[2].flags, LINK_NEVER);
  EXPECT_EQ(links[3].id, trueLink);
  EXPECT_EQ(links[3].target, c.id);
  graph.setLinkText(trueLink, "case 3");
  EXPECT_EQ(graph.getLinks()[3].label, "case 3");
  // A link named while open keeps the name when it is closed.
  const int32_t open = graph.openLink(c, "", 0);
  graph.setLinkText(open, "default");
  graph.closeLink(a, 0);
  EXPECT_EQ(graph.getLinks().back().label, "default");
}

TEST_F(ProgramGraphFixture, DropElementReopensIncomingLinks) {
  openGraphLink(graph, start);
  step(a);
  step(b);
  graph.dropElement(c.id); // newer than the newest: nothing
  EXPECT_EQ(graph.getElements().size(), 3u);
  // Dropping b also discards the link pending from b. The link from a goes back to the open ones
  // with target 0, ready for a new target.
  graph.dropElement(b.id);
  ASSERT_EQ(graph.getElements().size(), 2u);
  EXPECT_EQ(graph.getElements().back().id, a.id);
  ASSERT_EQ(graph.getOpenLinks().size(), 1u);
  EXPECT_EQ(graph.getOpenLinks()[0].source, a.id);
  EXPECT_EQ(graph.getOpenLinks()[0].target, 0);
  step(c);
  ASSERT_EQ(graph.getLinks().size(), 2u);
  EXPECT_EQ(graph.getLinks()[1].source, a.id);
  EXPECT_EQ(graph.getLinks()[1].target, c.id);
}

TEST_F(ProgramGraphFixture, RemoveElementsBridgesByScope) {
  const Element args{ELEMENT_INST, "a", "global:if-args", 3};
  openGraphLink(graph, start);
  step(args);
  step(b);
  // The scope of args contains the given text, so args goes, and its incoming and outgoing links
  // become one from start to b.
  graph.removeElements("-args");
  ASSERT_EQ(graph.getElements().size(), 2u);
  ASSERT_EQ(graph.getLinks().size(), 1u);
  EXPECT_EQ(graph.getLinks()[0].source, start.id);
  EXPECT_EQ(graph.getLinks()[0].target, b.id);
}

TEST_F(ProgramGraphFixture, AddDelayAlongChainAndNeverLinks) {
  openGraphLink(graph, start);
  step(a);
  step(b);
  step(c);
  EXPECT_TRUE(graph.addDelay(start.id, b.id, Delay{3, 0, DELAY_EXACT, 0}));
  // The whole delay goes to the last link of the chain, and the one before it gets 0.
  EXPECT_EQ(graph.getLinks()[0].delay.min, 0);
  EXPECT_EQ(graph.getLinks()[1].delay.min, 3);
  // A direct link takes the delay whatever its flags; a chain never walks one.
  ProgramGraph flagged(talumboGraphConstants);
  openGraphLink(flagged, start);
  // The next closeLink takes this latest link, so it ends at a itself and the plain link from
  // start stays open. After that come a plain link from a to b and a never link from start to a,
  // the only finished link out of start.
  flagged.openLink(a, "", LINK_NEVER);
  flagged.closeLink(a, LINK_NEVER);
  flagged.addElement(a);
  flagged.openLink(a, "", 0);
  flagged.closeLink(b, 0);
  flagged.openLink(start, "", LINK_NEVER);
  flagged.closeLink(a, 0);
  EXPECT_TRUE(flagged.addDelay(start.id, a.id, Delay{1, 0, DELAY_EXACT, 0}));
  // The way to b leads through the never link from start to a, so no chain is found.
  EXPECT_FALSE(flagged.addDelay(start.id, b.id, Delay{1, 0, DELAY_EXACT, 0}));
  // Links are followed from source to target only, so there is no way back from c to start.
  EXPECT_FALSE(graph.addDelay(c.id, start.id, Delay{1, 0, DELAY_EXACT, 0}));
}

TEST_F(ProgramGraphFixture, FifthMergeIsRefused) {
  openGraphLink(graph, start);
  step(a);
  // The limit of Delay holds for a link as well: four merges return true, and the refusal of the
  // fifth reaches the caller.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(graph.addDelay(start.id, a.id, Delay{10 + i, 0, DELAY_EXACT, 0}));
  }
  EXPECT_FALSE(graph.addDelay(start.id, a.id, Delay{10, 0, DELAY_EXACT, 0}));
}

TEST_F(ProgramGraphFixture, JsonDocument) {
  openGraphLink(graph, start);
  step(a);
  step(b);
  graph.closeLink(c, 0);
  graph.addElement(c);
  // Merged, the two delays span 10 to 12 cycles, which read as 44.4 ns to 53.3 ns below.
  graph.addDelay(start.id, a.id, Delay{12, 0, DELAY_EXACT, 0});
  graph.addDelay(start.id, a.id, Delay{10, 0, DELAY_EXACT, 0});
  graph.addDelay(a.id, b.id, Delay{3, 5, DELAY_RANGE, 0});
  const std::string compact = graph.toJson(false);
  const std::string pretty = graph.toJson(true);
  EXPECT_EQ(compact.find(": "), std::string::npos);
  // The first line break is the last character, so the compact form is a single line.
  EXPECT_EQ(compact.find('\n'), compact.size() - 1);
  EXPECT_NE(pretty.find("\n    \"elements\": ["), std::string::npos);

  const std::string summary = pythonJsonSummary(compact);
  // All values are strings, including ids, line numbers and the never flag. The link from b to c
  // was given no delay: it is expected as -4444 ps, the text for -1 cycles, with never set to
  // true.
  const std::string expected =
      "['elements', 'links']\n"
      "[('id', '" +
      std::to_string(start.id) +
      "'), ('code', ''), ('lineNr', '0'), ('type', 'start'), ('scope', 'global')]\n"
      "[('id', '" +
      std::to_string(a.id) +
      "'), ('code', 'a = 1;'), ('lineNr', '2'), ('type', 'inst'), ('scope', 'global')]\n"
      "[('id', '" +
      std::to_string(b.id) +
      "'), ('code', 'if (a)'), ('lineNr', '3'), ('type', 'cond'), ('scope', 'global')]\n"
      "[('id', '" +
      std::to_string(c.id) +
      "'), ('code', ''), ('lineNr', '0'), ('type', 'join'), ('scope', 'global')]\n"
      "[('source', '" +
      std::to_string(start.id) + "'), ('target', '" + std::to_string(a.id) +
      "'), ('delay', '44.4 ns..53.3 ns'), ('label', ''), ('never', 'false')]\n"
      "[('source', '" +
      std::to_string(a.id) + "'), ('target', '" + std::to_string(b.id) +
      "'), ('delay', '13.3 ns..22.2 ns'), ('label', ''), ('never', 'false')]\n"
      "[('source', '" +
      std::to_string(b.id) + "'), ('target', '" + std::to_string(c.id) +
      "'), ('delay', '-4444 ps'), ('label', ''), ('never', 'true')]\n";
  EXPECT_EQ(summary, expected);
  EXPECT_EQ(pythonJsonSummary(pretty), expected);
}

TEST(ProgramGraphJson, NoLinksGiveAnEmptyString) {
  ProgramGraph graph(talumboGraphConstants);
  graph.addElement(Element{ELEMENT_START, "", "global", 0});
  const std::string json = graph.toJson(false);
  // Without links the value is an empty string and not an empty list, so a reader has to accept
  // both.
  EXPECT_NE(json.find("\"links\":\"\""), std::string::npos) << json;
  // Searching backwards from position 0 tests for a prefix; the line of the start element follows
  // it.
  EXPECT_EQ(pythonJsonSummary(json).rfind("['elements', 'links']", 0), 0u);
}
