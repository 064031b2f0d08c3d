/*
 * Checks NodeTree, the graph of loads, plays, loops and branches that the compiler reorders and
 * prints, together with the byte counts derived from its waveforms. The fixture builds waveforms
 * and single nodes, and helpers from the test support header join them into chains, loops and
 * branches. The tests then call the static size functions, or construct a tree and attach a
 * program or hand it loose nodes, and read the resulting links, fields or listing. Nodes point
 * forward through next, body and branches, and back through a parent that has to be locked, so
 * moved nodes are checked in both directions.
 */
#include "CodeGen/NodeTree.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "DeviceConstants.hpp"
#include "NodeTreeTestSupport.hpp"
#include "QVException.hpp"
#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::branchOf;
using vextro::testing::chainOf;
using vextro::testing::goldenListing;
using vextro::testing::loopOf;

namespace {

// GoogleTest builds a fresh fixture for each test, so a test may change config without affecting
// the next one. The change has to come before the NodeTree is constructed, because the tree sets
// up its cache at construction.
class NodeTreeTest : public ::testing::Test {
protected:
  std::shared_ptr<Waveform> wave(const std::string& name, uint16_t channels, size_t values,
                                 const DeviceConstants& constants) {
    auto w = std::make_shared<Waveform>();
    w->name = name;
    w->channels = channels;
    // The value count covers all channels together: 100 values in 2 channels are 50 per channel.
    w->samples.assign(values, 0.0);
    // Only the address is stored, so the constants must outlive the waveform; the tests pass
    // members of the fixture.
    w->deviceConstants = &constants;
    return w;
  }

  NodePtr node(int32_t kind, int32_t asmId, const std::shared_ptr<Waveform>& w = nullptr) {
    NodePtr n = makeNode(kind, asmId);
    n->wave = w;
    return n;
  }

  std::string listing(const NodeTree& tree) {
    std::ostringstream out;
    // Without a start node the listing covers the tree's own program, so attachLoad must have run
    // before.
    tree.print(nullptr, 0, out);
    return out.str();
  }

  AWGCompilerConfig config;
  const DeviceConstants talumbo = getDeviceConstants(DEVICE_TYPE_TALUMBO);
  const DeviceConstants vosket = getDeviceConstants(DEVICE_TYPE_VOSKET);
};

} // namespace

TEST_F(NodeTreeTest, WaveformBytesRoundToTheLengthGranularity) {
  struct Case {
    uint16_t channels;
    size_t values;
    const DeviceConstants* constants;
    uint32_t bytes;
  };
  // A value takes 2 bytes, and for one or two channels the length per channel is first rounded up,
  // to a multiple of 16 on vosket and of 8 on talumbo. So 100 values in 2 channels are 50 per
  // channel: 64 x 2 x 2 = 256 bytes on vosket, 56 x 2 x 2 = 224 on talumbo. The rows with 3 and 4
  // channels expect the unrounded length of one channel: 100 / 3 = 33, which gives 66 bytes.
  const std::vector<Case> cases = {
      {1, 100, &vosket, 224}, {2, 100, &vosket, 256}, {1, 112, &vosket, 224}, {1, 100, &talumbo, 208},
      {2, 100, &talumbo, 224}, {3, 100, &vosket, 66}, {4, 10, &talumbo, 4},  {0, 100, &vosket, 0},
      {1, 0, &vosket, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NodeTree::waveformBytes(*wave("w", c.channels, c.values, *c.constants)), c.bytes)
        << c.channels << " x " << c.values;
  }
  // No device constants are assigned here, so there is no granularity to round to and the call
  // must throw instead of returning a size.
  Waveform orphan;
  orphan.name = "orphan";
  EXPECT_THROW(NodeTree::waveformBytes(orphan), QVAWGCompilerException);
}

