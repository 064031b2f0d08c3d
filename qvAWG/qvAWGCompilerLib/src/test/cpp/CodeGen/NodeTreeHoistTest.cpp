/*
 * Runs place() on small programs whose waveforms cannot all be held at once and checks where the
 * loads end up. Each test fills a setup with the same waveforms, builds a node tree from a program
 * text and places it. The result is compared either as one golden listing for a whole table of
 * programs, or node by node along the links between loads, plays and their neighbours.
 */
#include "CodeGen/NodeTree.hpp"
#include "NodeTreeTestSupport.hpp"
#include "PlacementTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::goldenListing;
using vextro::testing::placementSection;
using vextro::testing::PlacementSetup;

namespace {

// a, b and c take 0xc000 bytes each and do not fit together into Talumbo's
// 0x20000 bytes, so loads are hoisted; s is small, e empty (it fits in any
// memory left, so its load passes nodes that record none).
PlacementSetup& hoistWaves(PlacementSetup& setup) {
  // One channel takes two bytes per value, so 0x6000 values are 0xc000 bytes; three of them need
  // 0x24000.
  for (const char* name : {"a", "b", "c"}) {
    setup.wave(name, 1, 0x6000);
  }
  setup.wave("s", 1, 64);
  setup.wave("e", 1, 0);
  return setup;
}

} // namespace

TEST(NodeTreeHoist, LoadsMoveAsFarAsTheRulesAllow) {
  struct Case {
    std::string name;
    std::string program;
  };
  // In the setvar cases play b is indexed by register 5: setvar 5 writes that register, setvar 4 a
  // different one.
  const std::vector<Case> cases = {
      {"trigger waits", "play a; wtrig 1; wtrig 2; play b; play c"},
      {"sync", "play a; sync; play b; play c"},
      {"rate change", "play a; rate 3; play b; play c"},
      {"loop", "play a; loop { play b }; play c"},
      {"play of the same waveform", "play a; play a; play b; play c"},
      {"index register written", "play a; setvar 5; play b idx=5; play c"},
      {"index register written at a loop start", "play a; loop { setvar 5; play b idx=5 }; play c"},
      {"other register written", "play a; setvar 4; play b idx=5; play c"},
      {"chain of loads", "play a; play b; play c; sync; load b; load c; load s"},
      {"sync ending the first alternative", "branch { play a; sync | play b }; play c"},
      {"sync ending a loop body", "loop { play a; sync }; play b; play c"},
      {"empty waveform in a loop", "play a; loop { play e }; play b; play c"},
      {"empty waveform after a loop", "loop { play a }; play e; play b; play c"},
  };
  std::string actual;
  for (const auto& c : cases) {
    PlacementSetup setup;
    NodeTree& tree = hoistWaves(setup).build(c.program);
    ASSERT_NO_THROW(tree.place()) << c.name;
    // Guards the case itself: a program whose waveforms all fit would not exercise hoisting.
    EXPECT_FALSE(tree.allFit) << c.name;
    actual += placementSection(c.name, c.program, setup.listing());
  }
  EXPECT_EQ(actual, goldenListing("hoist", actual));
}

TEST(NodeTreeHoist, AMergedLoadKeepsTheEarlierPlaysWaveform) {
  PlacementSetup setup;
  NodeTree& tree = hoistWaves(setup).build("play a; play a; play b; play c");
  tree.place();
  const NodePtr& first = setup.node(0);
  const NodePtr& second = setup.node(1);
  EXPECT_EQ(first->playMode, 0);
  EXPECT_EQ(second->playMode, 3);
  // Loads and plays refer to each other through weak links, which have to be locked before use.
  const NodePtr load = first->load.lock();
  ASSERT_TRUE(load);
  EXPECT_EQ(second->load.lock(), load);
  EXPECT_EQ(second->cacheRegister, load->cacheRegister);
  ASSERT_EQ(load->plays.size(), 2u);
  EXPECT_EQ(load->plays[1].lock(), second);
}

TEST(NodeTreeHoist, LoadsBehindASyncKeepTheirOrderInFrontOfIt) {
  PlacementSetup setup;
  NodeTree& tree = hoistWaves(setup).build("play a; play b; play c; sync; load b; load c; load s");
  tree.place();
  const NodePtr& sync = setup.node(3);
  std::vector<std::string> names;
  NodePtr node = sync->parent.lock();
  // The walk runs backwards from the sync and meets s, c, b, so inserting at the front restores
  // program order. It stops at the first node that is not a load with a waveform.
  for (; node && node->kind == NodeKind::Load && node->wave; node = node->parent.lock()) {
    names.insert(names.begin(), node->wave->name);
    EXPECT_EQ(node->asmId, sync->asmId) << node->wave->name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "s"}));
  EXPECT_EQ(sync->next, nullptr);
}
