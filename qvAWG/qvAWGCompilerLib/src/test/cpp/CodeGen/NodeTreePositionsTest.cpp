#include "CodeGen/NodeTree.hpp"
#include "NodeTreeTestSupport.hpp"
#include "PlacementTestSupport.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::goldenListing;
using vextro::testing::placementSection;
using vextro::testing::PlacementSetup;

namespace {

// a, b and c take 0xc000 bytes each (any two fit into Talumbo's 0x20000
// bytes, all three do not); x, y and z take 0xf000 bytes; s and t are
// small, d has two channels.
PlacementSetup& positionWaves(PlacementSetup& setup) {
  for (const char* name : {"a", "b", "c"}) {
    setup.wave(name, 1, 0x6000);
  }
  for (const char* name : {"x", "y", "z"}) {
    setup.wave(name, 1, 0x7800);
  }
  setup.wave("s", 1, 64);
  setup.wave("t", 1, 64);
  setup.wave("d", 2, 128);
  return setup;
}

std::string positionsError(NodeTree& tree) {
  try {
    tree.place();
  } catch (const QVAWGCompilerException& e) {
    return e.what();
  }
  return "no error";
}

} // namespace

TEST(NodeTreePositions, LoadsGetTheirPlaceInTheSimulatedMemory) {
  struct Case {
    std::string name;
    std::string program;
  };
  const std::vector<Case> cases = {
      {"loop body allocations end with the loop", "loop { play a }; play b; play c"},
      {"a play in a loop releases a waveform loaded before it", "play a; loop { play b; play a }; play c"},
      {"alternatives each start from the memory before the branch",
       "play a; branch { play b | play c }; play c"},
      {"after the unlock a waveform's memory is reused", "lock a; play a; play b; unlock a; play c"},
      {"rate change", "play s; rate 3; play t; play t rate=2; setvar 4; play s"},
      {"precompensation flags", "precomp 1; play s; loop { play t }; precomp 2; play d"},
      {"a rate change before a loop", "rate 3; loop { play t; play s rate=1 }; branch { play s | sync }"},
      {"all fit", "play s; play t; play d"},
  };
  std::string actual;
  for (const auto& c : cases) {
    PlacementSetup setup;
    NodeTree& tree = positionWaves(setup).build(c.program);
    tree.place();
    actual += placementSection(c.name, c.program, setup.listing());
  }
  EXPECT_EQ(actual, goldenListing("positions", actual));
}

// Loop bodies are simulated on copies of the memory model: what they
// allocate is gone after the loop, what they play changes the entries the
// model held before.
TEST(NodeTreePositions, TheModelAfterPlaceHoldsTheMainChainsAllocations) {
  struct Case {
    std::string program;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"loop { play a }; play b; play c", {"b@0 free", "c@49152 last played"}},
      {"play a; loop { play b; play a }; play c", {"a@0 free", "c@49152 last played"}},
      {"play a; branch { play b | play c }", {"a@0 free"}},
  };
  for (const auto& c : cases) {
    PlacementSetup setup;
    NodeTree& tree = positionWaves(setup).build(c.program);
    tree.place();
    std::vector<std::string> held;
    for (const auto& entry : tree.cache->entries()) {
      held.push_back(entry->waveform->name + "@" + std::to_string(entry->start) + " " +
                     Cache::stateToString(entry->state));
    }
    EXPECT_EQ(held, c.entries) << c.program;
  }
}

TEST(NodeTreePositions, PlaySettingsInEffectAreCarriedAlong) {
  struct Case {
    std::string program;
    bool uniform;
    size_t firstPlay;
  };
  const std::vector<Case> cases = {
      {"play s; play t", true, 0},
      {"play s; play t; play d", false, 0},
      {"rate 2; play s; play t rate=-1", true, 1},
      {"play s; play t rate=1", false, 0},
      {"play s; play t now", true, 0},
      {"pause; play s", false, 0},
      {"sync", false, 0},
  };
  for (const auto& c : cases) {
    PlacementSetup setup;
    NodeTree& tree = positionWaves(setup).build(c.program);
    tree.place();
    EXPECT_EQ(tree.uniformPlayConfig, c.uniform) << c.program;
    if (c.program != "sync") {
      EXPECT_EQ(tree.firstPlay, setup.node(c.firstPlay)) << c.program;
      EXPECT_FALSE(tree.firstPlayConfig.differs(setup.node(c.firstPlay)->playConfig)) << c.program;
    } else {
      EXPECT_FALSE(tree.firstPlay) << c.program;
      EXPECT_EQ(tree.firstPlayConfig.channelMask, -1) << c.program;
    }
  }
}

TEST(NodeTreePositions, ABranchCarriesTheSettingsItsAlternativesShare) {
  struct Case {
    std::string program;
    int32_t branchMask;
  };
  // The branch is the program's second statement; d has two channels.
  const std::vector<Case> cases = {
      {"play d; branch { play s | play t }; sync", 1},     {"play s; branch { play s | play d }; sync", -1},
      {"play s; branch { play d | sync }; sync", -1},      {"play d; branch { sync | sync }; sync", 3},
      {"play s; branch { play d | play d now }; sync", 3},
  };
  for (const auto& c : cases) {
    PlacementSetup setup;
    NodeTree& tree = positionWaves(setup).build(c.program);
    tree.place();
    const NodePtr& branch = setup.node(1);
    ASSERT_EQ(branch->kind, NodeKind::Branch);
    EXPECT_EQ(branch->playConfig.channelMask, c.branchMask) << c.program;
    // What follows still has the settings from before the branch.
    const NodePtr& after = branch->next;
    ASSERT_EQ(after->kind, NodeKind::Sync) << c.program;
    EXPECT_FALSE(after->playConfig.differs(setup.node(0)->playConfig)) << c.program;
  }
}

// Plays and table entries keep their own settings where they head a loop
// body or an alternative, which they do once their loads went to the start.
TEST(NodeTreePositions, TableEntriesKeepTheirSettingsAtTheHeadOfAChain) {
  for (const std::string program : {"play s; branch { table 0 d | play t }", "play s; loop { table 1 d }"}) {
    PlacementSetup setup;
    NodeTree& tree = positionWaves(setup).build(program);
    tree.place();
    const NodePtr& table = setup.node(2);
    ASSERT_EQ(table->kind, NodeKind::Table) << program;
    const NodePtr& holder = setup.node(1);
    EXPECT_TRUE(holder->body == table || (!holder->branches.empty() && holder->branches.front() == table))
        << setup.listing();
    EXPECT_EQ(table->playConfig.channelMask, 3) << program;
  }
}

TEST(NodeTreePositions, PlacementFailuresAreCompilerErrors) {
  PlacementSetup setup;
  positionWaves(setup);

  // Three locked waveforms of 0xf000 bytes leave no room for the third.
  EXPECT_EQ(positionsError(setup.build("lock x; play x; lock y; play y; lock z; play z")),
            "prefetch Error: cache memory full");

  NodeTree& unplaced = setup.build("play a; pause");
  try {
    unplaced.assignPositions(unplaced.cache, unplaced.root);
    ADD_FAILURE() << "no error";
  } catch (const QVAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "prefetch Error: play without load");
  }

  // A load that never got a position cannot be played.
  NodeTree& positionless = setup.build("load a; play a");
  setup.node(1)->load = setup.node(0);
  try {
    positionless.assignPositions(positionless.cache, setup.node(1));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "tried to play a NULL pointer");
  }
}
