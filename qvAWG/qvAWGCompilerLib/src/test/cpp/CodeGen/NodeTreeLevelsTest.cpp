/*
 * Checks what placement derives from the size of waveforms and the shape of a program: the level
 * of nodes inside branches, the number of segments a play is split into, and whether all waveforms
 * of an AWG or a channel group fit into memory. Each test sets the device and configuration first,
 * then registers waveforms, builds the tree and calls place(), since the checked fields are read
 * from the placed tree. Waveform sizes are given in values per channel and compared with memory
 * sizes in bytes, at two bytes per value.
 */
#include "CodeGen/NodeTree.hpp"
#include "Messages/ErrorMessages.hpp"
#include "NodeTreeTestSupport.hpp"
#include "PlacementTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::goldenListing;
using vextro::testing::placementSection;
using vextro::testing::PlacementSetup;

// In these programs a branch with n alternatives adds n - 1 to the level inside it, nested
// branches add up, and a loop adds nothing. A three-way branch within a two-way one thus gives 1 +
// 1 + 2 = 4, while a lone two-way branch gives 2.
TEST(NodeTreeLevels, BranchesRaiseTheLevelsInsideThem) {
  struct Case {
    std::string program;
    int32_t maxLevel;
    size_t inner;
    int32_t innerLevel;
  };
  // inner: the text position of a node in the innermost alternative.
  const std::vector<Case> cases = {
      {"play a; loop { play b }", 1, 2, 1},
      {"branch { play a | play b }; play c", 2, 1, 2},
      {"branch { branch { play a | play b } | play c }", 3, 2, 3},
      {"branch { branch { play a | play b | play c } | play a }", 4, 3, 4},
      {"branch { play a | branch { play a | play b | play c } }; play b", 4, 5, 4},
  };
  for (const auto& c : cases) {
    PlacementSetup setup;
    setup.wave("a", 1, 64);
    setup.wave("b", 1, 64);
    setup.wave("c", 1, 64);
    NodeTree& tree = setup.build(c.program);
    tree.place();
    EXPECT_EQ(tree.maxLevel, c.maxLevel) << c.program;
    EXPECT_EQ(setup.node(c.inner)->level, c.innerLevel) << c.program;
    // What follows a branch is back at the branch's level.
    EXPECT_EQ(lastInChain(tree.root)->level, 1) << c.program;
  }
}

TEST(NodeTreeLevels, WaveformsLargerThanTheirSlotArePlayedInSegments) {
  // Talumbo: 0x20000 bytes of memory; "big" takes 0x18000 bytes, "slot"
  // exactly the 0x10000 bytes of one slot of a two-way branch.
  PlacementSetup setup;
  setup.wave("big", 1, 0xc000);
  setup.wave("slot", 1, 0x8000);
  setup.wave("a", 1, 0x6000);
  struct Case {
    std::string name;
    std::string program;
    uint32_t segments;
  };
  const std::vector<Case> cases = {
      {"0x18000 bytes in a two-way branch", "branch { play big | play a }", 4},
      {"exactly one slot", "branch { play slot | play a }", 1},
      {"0x18000 bytes without branch", "play a; play big", 1},
  };
  std::string actual;
  for (const auto& c : cases) {
    // The waveforms are registered once and the setup is reused, so each build is placed and
    // checked before the next one replaces it.
    NodeTree& tree = setup.build(c.program);
    tree.place();
    actual += placementSection(c.name, c.program, setup.listing());
    // In all three programs the second node in text order is the play under test, because a branch
    // statement counts as a node too.
    const NodePtr& play = setup.node(1);
    const NodePtr load = play->load.lock();
    ASSERT_TRUE(load) << c.name;
    EXPECT_EQ(play->segments, c.segments) << c.name;
    EXPECT_EQ(load->segments, c.segments) << c.name;
    // A segmented play and its load must name the same address register; an unsegmented play has
    // none, shown as -1.
    if (c.segments > 1) {
      EXPECT_GT(play->addressRegister, 0) << c.name;
      EXPECT_EQ(load->addressRegister, play->addressRegister) << c.name;
    } else {
      EXPECT_EQ(play->addressRegister, -1) << c.name;
    }
  }
  EXPECT_EQ(actual, goldenListing("segments", actual));
}

// A played length is measured in bytes, as the memory model allocates it,
// so a play is segmented exactly when its allocation must be split.
TEST(NodeTreeLevels, APlayedLengthIsSegmentedByItsBytes) {
  struct Case {
    int32_t length;
    uint32_t segments;
  };
  // The length of the play decides, not that of the waveform: 0xc000 values are 0x18000 bytes and
  // fit into Talumbo's 0x20000, whereas 0x10800 values are 0x21000 bytes and do not.
  const std::vector<Case> cases = {{0xc000, 1}, {0x10800, 3}};
  for (const auto& c : cases) {
    PlacementSetup setup;
    setup.wave("big", 1, 0xc000);
    setup.wave("a", 1, 0x6000);
    NodeTree& tree = setup.build("play big len=" + std::to_string(c.length) + "; play a");
    tree.place();
    const NodePtr& play = setup.node(0);
    EXPECT_EQ(play->segments, c.segments) << c.length;
    // Stops the test before the position is dereferenced, as it would be null for a load that was
    // not placed.
    ASSERT_TRUE(play->load.lock()->position) << c.length;
    EXPECT_EQ(play->load.lock()->position->parts > 1, c.segments > 1) << c.length;
  }
}

