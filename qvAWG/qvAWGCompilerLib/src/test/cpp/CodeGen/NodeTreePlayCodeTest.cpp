/*
 * Checks the instructions a placed tree generates for loads, prefetches, plays and table entries,
 * in cached mode, in resident mode and for waveforms too large to be held whole. Three tests
 * compare the code of whole programs with golden listings. The others place a tree, walk its nodes
 * and rewrite single loads, or apply the tree and look at the error. Place() has to come before
 * either, because the rewrite works from the loads and registers it assigned.
 */
#include "ApplyTestSupport.hpp"
#include "CodeGen/NodeTree.hpp"
#include "CodeGen/OpcodeTable.hpp"
#include "NodeTreeTestSupport.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace vextro;
using vextro::testing::applySection;
using vextro::testing::goldenListing;
using vextro::testing::PlacementSetup;

namespace {

struct PlayCodeCase {
  std::string name;
  std::string program;
};

// Waveforms by the bytes they take: s, t and d small (d with two channels);
// a, b and c 0x60000 bytes each; m the whole Vosket memory, q the whole
// Talumbo memory; w and v larger than Vosket's (0x180000 and 0x1a0000
// bytes), h 0x120000. Each has its own stored address.
PlacementSetup& playCodeWaves(PlacementSetup& setup) {
  const std::vector<std::pair<std::string, size_t>> waves = {
      {"s", 64},      {"t", 64},      {"a", 0x30000}, {"b", 0x30000}, {"c", 0x30000},
      {"m", 0x80000}, {"w", 0xc0000}, {"v", 0xd0000}, {"h", 0x90000}, {"q", 0x10000},
  };
  // Addresses run in steps of 0x40 in table order, s at 0x40 up to d at 0x2c0, so an address in a
  // listing tells which waveform is meant. Inserting a waveform before others shifts their
  // addresses and with them the golden listings.
  uint32_t address = 0x40;
  for (const auto& wave : waves) {
    setup.wave(wave.first, 1, wave.second)->address = address;
    address += 0x40;
  }
  setup.wave("d", 2, 128)->address = address;
  return setup;
}

// Every node below the root, in no particular order.
std::vector<NodePtr> playCodeNodes(const NodePtr& root) {
  std::vector<NodePtr> found;
  std::vector<NodePtr> pending{root};
  while (!pending.empty()) {
    const NodePtr node = pending.back();
    pending.pop_back();
    // Absent successors and bodies are pushed as null pointers too and are dropped here.
    if (!node) {
      continue;
    }
    found.push_back(node);
    pending.push_back(node->next);
    pending.push_back(node->body);
    pending.insert(pending.end(), node->branches.begin(), node->branches.end());
  }
  return found;
}

// What the rewrite puts in front of the node's entry.
AsmList playCodeOf(NodeTree& tree, const NodePtr& node) {
  Asm entry;
  entry.asmId = node->asmId;
  // The list holds a single entry carrying the node's asmId, by which the rewrite finds its place.
  // As new code goes in front of that entry, the entry stays last and pop_back() leaves just the
  // generated code.
  InsertionList list({entry});
  tree.rewriteNode(list, node);
  AsmList code = list.take();
  code.pop_back();
  return code;
}

std::string playCodeGolden(const std::vector<PlayCodeCase>& cases, DeviceType deviceType, bool resident) {
  std::string actual;
  for (const auto& c : cases) {
    // A new setup for each case keeps nodes and registers of one program out of the next.
    PlacementSetup setup(deviceType);
    setup.config.wideAddressing = resident;
    actual += applySection(playCodeWaves(setup), c.name, c.program);
  }
  return actual;
}

} // namespace