TEST_F(NodeTreeTest, UsageCountsLoadsLessReleasingPlays) {
  const auto w = wave("w", 1, 100, vosket);
  const auto two = wave("two", 2, 100, vosket);
  // Mode 3 gives the memory of the waveform back and mode 0 keeps it, as the first two rows of the
  // table show.
  const auto played = [&](int32_t mode) {
    NodePtr play = node(NodeKind::Play, 2, w);
    play->playMode = mode;
    return play;
  };
  const auto halved = [&] {
    NodePtr load = node(NodeKind::Load, 1, w);
    load->segments = 2;
    return load;
  };
  // A length set on the load takes the place of the waveform's own size: 10 x 2 channels = 20,
  // without rounding.
  const auto limited = [&] {
    NodePtr load = node(NodeKind::Load, 1, two);
    load->length = 10;
    return load;
  };
  struct Case {
    std::string name;
    NodePtr tree;
    uint32_t usage;
  };
  // One channel of 100 values is 224 bytes, two channels are 256. The sum is an unsigned 32-bit
  // number, so a play without its load yields 0 - 224, which wraps to 4294967072. The alternatives
  // of a branch are added up instead of taking the largest, and a loop body counts once: 224 + 256
  // + 224 = 704.
  const std::vector<Case> cases = {
      {"load and play", chainOf({node(NodeKind::Load, 1, w), played(3)}), 0},
      {"play keeping memory", chainOf({node(NodeKind::Load, 1, w), played(0)}), 224},
      {"segments", halved(), 112},
      {"length times channels", limited(), 20},
      {"play alone wraps", played(3), static_cast<uint32_t>(-224)},
      {"load without wave", node(NodeKind::Load, 1), 0},
      {"branches and body",
       chainOf({branchOf(1, {node(NodeKind::Load, 2, w), node(NodeKind::Load, 3, two)}),
                loopOf(4, node(NodeKind::Load, 5, w))}),
       224 + 256 + 224},
      {"nothing", nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NodeTree::usage(c.tree), c.usage) << c.name;
  }
}

TEST_F(NodeTreeTest, ConstructionMakesTheCacheAndGroupLists) {
  // One wave list is expected for each core, hence the 4 below.
  config.coreCount = 4;
  const NodeTree cached(config, talumbo, nullptr, nullptr, nullptr);
  EXPECT_EQ(cached.cache->getMemorySize(), 0x20000u);
  EXPECT_EQ(cached.cache->getGranularity(), 32u);
  EXPECT_EQ(cached.groupWaveLists.size(), 4u);
  EXPECT_EQ(cached.maxLevel, 1);
  EXPECT_FALSE(cached.allFit);
  EXPECT_FALSE(cached.uniformPlayConfig);
  EXPECT_EQ(cached.firstPlayConfig.channelMask, -1);
  EXPECT_EQ(cached.firstPlayConfig.rate, 0);
  // Each waveform holds 64 values, 128 bytes, so in this cache the second one is placed right
  // behind the first.
  cached.cache->load(wave("a", 1, 64, talumbo), 128, 1, false);
  EXPECT_EQ(cached.cache->load(wave("b", 1, 64, talumbo), 128, 1, false)->start, 128u);

  // With wide addressing on vosket both waveforms are placed at 0, so here the start position does
  // not tell them apart.
  config.wideAddressing = true;
  const NodeTree resident(config, vosket, nullptr, nullptr, nullptr);
  EXPECT_EQ(resident.cache->getMemorySize(), 0x100000u);
  resident.cache->load(wave("a", 1, 64, vosket), 128, 1, false);
  EXPECT_EQ(resident.cache->load(wave("b", 1, 64, vosket), 128, 1, false)->start, 0u);
}

TEST_F(NodeTreeTest, AttachLoadHangsTheProgramBehindANewRoot) {
  NodeTree tree(config, talumbo, nullptr, nullptr, nullptr);
  const NodePtr play = node(NodeKind::Play, 2);
  const NodePtr inLoop = node(NodeKind::Play, 4);
  const NodePtr loop = makeNode(NodeKind::Loop, 3);
  // Linked by hand through next and body only, without parents, so the parent checks below prove
  // that attachLoad fills them in, also inside a loop body.
  play->next = loop;
  loop->body = inLoop;
  Asm entry;
  entry.asmId = 5;
  entry.node = makeNode(NodeKind::Play, 5);
  tree.attachLoad(play, entry);
  ASSERT_TRUE(tree.root);
  // The entry's own play node is replaced: the entry and the tree now share the new root, a load
  // with the entry's id 5 but no waveform.
  EXPECT_EQ(entry.node, tree.root);
  EXPECT_EQ(tree.root->kind, NodeKind::Load);
  EXPECT_EQ(tree.root->asmId, 5);
  EXPECT_FALSE(tree.root->wave);
  // The root starts with the whole talumbo cache free.
  EXPECT_EQ(tree.root->freeMemory, 0x20000u);
  EXPECT_EQ(tree.root->next, play);
  EXPECT_EQ(play->parent.lock(), tree.root);
  EXPECT_EQ(inLoop->parent.lock(), loop);
}

