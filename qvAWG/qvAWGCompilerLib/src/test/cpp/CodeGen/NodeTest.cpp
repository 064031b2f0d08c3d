/*
 * Pins how a play configuration packs into one 32-bit word and how nodes keep their links
 * consistent while they are inserted, removed and relinked. A node holds its successor, loop body
 * and alternatives, while parent is a weak link to the node before it or, for the head of a body
 * or alternative, to the enclosing node. Small trees from chainOf, loopOf and branchOf are changed
 * through one operation and then checked in both directions.
 */
#include "CodeGen/Node.hpp"
#include "NodeTreeTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::branchOf;
using vextro::testing::chainOf;
using vextro::testing::loopOf;

namespace {

NodePtr nodeAt(int32_t id) { return makeNode(NodeKind::SetVar, id); }

} // namespace

TEST(PlayConfig, WordPlacesEveryField) {
  struct Case {
    std::string name;
    std::function<void(PlayConfig&)> set;
    int32_t rateOverride;
    bool extraBit;
    uint32_t word;
  };
  // The cases pin this layout: channel mask in bits 0-1, rate 2-5, inverse channel mask 6-19,
  // secondary mask 21, extra bit 22, no wave 23, markers 24-27, trigger index 28-29,
  // precompensation 30-31. Wider values are cut to their field, as rate 0x1f gives 0xf. No wave
  // also flips the channel bits: 2 becomes 1. An override of -1 means none, while 0 is a real rate
  // and replaces 5.
  const std::vector<Case> cases = {
      {"nothing", [](PlayConfig&) {}, -1, false, 0},
      {"unset channel mask", [](PlayConfig& c) { c.channelMask = -1; }, -1, false, 0x3},
      {"channel mask", [](PlayConfig& c) { c.channelMask = 6; }, -1, false, 0x2},
      {"no wave", [](PlayConfig& c) { c.channelMask = 2, c.noWave = true; }, -1, false, 0x800001},
      {"rate", [](PlayConfig& c) { c.rate = 5; }, -1, false, 5 << 2},
      {"rate masked", [](PlayConfig& c) { c.rate = 0x1f; }, -1, false, 0xf << 2},
      {"rate override", [](PlayConfig& c) { c.rate = 5; }, 3, false, 3 << 2},
      {"rate override 0", [](PlayConfig& c) { c.rate = 5; }, 0, false, 0},
      {"inverse channel mask", [](PlayConfig& c) { c.inverseChannelMask = 0x7fff; }, -1, false, 0x3fffu << 6},
      {"secondary mask", [](PlayConfig& c) { c.channelMask = 2, c.secondaryMask = true; }, -1, false, 0x200002},
      {"extra bit", [](PlayConfig&) {}, -1, true, 1u << 22},
      {"marker bits", [](PlayConfig& c) { c.markerBits = 0x1f; }, -1, false, 0xfu << 24},
      {"trigger index", [](PlayConfig& c) { c.triggerIndex = 2; }, -1, false, 2u << 28},
      {"trigger index masked", [](PlayConfig& c) { c.triggerIndex = 7; }, -1, false, 3u << 28},
      {"precompensation flags", [](PlayConfig& c) { c.precompFlags = 3; }, -1, false, 3u << 30},
      {"precompensation masked", [](PlayConfig& c) { c.precompFlags = 5; }, -1, false, 1u << 30},
      {"now", [](PlayConfig& c) { c.now = true; }, -1, false, 0},
  };
  for (const auto& c : cases) {
    PlayConfig config;
    // The default of -1 would set both channel bits in each word, so the cases start from 0.
    config.channelMask = 0;
    c.set(config);
    EXPECT_EQ(config.word(c.rateOverride, c.extraBit), c.word) << c.name;
  }
}

TEST(PlayConfig, DiffersInEverySettingButNow) {
  struct Case {
    std::string name;
    std::function<void(PlayConfig&)> set;
    bool differs;
  };
  const std::vector<Case> cases = {
      {"channel mask", [](PlayConfig& c) { c.channelMask = 1; }, true},
      {"rate", [](PlayConfig& c) { c.rate = 1; }, true},
      {"inverse channel mask", [](PlayConfig& c) { c.inverseChannelMask = 1; }, true},
      {"secondary mask", [](PlayConfig& c) { c.secondaryMask = true; }, true},
      {"marker bits", [](PlayConfig& c) { c.markerBits = 1; }, true},
      {"trigger index", [](PlayConfig& c) { c.triggerIndex = 1; }, true},
      {"precompensation flags", [](PlayConfig& c) { c.precompFlags = 1; }, true},
      {"no wave", [](PlayConfig& c) { c.noWave = true; }, true},
      {"now", [](PlayConfig& c) { c.now = true; }, false},
  };
  // Both directions are asked, because the comparison has to be symmetric. A case needs a value
  // other than the field's default to mean anything.
  for (const auto& c : cases) {
    PlayConfig changed;
    c.set(changed);
    EXPECT_EQ(changed.differs(PlayConfig{}), c.differs) << c.name;
    EXPECT_EQ(PlayConfig{}.differs(changed), c.differs) << c.name;
  }
}