TEST(NodeTreePlayCode, CachedLoadsPrefetchesAndPlays) {
  const std::vector<PlayCodeCase> cases = {
      {"a play of the whole memory", "play m; play m now"},
      {"loads at their plays", "play a; play b; play c; play a"},
      {"indexed plays in small slots", "setvar 40; play a idx=40 len=1024; play b; play c"},
      {"indexed plays in large slots", "setvar 40; play a idx=40 len=4096; play b; play c"},
      {"indexed plays of waveforms that fit", "setvar 40; play s idx=40 len=32; play d idx=40 len=16"},
      {"pauses", "pause len=32; pause len=48 now; play s"},
      {"prefetches", "prefetch s; prefetch d idx=41 len=16; prefetch h; play s"},
      {"table entries", "table 0 s; table 1 d; setvar 40; table 2 d idx=40 len=16"},
  };
  std::string actual = playCodeGolden(cases, DEVICE_TYPE_VOSKET, false);
  // Here q takes 0x10000 * 2 = 0x20000 bytes and fills Talumbo's memory, as m does with 0x100000
  // bytes on Vosket. Both devices share one golden listing, so the order of the two calls matters.
  actual +=
      playCodeGolden({{"the whole memory on Talumbo", "play q; play q now"}}, DEVICE_TYPE_TALUMBO, false);
  EXPECT_EQ(actual, goldenListing("cached", actual, "lists"));
}

TEST(NodeTreePlayCode, ResidentLoadsPrefetchesAndPlays) {
  // The limits are in bytes: h has 0x90000 values, which would fit into 20 bits, but its 0x120000
  // bytes do not.
  const std::vector<PlayCodeCase> cases = {
      {"small waveforms", "play s; play d; play s now"},
      {"a load prefetches at most 16384 bytes", "play a; play b"},
      {"a play above 20 bits of length", "play h"},
      {"indexed plays", "setvar 40; play s idx=40 len=16; play d idx=40 len=32"},
      {"prefetches", "prefetch a; setvar 40; prefetch d idx=40 len=16"},
      {"table entries", "table 0 s; setvar 40; table 1 d idx=40 len=16"},
  };
  const std::string actual = playCodeGolden(cases, DEVICE_TYPE_VOSKET, true);
  EXPECT_EQ(actual, goldenListing("resident", actual, "lists"));
}

TEST(NodeTreePlayCode, WaveformsHeldInPartsAreStreamed) {
  // Both exceed Vosket's 0x100000 bytes. The 0x180000 bytes of w divide evenly into pieces, while
  // v is 0x20000 bytes longer and needs a shorter last one.
  const std::vector<PlayCodeCase> cases = {
      {"nothing left after the last full piece", "play w"},
      {"a last piece", "play v now"},
      {"a table entry", "table 5 w"},
  };
  std::string actual = playCodeGolden(cases, DEVICE_TYPE_VOSKET, false);
  actual += playCodeGolden({{"on Talumbo", "play a; play s"}}, DEVICE_TYPE_TALUMBO, false);
  EXPECT_EQ(actual, goldenListing("streamed", actual, "lists"));
}