TEST_F(NodeTreeTest, ChannelWordsComeFromTheTableConfigurations) {
  NodeTree tree(config, talumbo, nullptr, nullptr, nullptr);
  EXPECT_EQ(tree.channelMask(), 0u);
  EXPECT_FALSE(tree.anyChannelFlag());
  PlayConfig first;
  first.inverseChannelMask = 0x3ffe;
  PlayConfig second;
  second.inverseChannelMask = 0x3ffd;
  tree.tableConfigs = {first, second};
  // The configurations hold their channels inverted: 0x3ffe complements to 0xffffc001 and 0x3ffd
  // to 0xffffc002, and OR gives 0xffffc003. The upper bits are set because the complement covers
  // all 32 bits.
  EXPECT_EQ(tree.channelMask(), 0xffffc003u);
  EXPECT_FALSE(tree.anyChannelFlag());
  second.secondaryMask = true;
  // The list holds copies, so changing second does not reach the tree until it is added again.
  tree.tableConfigs.push_back(second);
  EXPECT_TRUE(tree.anyChannelFlag());
}

TEST_F(NodeTreeTest, SwapPutsTheChildFirst) {
  // The nodes are never attached to this tree, so swap is checked on the links between the nodes
  // alone.
  NodeTree tree(config, talumbo, nullptr, nullptr, nullptr);

  // A loop and the head of its body.
  const NodePtr before = node(NodeKind::Play, 1);
  const NodePtr head = node(NodeKind::Load, 6);
  const NodePtr rest = node(NodeKind::Play, 7);
  const NodePtr loop = loopOf(3, chainOf({head, rest}));
  const NodePtr after = node(NodeKind::Play, 9);
  chainOf({before, loop, after});
  // The head leaves the body and lands between before and loop, while rest moves up to become the
  // new head of the body.
  tree.swap(loop, head);
  EXPECT_EQ(before->next, head);
  EXPECT_EQ(head->parent.lock(), before);
  EXPECT_EQ(head->next, loop);
  EXPECT_EQ(loop->parent.lock(), head);
  EXPECT_EQ(loop->body, rest);
  EXPECT_EQ(rest->parent.lock(), loop);
  EXPECT_EQ(loop->next, after);
  // When the parent is a loop, the child takes the id of the node in front of the loop, 1, and not
  // the loop's own 3.
  EXPECT_EQ(head->asmId, 1);

  // A chain member and its predecessor, whose id the child takes.
  const NodePtr g = node(NodeKind::Play, 1);
  const NodePtr p = node(NodeKind::Sync, 2);
  const NodePtr c = node(NodeKind::Load, 3);
  const NodePtr n = node(NodeKind::Play, 4);
  chainOf({g, p, c, n});
  tree.swap(p, c);
  EXPECT_EQ(g->next, c);
  EXPECT_EQ(c->next, p);
  EXPECT_EQ(p->next, n);
  EXPECT_EQ(n->parent.lock(), p);
  // Within a chain the child takes the id of the parent it passes.
  EXPECT_EQ(c->asmId, 2);

  // Branch alternatives, with and without a successor; an owner of id 0
  // leaves the child's id.
  const NodePtr top = node(NodeKind::Load, 0);
  const NodePtr alternative = node(NodeKind::Load, 5);
  const NodePtr second = node(NodeKind::Play, 6);
  const NodePtr lone = node(NodeKind::Load, 8);
  const NodePtr branch = branchOf(4, {chainOf({alternative, second}), lone});
  chainOf({top, branch});
  // The successor of the removed alternative takes its slot, so the branch keeps two alternatives
  // in the same order.
  tree.swap(branch, alternative);
  EXPECT_EQ(top->next, alternative);
  EXPECT_EQ(alternative->next, branch);
  EXPECT_EQ(branch->branches, (std::vector<NodePtr>{second, lone}));
  EXPECT_EQ(second->parent.lock(), branch);
  EXPECT_EQ(alternative->asmId, 5);
  // lone has no successor to leave behind, so its slot vanishes instead of holding null. By now
  // alternative stands in front of the branch, so lone lands between those two.
  tree.swap(branch, lone);
  EXPECT_EQ(alternative->next, lone);
  EXPECT_EQ(lone->next, branch);
  EXPECT_EQ(branch->branches, std::vector<NodePtr>{second});

  // The top of a tree has no parent to point back to.
  const NodePtr topParent = node(NodeKind::Sync, 1);
  const NodePtr topChild = node(NodeKind::Load, 2);
  chainOf({topParent, topChild});
  tree.swap(topParent, topChild);
  EXPECT_FALSE(topChild->parent.lock());
  EXPECT_EQ(topChild->next, topParent);
  EXPECT_EQ(topParent->parent.lock(), topChild);
}

