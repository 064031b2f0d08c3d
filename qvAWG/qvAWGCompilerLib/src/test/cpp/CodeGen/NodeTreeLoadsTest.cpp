/*
 * Checks that plays are given loads and where those loads are put in the chain. One test places a
 * table of programs with pauses, branches, loops and locks and compares the joined listings with a
 * golden one. The other stops after createLoads(), to see the position a load gets before any
 * later step of placement.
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

// Three waveforms of 0xc000 bytes: any two fit into the 0x20000 bytes of
// Talumbo's waveform memory, all three do not, so loads stay at their plays.
void loadsCachedWaves(PlacementSetup& setup) {
  for (const char* name : {"a", "b", "c"}) {
    setup.wave(name, 1, 0x6000);
  }
}

} // namespace

TEST(NodeTreeLoads, EveryPlayOfAWaveformGetsALoad) {
  struct Case {
    std::string name;
    std::string program;
  };
  // Each program names a, b and c, together 0x24000 bytes; one with only two of them would fit and
  // be placed differently.
  const std::vector<Case> cases = {
      {"a play without waveform gets none", "pause; play a; play b; pause len=32; play c"},
      {"one alternative left", "branch { play a | }; play b; play c"},
      {"no alternative left", "branch { | }; play a; play b; play c"},
      {"three alternatives, the last walked first", "branch { play a | play b | play c }; play a"},
      {"register write in nested loops", "loop { play a; loop { setvar 5; play b idx=5 } }; play c"},
      {"lock and two plays", "lock a; play a; play a; unlock a; play b; play c"},
      {"lock without play", "lock b; unlock b; play b; play a; play c"},
      {"lock with the play behind a loop", "lock a; loop { play b; play a }; unlock a; play c"},
  };
  std::string actual;
  for (const auto& c : cases) {
    PlacementSetup setup;
    loadsCachedWaves(setup);
    setup.build(c.program).place();
    actual += placementSection(c.name, c.program, setup.listing());
  }
  EXPECT_EQ(actual, goldenListing("loads", actual));
}

TEST(NodeTreeLoads, OnlyCachedProgramsLoadInFrontOfALock) {
  for (const bool resident : {false, true}) {
    PlacementSetup setup;
    setup.config.wideAddressing = resident;
    setup.wave("a", 1, 64);
    NodeTree& tree = setup.build("lock a; play a; play a; unlock a");
    // Called directly instead of place(), so that the loads are still where they were created.
    tree.createLoads(tree.root);
    const NodePtr& lock = setup.node(0);
    const NodePtr& first = setup.node(1);
    const NodePtr load = first->load.lock();
    ASSERT_TRUE(load);
    // Without wide addressing the chain must read root, load, lock; with it, lock, load, first
    // play. Comparing with the flag rejects the wrong order in either mode.
    EXPECT_EQ(tree.root->next == load && load->next == lock, !resident) << setup.listing();
    EXPECT_EQ(lock->next == load && load->next == first, resident) << setup.listing();
    // A load takes the asmId of the node it stands in front of, which ties its code to that place
    // in the list.
    EXPECT_EQ(load->asmId, resident ? first->asmId : lock->asmId);
    // The second play gets a load of its own either way.
    EXPECT_NE(setup.node(2)->load.lock(), load);
  }
}