TEST(NodeTreePlayCode, CachedLoadsWaitForTheirPrefetch) {
  struct Case {
    DeviceType deviceType;
    std::string program;
  };
  const std::vector<Case> cases = {
      {DEVICE_TYPE_VOSKET, "play m"},
      {DEVICE_TYPE_VOSKET, "play a; play b; play c; load s"},
      {DEVICE_TYPE_VOSKET, "play w; setvar 40; play a idx=40 len=1024; play b idx=40 len=4096"},
      {DEVICE_TYPE_TALUMBO, "play a; play s; branch { play t | play s }; loop { play q }"},
  };
  size_t chainEnds = 0;
  for (const auto& c : cases) {
    PlacementSetup setup(c.deviceType);
    NodeTree& tree = playCodeWaves(setup).build(c.program);
    const NodePtr last = lastInChain(tree.root);
    // True for the program ending in "load s". This runs before place(), when the tree has just
    // the loads written in the program, and gives that load a register so that the check below has
    // one to look for.
    if (last->kind == NodeKind::Load) {
      // As the copy of a load at the end of a loop body has it.
      last->cacheRegister = 30;
    }
    tree.place();
    size_t loads = 0;
    for (const NodePtr& node : playCodeNodes(tree.root)) {
      // Loads without a waveform are left out, since the checks concern code that fetches one.
      if (node->kind != NodeKind::Load || !node->wave) {
        continue;
      }
      ++loads;
      chainEnds += node->next ? 0 : 1;
      const AsmList code = playCodeOf(tree, node);
      // Calling back() on an empty list would be undefined, so the test stops here.
      ASSERT_FALSE(code.empty()) << c.program;
      EXPECT_EQ(code.back().instruction.command, opcodeOf("wprf")) << c.program;
      // Only a load with a successor sets its cache register.
      const auto setsCacheRegister = std::any_of(code.begin(), code.end(), [&](const Asm& entry) {
        return entry.instruction.dstReg == node->cacheRegister;
      });
      // A load at the end of its chain still waits for its prefetch but must leave the cache
      // register alone.
      EXPECT_EQ(setsCacheRegister, node->next != nullptr) << c.program << "\n"
                                                          << vextro::testing::asmListing(code);
    }
    // Without this count a tree that yielded no loads would pass unnoticed.
    EXPECT_GT(loads, 0u) << c.program;
  }
  // Exactly one load over all programs ends its chain, the "load s", so the case without a
  // register write was really checked.
  EXPECT_EQ(chainEnds, 1u);
}

TEST(NodeTreePlayCode, ResidentLoadsPrefetchTheirStartOnly) {
  PlacementSetup setup(DEVICE_TYPE_VOSKET);
  setup.config.wideAddressing = true;
  NodeTree& tree = playCodeWaves(setup).build("play s; play a; play h; play d");
  tree.place();
  size_t loads = 0;
  for (const NodePtr& node : playCodeNodes(tree.root)) {
    if (node->kind != NodeKind::Load || !node->wave) {
      continue;
    }
    ++loads;
    const AsmList code = playCodeOf(tree, node);
    // The size is asserted first because the next checks read the last instruction and its first
    // value.
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(code.back().instruction.command, opcodeOf("prf"));
    // With 0x60000 and 0x120000 bytes, a and h are cut to 16384; s and d are smaller and are
    // prefetched whole.
    EXPECT_EQ(code.back().instruction.values.front(),
              std::min<int32_t>(16384, static_cast<int32_t>(NodeTree::waveformBytes(*node->wave))))
        << node->wave->name;
  }
  EXPECT_EQ(loads, 4u);
}

// Where a play shorter than the allocation of its waveform's parts reuses
// it, the loop would find no way out.
TEST(NodeTreePlayCode, AStreamedPlayThatCannotEndFails) {
  PlacementSetup setup(DEVICE_TYPE_VOSKET);
  NodeTree& tree = playCodeWaves(setup).build("play w");
  tree.place();
  const NodePtr& play = setup.node(0);
  // The error under test concerns waveforms held in several parts, so the test is pointless if w
  // got a single one.
  ASSERT_GT(play->load.lock()->position->parts, 1u);
  // The length is changed after place(), so the allocation still is the one made for all of w.
  // 0xc0000 values are its full 0x180000 bytes, 0x80000 values just 0x100000. The short length
  // comes first, so the tree must remain usable after a failed apply().
  for (const int32_t length : {0x80000, 0xc0000}) {
    play->length = length;
    try {
      tree.apply(vextro::testing::programList(setup));
      // Reached only when apply() did not throw, which is right for the full length alone; the
      // handler accepts only the short one. Together they demand one outcome per length.
      EXPECT_EQ(length, 0xc0000);
    } catch (const QVAWGCompilerException& e) {
      EXPECT_EQ(length, 0x80000);
      EXPECT_STREQ(e.what(),
                   "prefetch Error: the streamed play of waveform 'w' is shorter than its memory allocation");
    }
  }
}