TEST(NodeTreeLevels, PreloadsWhenEveryWaveformFits) {
  struct Case {
    std::string name;
    std::string program;
    DeviceType deviceType;
    bool resident;
    uint64_t coreCount;
  };
  const std::vector<Case> cases = {
      {"plays in alternatives", "play s; branch { play t | play s }; play t", DEVICE_TYPE_TALUMBO, false, 1},
      {"resident", "play s; loop { play t; play s }", DEVICE_TYPE_TALUMBO, true, 1},
      {"Vosket channel group", "play s group=s,t; play t group=t,s; pause; dummy -,s", DEVICE_TYPE_VOSKET,
       false, 2},
      {"Talumbo channel group", "play s group=s,t; play t group=t,s", DEVICE_TYPE_TALUMBO, false, 2},
      {"Vosket channel group without waveforms", "sync", DEVICE_TYPE_VOSKET, false, 2},
      {"empty program", "", DEVICE_TYPE_VOSKET, true, 2},
  };
  std::string actual;
  for (const auto& c : cases) {
    PlacementSetup setup(c.deviceType);
    // The configuration is set before the tree is built and placed, so that both see the same
    // addressing mode and core count.
    setup.config.wideAddressing = c.resident;
    setup.config.coreCount = c.coreCount;
    setup.wave("s", 1, 64);
    setup.wave("t", 2, 256);
    NodeTree& tree = setup.build(c.program);
    tree.place();
    EXPECT_TRUE(tree.allFit) << c.name;
    actual += placementSection(c.name, c.program, setup.listing());
  }
  EXPECT_EQ(actual, goldenListing("preload", actual));
}

TEST(NodeTreeLevels, TheFitTestCountsTheListsOfTheGroup) {
  struct Case {
    std::string name;
    DeviceType deviceType;
    uint64_t coreCount;
    // All ones stands for no index; no list is then counted, so the size is 0 and the fit test
    // passes.
    uint64_t coreIndex;
    uint32_t bytes;
    bool allFit;
  };
  // AWG 0 plays a (0x10000 bytes on either device), AWG 1 plays a and b.
  const std::vector<Case> cases = {
      {"one AWG", DEVICE_TYPE_TALUMBO, 1, 0, 0x10000, true},
      {"Talumbo group, first AWG", DEVICE_TYPE_TALUMBO, 2, 0, 0x10000, true},
      {"Talumbo group, second AWG", DEVICE_TYPE_TALUMBO, 2, 1, 0x30000, false},
      {"Vosket group takes the largest list", DEVICE_TYPE_VOSKET, 2, 0, 0x30000, true},
      {"no AWG index", DEVICE_TYPE_TALUMBO, 2, ~0ull, 0, true},
  };
  for (const auto& c : cases) {
    PlacementSetup setup(c.deviceType);
    setup.config.coreCount = c.coreCount;
    setup.config.coreIndex = c.coreIndex;
    setup.wave("a", 1, 0x8000);
    setup.wave("b", 1, 0x10000);
    // A group lists one waveform per AWG, with "-" for none. Here a is in both lists and b only in
    // the second, giving 0x10000 bytes for AWG 0 and 0x10000 + 0x20000 = 0x30000 for AWG 1.
    const std::string program = c.coreCount == 1 ? "play a" : "play a group=a,a; dummy -,b";
    NodeTree& tree = setup.build(program);
    tree.place();
    // On Talumbo the list of the configured AWG counts, and 0x30000 exceeds its memory. On Vosket
    // index 0 still yields 0x30000, the largest list of the group, which fits there.
    EXPECT_EQ(tree.maxGroupBytes(), c.bytes) << c.name;
    EXPECT_EQ(tree.allFit, c.allFit) << c.name;
  }
}

TEST(NodeTreeLevels, AVosketGroupThatDoesNotFitIsWarned) {
  struct Case {
    std::string name;
    DeviceType deviceType;
    uint64_t coreCount;
    uint32_t values;
    bool warned;
  };
  // Vosket has 0x100000 bytes of memory, Talumbo 0x20000.
  const std::vector<Case> cases = {
      {"Vosket group too large", DEVICE_TYPE_VOSKET, 2, 0x60000, true},
      {"Vosket group fitting", DEVICE_TYPE_VOSKET, 2, 0x8000, false},
      {"one Vosket AWG too large", DEVICE_TYPE_VOSKET, 1, 0x60000, false},
      {"Talumbo group too large", DEVICE_TYPE_TALUMBO, 2, 0x10000, false},
  };
  for (const auto& c : cases) {
    PlacementSetup setup(c.deviceType);
    setup.config.coreCount = c.coreCount;
    setup.wave("a", 1, c.values);
    setup.wave("b", 1, c.values);
    // The swapped groups put both waveforms into the list of each AWG. With 0x60000 values that is
    // 2 * 0xc0000 = 0x180000 bytes, above Vosket's memory; with 0x8000 values it is 0x20000 and
    // fits.
    NodeTree& tree = setup.build(c.coreCount == 1 ? "play a; play b" : "play a group=a,b; play b group=b,a");
    tree.place();
    // Comparing the whole message list also shows that the warning comes once and that nothing
    // else is reported. A single AWG or a Talumbo group that is too large stays silent here.
    const std::vector<std::string> expected =
        c.warned ? std::vector<std::string>{ErrorMessages::text(44)} : std::vector<std::string>{};
    EXPECT_EQ(setup.messages, expected) << c.name;
  }
}