TEST_F(NodeTreeTest, SwapRefusesNodesThatAreNotParentAndChild) {
  NodeTree tree(config, talumbo, nullptr, nullptr, nullptr);
  const NodePtr a = node(NodeKind::Play, 1);
  const NodePtr b = node(NodeKind::Play, 2);
  const NodePtr c = node(NodeKind::Play, 3);
  chainOf({a, b, c});
  // The pairs are a node with its grandchild, a child and its parent in reverse order, and a null
  // child.
  for (const auto& [parent, child] : std::vector<std::pair<NodePtr, NodePtr>>{{a, c}, {b, a}, {a, nullptr}}) {
    try {
      tree.swap(parent, child);
      ADD_FAILURE() << "no error";
    } catch (const QVAWGCompilerException& e) {
      EXPECT_STREQ(e.what(), "prefetch Error: tried to swap two not connected nodes");
    }
  }
  // A refused swap must leave the chain as it was.
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
}

TEST_F(NodeTreeTest, PrintListsCachedTrees) {
  NodeTree tree(config, vosket, nullptr, nullptr, nullptr);
  const auto w = wave("w", 1, 100, vosket);
  const auto v = wave("v", 2, 100, vosket);

  const NodePtr load = node(NodeKind::Load, 3, w);
  load->position = std::make_shared<Cache::Pointer>();
  load->position->start = 128;
  load->cacheRegister = 4;
  load->addressRegister = 11;
  const NodePtr play = node(NodeKind::Play, 5, w);
  play->load = load;
  play->cacheRegister = 4;
  play->playConfig.rate = -1;
  load->plays = {play};
  const NodePtr setVar = node(NodeKind::SetVar, 7);
  setVar->valueRegister = 5;

  const NodePtr segmented = node(NodeKind::Play, 12, v);
  segmented->segments = 2;
  // This play has a position of its own and no load to take one from, unlike the play above.
  segmented->position = std::make_shared<Cache::Pointer>();
  segmented->position->start = 4096;
  segmented->cacheRegister = 6;
  segmented->currentRate = 2;
  segmented->playConfig.precompFlags = 1;
  const NodePtr rate = node(NodeKind::Rate, 13);
  rate->currentRate = 3;
  const NodePtr lock = node(NodeKind::Lock, 14, v);
  const NodePtr unlock = node(NodeKind::Unlock, 15, v);
  const NodePtr branch = branchOf(10, {chainOf({segmented, rate}), chainOf({lock, unlock})});
  // A null entry is an alternative without any nodes, which print has to cope with.
  branch->branches.push_back(nullptr);

  const NodePtr wtrig = node(NodeKind::Wtrig, 21);
  wtrig->trigger = 2;
  // A loop within a loop makes the listing go through more than one level of nesting.
  const NodePtr inner = loopOf(22, node(NodeKind::Sync, 23));
  const NodePtr outer = loopOf(20, chainOf({wtrig, inner}));

  const NodePtr table = node(NodeKind::Table, 30, v);
  table->cacheRegister = 8;
  table->addressRegister = 9;
  const NodePtr setPrecomp = node(NodeKind::SetPrecomp, 31);
  setPrecomp->playConfig.precompFlags = 2;
  const NodePtr prefetch = node(NodeKind::Prefetch, 34, w);
  prefetch->cacheRegister = 10;
  const NodePtr lonely = node(NodeKind::Load, 38, v);
  lonely->cacheRegister = 12;
  lonely->freeMemory = 4096;

  // The tail repeats prefetch, play and table without a waveform and ends with a loop without a
  // body, so print also meets null waves and a null body.
  const NodePtr program = chainOf({load, play, setVar, branch, outer, table, node(NodeKind::DummyPlay, 32),
                                   setPrecomp, node(NodeKind::PlainSync, 33), prefetch,
                                   node(NodeKind::Prefetch, 35), node(NodeKind::Play, 36),
                                   node(NodeKind::Table, 37), lonely, makeNode(NodeKind::Loop, 39)});
  Asm first;
  first.asmId = 0;
  // This has to come before the listing, which names no start node; it also puts a new load in
  // front of program.
  tree.attachLoad(program, first);
  const std::string actual = listing(tree);
  EXPECT_EQ(actual, goldenListing("cached", actual));
}

