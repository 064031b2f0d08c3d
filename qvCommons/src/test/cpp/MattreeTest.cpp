/*
 * Checks a tree of named fields with indexed cells, and the parser that turns a path text into
 * (name, index) steps for it. Reaching a cell, by call operator or by descend, creates it if
 * needed and marks it nonexistent; storing a value in it or adding a field below it clears that
 * mark along the path. The tests follow cells through this life up to their replacement by
 * add_field, and compare errors by their exact text.
 */
#include "Mattree.hpp"

#include "LogCapture.hpp"
#include "QVException.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace vextro;
using vextro::testing::thrownMessage;

namespace {

// Stands in for a node: a value that can report itself empty.
struct FakeNode {
  // When set, a cell holding this node reads like a cell without a value; ReadingAnEmptyLeafFails
  // relies on it.
  bool isEmpty = false;
  bool empty() const { return isEmpty; }
};
using Value = std::shared_ptr<FakeNode>;
using Tree = mattree<Value>;

const std::string nonexistentText = "Field does not exist. Access to a non-existent branch of the tree.";
const std::string emptyText = "Empty field. Tried to read from an empty field.";

// The members stand in the order in which the rows below fill them: the text, the two switches of
// parseMattreePath, then the expected steps.
struct ParseCase {
  std::string path;
  bool numericAsIndex;
  bool dotToUnderscore;
  MattreePath steps;
};

} // namespace

TEST(Mattree, ParsesPathsIntoSteps) {
  // A number becomes the index of the name after it, so "/dev8/demods/1/sample" gives sample index
  // 1 and leaves demods at 0. A number at the end has no such name and goes to a step called
  // "value"; of two numbers in a row the last one counts. With numericAsIndex off, digits are
  // plain names and have no upper limit.
  const ParseCase cases[] = {
      {"/dev8/demods/1/sample", true, false, {{"dev8", 0}, {"demods", 0}, {"sample", 1}}},
      {"/dev8/sigouts/0/enables/3", true, false, {{"dev8", 0}, {"sigouts", 0}, {"enables", 0}, {"value", 3}}},
      {"/a/1/2/b", true, false, {{"a", 0}, {"b", 2}}},
      {"/5/a", true, false, {{"a", 5}}},
      {"/a/007/b", true, false, {{"a", 0}, {"b", 7}}},
      {"/a/65535/b", true, false, {{"a", 0}, {"b", 65535}}},
      {"/dev8/demods/1/sample", false, false, {{"dev8", 0}, {"demods", 0}, {"1", 0}, {"sample", 0}}},
      {"/a/99999999999999999999999/b", false, false, {{"a", 0}, {"99999999999999999999999", 0}, {"b", 0}}},
      {"a.b/c.d", false, true, {{"a_b", 0}, {"c_d", 0}}},
      {"a.b/c.d", false, false, {{"a.b", 0}, {"c.d", 0}}},
      {"/dev8/demods/0/sample.x", true, true, {{"dev8", 0}, {"demods", 0}, {"sample_x", 0}}},
      {"/x//y/", false, false, {{"x", 0}, {"y", 0}}},
      {"x/y", false, false, {{"x", 0}, {"y", 0}}},
      {"", true, true, {}},
      {"///", true, true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseMattreePath(c.path, c.numericAsIndex, c.dotToUnderscore), c.steps) << c.path;
  }
}

