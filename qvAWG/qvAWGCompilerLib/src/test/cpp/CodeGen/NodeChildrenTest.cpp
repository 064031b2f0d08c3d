#include "CodeGen/Node.hpp"

#include <gtest/gtest.h>

using namespace vextro;

// A loop's body chain grows at its end; numbered children take the id of
// the node they follow, the first one the loop's own.
TEST(NodeChildren, AppendedNodesFormTheBodyChain) {
  const NodePtr loop = makeNode(NodeKind::Loop, 7);
  const NodePtr first = makeNode(NodeKind::SetVar, 1);
  const NodePtr second = makeNode(NodeKind::Play, 2);
  const NodePtr third = makeNode(NodeKind::Play, 3);
  loop->appendChildWithId(first);
  loop->appendChild(second);
  loop->appendChildWithId(third);
  loop->appendChild(nullptr);
  loop->appendChildWithId(nullptr);

  EXPECT_EQ(loop->body, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->next, third);
  EXPECT_EQ(third->next, nullptr);
  EXPECT_EQ(first->parent.lock(), loop);
  EXPECT_EQ(third->parent.lock(), second);
  EXPECT_EQ(first->asmId, 7);
  EXPECT_EQ(second->asmId, 2);
  EXPECT_EQ(third->asmId, 2);
}