TEST_F(NodeTreeTest, PrintShowsAddressRegistersOfResidentTrees) {
  config.wideAddressing = true;
  NodeTree tree(config, vosket, nullptr, nullptr, nullptr);
  const auto w = wave("w", 1, 100, vosket);
  const NodePtr load = node(NodeKind::Load, 3, w);
  load->cacheRegister = 4;
  load->addressRegister = 11;
  const NodePtr play = node(NodeKind::Play, 5, w);
  play->cacheRegister = 4;
  play->addressRegister = 11;
  const NodePtr table = node(NodeKind::Table, 6, w);
  table->cacheRegister = 8;
  table->addressRegister = 9;
  table->load = load;
  // The prefetch shares cache register 4 with the load but has address register 12 where the load
  // has 11, so printing the wrong one would show.
  const NodePtr prefetch = node(NodeKind::Prefetch, 7, w);
  prefetch->cacheRegister = 4;
  prefetch->addressRegister = 12;
  Asm first;
  first.asmId = 0;
  tree.attachLoad(chainOf({load, play, table, prefetch}), first);
  std::ostringstream fromPlay;
  // A start node in the middle of the chain, with an indent of 4. The line of dashes keeps the two
  // listings apart within one golden text.
  tree.print(play, 4, fromPlay);
  const std::string actual = listing(tree) + "--\n" + fromPlay.str();
  EXPECT_EQ(actual, goldenListing("resident", actual));
}

TEST_F(NodeTreeTest, PrintWritesALoadWithThePlaysItServes) {
  NodeTree tree(config, vosket, nullptr, nullptr, nullptr);
  const auto w = wave("w", 1, 100, vosket);
  const NodePtr load = node(NodeKind::Load, 3, w);
  load->position = std::make_shared<Cache::Pointer>();
  load->position->start = 128;
  load->cacheRegister = 4;
  const NodePtr play = node(NodeKind::Play, 5, w);
  // The play gets no position of its own; the expected line takes the 128 from this load and names
  // the load's id.
  play->load = load;
  play->cacheRegister = 4;
  play->playConfig.rate = -1;
  // Of the two plays served, the expected text names only the first, asmID 5. The second is not
  // part of the printed chain.
  load->plays = {play, node(NodeKind::Play, 6, w)};
  const NodePtr setVar = node(NodeKind::SetVar, 7);
  setVar->valueRegister = 5;
  std::ostringstream out;
  // No program is attached here: an explicit start node is enough, and the 2 is the number of
  // spaces in front of each line.
  tree.print(chainOf({load, play, setVar}), 2, out);
  EXPECT_EQ(out.str(), "  load w (1) @ 128 with R4 asmID 3 pointing to asmID 5 (0,0)\n"
                       "  play w (1) @ 128 (load-asmID 3) with R4 asmID 5 rate -1 defaultRate -1 precompFlags 0\n"
                       "  setvar  R5 asmID 7\n");
}