TEST(NodeOperations, InsertBeforeTakesThePlaceUnderTheParent) {
  const NodePtr inserted = nodeAt(99);

  const NodePtr head = chainOf({nodeAt(1), nodeAt(2)});
  const NodePtr loop = loopOf(10, head);
  head->insertBefore(inserted);
  EXPECT_EQ(loop->body, inserted);
  EXPECT_EQ(inserted->parent.lock(), loop);
  EXPECT_EQ(inserted->next, head);
  EXPECT_EQ(head->parent.lock(), inserted);

  const NodePtr first = nodeAt(1);
  const NodePtr second = nodeAt(2);
  const NodePtr branch = branchOf(10, {first, second});
  const NodePtr other = nodeAt(98);
  // second heads an alternative, so its slot in branches changes while the order of the
  // alternatives stays.
  second->insertBefore(other);
  EXPECT_EQ(branch->branches, (std::vector<NodePtr>{first, other}));
  EXPECT_EQ(other->next, second);
  EXPECT_EQ(other->parent.lock(), branch);

  const NodePtr a = nodeAt(1);
  const NodePtr b = nodeAt(2);
  chainOf({a, b});
  const NodePtr middle = nodeAt(97);
  b->insertBefore(middle);
  EXPECT_EQ(a->next, middle);
  EXPECT_EQ(middle->next, b);
  EXPECT_EQ(middle->parent.lock(), a);
  EXPECT_EQ(b->parent.lock(), middle);

  // A node on the stack has no shared owner, so obtaining a shared pointer to it throws;
  // insertBefore needs nodes held by a NodePtr.
  Node unshared(NodeKind::Play, 1);
  EXPECT_THROW(unshared.insertBefore(nodeAt(2)), std::bad_weak_ptr);
}

TEST(NodeOperations, UnlinkJoinsTheNeighbours) {
  const NodePtr first = nodeAt(1);
  NodePtr alone = nodeAt(2);
  const NodePtr branch = branchOf(10, {first, alone});
  // unlink takes the pointer by reference and clears it, which is why such variables are not
  // const. An alternative without a successor loses its slot instead of leaving a null one.
  unlink(alone);
  EXPECT_FALSE(alone);
  EXPECT_EQ(branch->branches, std::vector<NodePtr>{first});

  const NodePtr a = nodeAt(1);
  NodePtr b = nodeAt(2);
  const NodePtr c = nodeAt(3);
  chainOf({a, b, c});
  // Keeps the removed node alive, so that its cleared next can be read after b is null.
  const NodePtr kept = b;
  unlink(b);
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->parent.lock(), a);
  EXPECT_FALSE(kept->next);

  NodePtr head = nodeAt(1);
  const NodePtr rest = nodeAt(2);
  chainOf({head, rest});
  const NodePtr loop = loopOf(10, head);
  unlink(head);
  EXPECT_EQ(loop->body, rest);
  EXPECT_EQ(rest->parent.lock(), loop);

  const NodePtr before = nodeAt(1);
  // A removed loop gives up its body, and the body chain is taken apart too: node 6 no longer
  // leads to 7.
  NodePtr inner = loopOf(5, chainOf({nodeAt(6), nodeAt(7)}));
  const NodePtr innerKept = inner;
  const NodePtr bodyHead = inner->body;
  const NodePtr after = branchOf(8, {nodeAt(9), chainOf({nodeAt(11), nodeAt(12)})});
  chainOf({before, inner, after});
  unlink(inner);
  EXPECT_EQ(before->next, after);
  EXPECT_EQ(after->parent.lock(), before);
  EXPECT_FALSE(innerKept->body);
  EXPECT_FALSE(bodyHead->next);

  NodePtr branchNode = after;
  unlink(branchNode);
  EXPECT_FALSE(before->next);
  EXPECT_TRUE(after->branches.empty());

  NodePtr none;
  unlink(none);
  EXPECT_FALSE(none);
}

TEST(NodeOperations, LinkParentsAndLastInChain) {
  const NodePtr root = makeNode(NodeKind::Load, 0);
  const NodePtr play = nodeAt(1);
  const NodePtr inBranch = nodeAt(2);
  const NodePtr inLoop = nodeAt(3);
  const NodePtr branch = makeNode(NodeKind::Branch, 4);
  const NodePtr loop = makeNode(NodeKind::Loop, 5);
  // The links are set by hand, downwards only, and linkParents fills in the parents. It has to
  // skip the null alternative, and loop gets branch as its parent because it follows it in the
  // chain rather than sitting inside it.
  root->next = branch;
  branch->branches = {inBranch, nullptr};
  branch->next = loop;
  loop->body = inLoop;
  inLoop->next = play;
  linkParents(root);
  EXPECT_FALSE(root->parent.lock());
  EXPECT_EQ(branch->parent.lock(), root);
  EXPECT_EQ(inBranch->parent.lock(), branch);
  EXPECT_EQ(loop->parent.lock(), branch);
  EXPECT_EQ(inLoop->parent.lock(), loop);
  EXPECT_EQ(play->parent.lock(), inLoop);

  // Follows next alone: from root over branch to loop, without going down into the alternatives or
  // the body.
  EXPECT_EQ(lastInChain(root), loop);
  EXPECT_EQ(lastInChain(inLoop), play);
  EXPECT_EQ(lastInChain(nullptr), nullptr);
}

TEST(NodeOperations, MakeNodeTakesTheDefaults) {
  const NodePtr node = makeNode(NodeKind::Play, 7);
  EXPECT_EQ(node->kind, NodeKind::Play);
  EXPECT_EQ(node->asmId, 7);
  EXPECT_EQ(node->segments, 1u);
  // -1 marks the mask as unset, since 0 is a usable value; in the word it puts both channel bits
  // to 1.
  EXPECT_EQ(node->playConfig.channelMask, -1);
  EXPECT_EQ(node->addressRegister, -1);
  EXPECT_EQ(node->cacheRegister, -1);
  EXPECT_EQ(node->valueRegister, -1);
  EXPECT_EQ(node->tableIndex, -1);
  EXPECT_EQ(node->playMode, 3);
  EXPECT_EQ(node->level, 1);
  EXPECT_EQ(node->currentRate, -1);
  EXPECT_EQ(node->length, 0);
  EXPECT_FALSE(node->position);
}