TEST(Mattree, RefusesIndicesBeyondTheLargestCell) {
  // 65535 is accepted in the test above, so 65536 is the first index refused. 18446744073709551616
  // is 2^64, one more than uint64_t can hold; it must be reported with its own digits and not wrap
  // to 0.
  const std::pair<std::string, std::string> cases[] = {
      {"/a/65536/b", "Cell index 65536 in path '/a/65536/b' is out of range (at most 65535)."},
      {"/a/18446744073709551616",
       "Cell index 18446744073709551616 in path '/a/18446744073709551616' is out of "
       "range (at most 65535)."},
      {"/a/99999999999999999999999/b", "Cell index 99999999999999999999999 in path "
                                       "'/a/99999999999999999999999/b' is out of range (at most 65535)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrownMessage([&] { parseMattreePath(c.first, true, false); }), c.second);
  }

  Tree top;
  for (uint64_t index : {mattreeMaxCellIndex + 1, std::numeric_limits<uint64_t>::max()}) {
    EXPECT_EQ(thrownMessage([&] { top("x", index); }),
              "Cell index " + std::to_string(index) + " of field 'x' is out of range (at most 65535).");
  }
  // A refused index must leave no half-made field behind.
  EXPECT_TRUE(top.children().empty());
}

TEST(Mattree, AccessCreatesCellsAndMarksOnlyTheAccessedOne) {
  Tree top;
  EXPECT_EQ(top.name(), "root");
  EXPECT_EQ(top.parent(), nullptr);

  // Index 2 on a missing field creates cells 0, 1 and 2, hence the size of 3.
  Tree& third = top("x", 2);
  ASSERT_EQ(top.children(), (std::vector<std::pair<std::string, size_t>>{{"x", 3}}));
  for (uint64_t i = 0; i < 3; ++i) {
    Tree& cell = top("x", i);
    EXPECT_EQ(cell.name(), "x");
    EXPECT_EQ(cell.parent(), &top);
  }
  EXPECT_EQ(&top("x", 2), &third);
  // Cells 0 and 1 were only created to fill up to index 2 and carry no mark, so children() answers
  // for them where it throws for the third.
  EXPECT_TRUE(top("x", 0).children().empty());
  EXPECT_TRUE(top("x", 1).children().empty());
  EXPECT_EQ(third.flags(), Tree::nonexistent);
  EXPECT_EQ(thrownMessage([&] { third.children(); }), nonexistentText);
  EXPECT_EQ(thrownMessage([&] { third.get_value(); }), nonexistentText);

  // Growing an existing field marks only the new last cell.
  Tree& fifth = top("x", 4);
  EXPECT_TRUE(fifth.isNonexistent());
  EXPECT_FALSE(top("x", 3).isNonexistent());
  EXPECT_EQ(top.children().front().second, 5u);
}

TEST(Mattree, StoringAValueConfirmsThePath) {
  Tree top;
  // An empty path leads to the cell it starts from.
  EXPECT_EQ(&top.descend({}), &top);

  auto value = std::make_shared<FakeNode>();
  Tree& leaf = top.descend({{"a", 0}, {"b", 1}});
  // Only the last cell of a descent is marked; "a" was merely passed through on the way to "b".
  Tree& a = top("a", 0);
  EXPECT_TRUE(leaf.isNonexistent());
  EXPECT_FALSE(a.isNonexistent());
  leaf.set_value(value);
  EXPECT_FALSE(leaf.isNonexistent());
  EXPECT_FALSE(a("b", 0).isNonexistent());
  EXPECT_EQ(leaf.get_value(), value);
  EXPECT_EQ(&top.descend({{"a", 0}, {"b", 1}}), &leaf);

  // A field added below a nonexistent chain confirms the whole chain.
  Tree& deep = top.descend({{"p", 0}, {"q", 0}});
  deep.add_field("r", 1);
  EXPECT_FALSE(deep.isNonexistent());
  EXPECT_FALSE(top("p", 0).isNonexistent());

  // A later value replaces and releases the earlier one.
  std::weak_ptr<FakeNode> first = value;
  // Dropping the test's own reference leaves the tree as the sole owner, so the weak pointer
  // expires only if set_value really lets go of the old node.
  value.reset();
  leaf.set_value(std::make_shared<FakeNode>());
  EXPECT_TRUE(first.expired());
}

TEST(Mattree, ReadingAnEmptyLeafFails) {
  Tree top;
  top.add_field("empty", 1);
  top.add_field("nochunks", 1);
  // This cell does hold a node, but an empty one, and must fail with the same text as a cell that
  // was never filled.
  top("nochunks", 0).set_value(std::make_shared<FakeNode>(FakeNode{true}));
  for (const char* field : {"empty", "nochunks"}) {
    EXPECT_FALSE(top(field, 0).has_value()) << field;
    EXPECT_EQ(thrownMessage([&] { top(field, 0).get_value(); }), emptyText) << field;
  }
}

TEST(Mattree, AddFieldReplacesTheOldCellsWithAWarning) {
  vextro::testing::LogCapture log;
  Tree top;
  auto value = std::make_shared<FakeNode>();
  std::weak_ptr<FakeNode> watch = value;
  // Moving the pointer in makes the tree its only owner, so watch shows whether the replaced cells
  // were destroyed. Creating fields by access logs nothing.
  top.descend({{"f", 1}, {"g", 0}}).set_value(std::move(value));
  EXPECT_EQ(log.messages().size(), 0u);

  top.add_field("f", 2);
  EXPECT_EQ(log.count("MATTree: Field f did already exist and was replaced by the new structure."), 1u);
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(top("f", 1).children().empty());
  EXPECT_FALSE(top("f", 1).isNonexistent());

  // Replacing the two cells by none is the second warning; filling the then empty field adds no
  // third, which the count of 2 below confirms.
  top.add_field("f", 0);
  EXPECT_EQ(top.children(), (std::vector<std::pair<std::string, size_t>>{{"f", 0}}));
  // An empty field takes no warning when it is filled again.
  top.add_field("f", 1);
  EXPECT_EQ(log.messages().size(), 2u);
}

TEST(Mattree, FieldsFollowNaturalOrderAndKeepLeadingZerosApart) {
  Tree top;
  // Names made of digits sort by number and before letters, so "9" precedes "10"; "7" and "07" are
  // equal as numbers yet must stay two separate fields.
  for (const char* name : {"b", "10", "07", "9", "7", "a"}) {
    top(name, 0).set_value(std::make_shared<FakeNode>());
  }
  std::vector<std::string> names;
  for (const auto& child : top.children()) {
    names.push_back(child.first);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"7", "07", "9", "10", "a", "b"}));
  EXPECT_NE(&top("7", 0), &top("07", 0));
}
