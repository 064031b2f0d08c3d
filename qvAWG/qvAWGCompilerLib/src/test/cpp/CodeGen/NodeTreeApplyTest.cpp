/*
 * Runs small programs, written as text, through NodeTree::apply and checks the instruction list it
 * returns. PlacementSetup builds the tree, place usually comes next, and apply then merges
 * configuration words, preloads and handshakes into the list from programList, matching nodes to
 * entries by id. One test compares whole listings with a stored one, while the others pin single
 * rules: which words are written, whose line and element an inserted entry takes, and when an
 * error or a cancel ends the walk.
 */
#include "ApplyTestSupport.hpp"
#include "Assembler/AsmToString.hpp"
#include "CodeGen/NodeTree.hpp"
#include "CodeGen/OpcodeTable.hpp"
#include "FrontEnd/Resources.hpp"
#include "NodeTreeTestSupport.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::applySection;
using vextro::testing::asmListing;
using vextro::testing::goldenListing;
using vextro::testing::PlacementSetup;
using vextro::testing::programList;

namespace {

// s and t are small one-channel waveforms, d has two channels; a, b and c
// take 0x60000 bytes on Vosket, so two fit into its memory and three do not.
PlacementSetup& applyWaves(PlacementSetup& setup) {
  setup.wave("s", 1, 64)->address = 0x100;
  setup.wave("t", 1, 64)->address = 0x200;
  setup.wave("d", 2, 128)->address = 0x300;
  // Each start lies 0x60000 behind the last, the byte size of one of these waves, so they do not
  // overlap: 0x1000, 0x61000, 0xc1000.
  uint32_t address = 0x1000;
  for (const char* name : {"a", "b", "c"}) {
    setup.wave(name, 1, 0x30000)->address = address;
    address += 0x60000;
  }
  return setup;
}

std::vector<std::string> applyTexts(const AsmList& list) {
  std::vector<std::string> texts;
  for (const Asm& entry : list) {
    if (entry.instruction.command != COMMAND_EMPTY) {
      texts.push_back(asmToString(entry.instruction));
    }
  }
  return texts;
}

size_t applyCount(const AsmList& list, const std::string& mnemonic) {
  return static_cast<size_t>(std::count_if(list.begin(), list.end(), [&](const Asm& entry) {
    return entry.instruction.command == opcodeOf(mnemonic);
  }));
}

// The position of the entry of the id.
size_t applyPositionOf(const AsmList& list, int32_t asmId) {
  const auto found =
      std::find_if(list.begin(), list.end(), [asmId](const Asm& entry) { return entry.asmId == asmId; });
  // An id that is not in the list gives list.size(), so a caller comparing positions sees a
  // mismatch rather than an error.
  return static_cast<size_t>(found - list.begin());
}

std::string applyError(NodeTree& tree, const AsmList& list) {
  try {
    tree.apply(list);
  } catch (const QVAWGCompilerException& e) {
    return e.what();
  }
  return "no error";
}

// Says cancel from its n-th question on and counts the questions.
class ApplyCancelAt : public CancelCallback {
public:
  explicit ApplyCancelAt(int at) : m_at(at) {}
  // Once the count reaches m_at the answer stays true, so a loop that asks again after its body
  // also stops. The method is const, hence the mutable counter.
  bool cancel() const override { return ++asked >= m_at; }
  mutable int asked = 0;

private:
  int m_at;
};

} // namespace

TEST(NodeTreeApply, ConfigurationWordsSyncsAndTriggerWaits) {
  struct Case {
    std::string name;
    std::string program;
    DeviceType deviceType;
    uint64_t coreCount;
    uint64_t coreIndex;
  };
  // The listings of these cases are joined in this order and compared with one stored text, so
  // adding or moving a case changes that text as well.
  const std::vector<Case> cases = {
      {"no plays", "sync; wtrig 2; setvar 3; rate 2; precomp 1", DEVICE_TYPE_TALUMBO, 1, 0},
      {"every play shares one configuration", "play s; play t", DEVICE_TYPE_TALUMBO, 1, 0},
      {"a shared word above 24 bits", "play s trig=1; play t trig=1", DEVICE_TYPE_TALUMBO, 1, 0},
      {"the settings change at the second play", "play s; play d; play d", DEVICE_TYPE_TALUMBO, 1, 0},
      {"a word above 24 bits at a play", "play s; play d trig=2", DEVICE_TYPE_VOSKET, 1, 0},
      {"the body's first play follows the body's end", "play s; loop { play s; play d }", DEVICE_TYPE_TALUMBO,
       1, 0},
      {"the body's first play behind a sync", "play s; loop { sync; play s; play d }", DEVICE_TYPE_TALUMBO, 1,
       0},
      {"a loop body ending as it starts", "play d; loop { play s; play s }; play s", DEVICE_TYPE_TALUMBO, 1,
       0},
      {"alternatives start from the settings before the branch",
       "play s; branch { play s | play d | sync }; play s", DEVICE_TYPE_TALUMBO, 1, 0},
      {"an alternative in a loop body", "play d; loop { branch { play s | play d } }", DEVICE_TYPE_TALUMBO, 1,
       0},
      {"rates in effect", "rate 2; play s; play s rate=3; play s; pause len=32", DEVICE_TYPE_TALUMBO, 1, 0},
      {"the leader's handshake", "sync; wtrig 1", DEVICE_TYPE_TALUMBO, 2, 0},
      {"a follower's handshake", "sync", DEVICE_TYPE_TALUMBO, 2, 1},
      {"a channel group whose waveforms fit", "play t group=s,t; dummy s,-; sync", DEVICE_TYPE_VOSKET, 2, 1},
      {"a channel group whose waveforms do not fit",
       "play a group=a,b; play b group=b,c; dummy c,a; table 3 c; sync", DEVICE_TYPE_VOSKET, 2, 0},
  };
  std::string actual;
  for (const auto& c : cases) {
    PlacementSetup setup(c.deviceType);
    setup.config.coreCount = c.coreCount;
    setup.config.coreIndex = c.coreIndex;
    actual += applySection(applyWaves(setup), c.name, c.program);
  }
  EXPECT_EQ(actual, goldenListing("apply", actual, "lists"));
}

TEST(NodeTreeApply, ProgramsStartWithTheConfigurationInEffect) {
  struct Case {
    std::string program;
    std::vector<std::string> first;
    size_t words;
  };
  // The words follow the layout of PlayConfig::word. 5242816 is 0x4fffc0: the full inverse mask in
  // bits 6-19 plus bit 22, set while the rate is unknown. One channel adds 1, giving 5242817. With
  // rate 3, bit 22 goes away and 3 << 2 comes in: 0xfffcd, or 1048525. trig=1 sets bit 28, and
  // 0x104fffc1 is then loaded as its low 12 bits, 4033, and the rest, 66815, and written from a
  // register by cwvfr.
  const std::vector<Case> cases = {
      // No plays: no channel named, no rate known.
      {"sync; wtrig 2", {"\tcwvf 5242816"}, 1},
      // One configuration (rate in effect unknown): once, in front of the
      // root, before the preloads.
      {"play s; play t", {"\tcwvf 5242817", "\taddi R5, R0, 256"}, 1},
      {"rate 3; play s; play t", {"\tcwvf 1048525", "\taddi R5, R0, 256"}, 1},
      {"play s trig=1; play t trig=1",
       // The ori of a word above 20 bits, as the builder splits it.
       {"\taddi R5, R0, 4033", "\taddiu R5, R5, 66815", "\torr R5, R0", "\tcwvfr R5"},
       1},
      {"play s; play d", {"\tcwvf 5242816", "\taddi R5, R0, 256"}, 3},
  };
  for (const auto& c : cases) {
    PlacementSetup setup;
    NodeTree& tree = applyWaves(setup).build(c.program);
    tree.place();
    const AsmList list = tree.apply(programList(setup));
    const std::vector<std::string> texts = applyTexts(list);
    // Stops here, since the range below would otherwise run past the end of a list that is too
    // short.
    ASSERT_GE(texts.size(), c.first.size()) << c.program;
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + c.first.size()), c.first)
        << asmListing(list);
    if (c.program.find("play") == std::string::npos) {
      // Nothing else stands before the root's entry.
      EXPECT_EQ(applyPositionOf(list, setup.rootEntry.asmId), c.first.size()) << asmListing(list);
    }
    // When the plays differ, a word without channels stands in front and each change writes its
    // own, which makes three for play s; play d.
    EXPECT_EQ(applyCount(list, "cwvf") + applyCount(list, "cwvfr"), c.words) << asmListing(list);
  }
}

TEST(NodeTreeApply, TheConfigurationWordTakesTheRootsElement) {
  PlacementSetup setup;
  NodeTree& tree = applyWaves(setup).build("play s trig=1");
  tree.place();
  AsmList list = programList(setup);
  list.front().elementId = 7;
  list.front().line = 3;
  const AsmList rewritten = tree.apply(list);
  ASSERT_EQ(applyCount(rewritten, "cwvfr"), 1u) << asmListing(rewritten);
  // The word and the ori before it come first, the preload follows.
  const size_t word = static_cast<size_t>(
      std::find_if(rewritten.begin(), rewritten.end(),
                   [](const Asm& entry) { return entry.instruction.command == opcodeOf("cwvfr"); }) -
      rewritten.begin());
  // The entries that load the word into a register keep element -1; the word itself and the
  // preload behind it take the root's 7. The line is taken over by each of them.
  for (size_t i = 0; i < applyPositionOf(rewritten, setup.rootEntry.asmId); ++i) {
    EXPECT_EQ(rewritten[i].elementId, i < word ? -1 : 7) << i << "\n" << asmListing(rewritten);
    EXPECT_EQ(rewritten[i].line, 3) << i;
  }
}

TEST(NodeTreeApply, EntriesTakeTheLineAndElementOfTheEntryTheyStandBefore) {
  PlacementSetup setup;
  NodeTree& tree = applyWaves(setup).build("sync; play s; play d trig=1");
  tree.place();
  AsmList list = programList(setup);
  std::set<int32_t> given;
  // Distinct values per entry show where an inherited line or element came from, and the ids tell
  // given entries from inserted ones.
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].line = static_cast<int32_t>(10 + i);
    list[i].elementId = static_cast<int32_t>(20 + i);
    given.insert(list[i].asmId);
  }
  const AsmList rewritten = tree.apply(list);
  // The word in front of everything keeps what it was built with.
  ASSERT_EQ(applyTexts({rewritten.front()}), std::vector<std::string>{"\tcwvf 5242816"});
  EXPECT_EQ(rewritten.front().elementId, -1);
  int32_t line = -1;
  int32_t element = -1;
  // Goes backwards, because an inserted entry belongs to the next given one, whose line and
  // element are then already known. Index 0 is left out, as the word in front was checked above.
  for (size_t i = rewritten.size() - 1; i > 0; --i) {
    if (given.count(rewritten[i].asmId) != 0) {
      line = rewritten[i].line;
      element = rewritten[i].elementId;
      continue;
    }
    EXPECT_EQ(rewritten[i].line, line) << i << "\n" << asmListing(rewritten);
    EXPECT_EQ(rewritten[i].elementId, element) << i << "\n" << asmListing(rewritten);
  }
}

TEST(NodeTreeApply, ASyncOfAChannelGroupIsAHandshake) {
  struct Case {
    uint64_t coreCount;
    uint64_t coreIndex;
    bool handshake;
    bool leader;
  };
  const std::vector<Case> cases = {
      {1, 0, false, false}, {2, 0, true, true}, {2, 1, true, false}, {3, 2, true, false}};
  for (const auto& c : cases) {
    PlacementSetup setup;
    setup.config.coreCount = c.coreCount;
    setup.config.coreIndex = c.coreIndex;
    NodeTree& tree = setup.build("sync");
    tree.place();
    const AsmList list = tree.apply(programList(setup));
    std::vector<std::string> expected{"\tcwvf 5242816"};
    if (c.handshake) {
      // The first register drawn is the handshake's second operand.
      AsmCommands builders(DEVICE_TYPE_TALUMBO);
      // The expectation comes from the builder itself, so the test pins the two registers and the
      // role, not how a handshake is encoded.
      for (const Asm& entry : builders.nodeAccess(2, 1, c.leader)) {
        expected.push_back(asmToString(entry.instruction));
      }
    }
    EXPECT_EQ(applyTexts(list), expected) << c.coreCount << " " << c.coreIndex;
  }
}

TEST(NodeTreeApply, ACoreIndexOutsideTheGroupFails) {
  struct Case {
    uint64_t coreCount;
    uint64_t coreIndex;
    std::string error;
  };
  // The index counts from 0 and must be below the count, so a group of zero has no valid index.
  const std::vector<Case> cases = {
      {2, 2, "invalid device nr 2, just 2 devices activated"},
      {2, std::numeric_limits<uint64_t>::max(),
       "invalid device nr 18446744073709551615, just 2 devices activated"},
      {0, 0, "invalid device nr 0, just 0 devices activated"},
  };
  for (const auto& c : cases) {
    PlacementSetup setup;
    NodeTree& tree = setup.build("sync");
    // The tree reads the configuration at apply time, so a change made after the build still takes
    // effect.
    setup.config.coreCount = c.coreCount;
    setup.config.coreIndex = c.coreIndex;
    EXPECT_EQ(applyError(tree, programList(setup)), c.error);
  }
  // A tree without root rewrites nothing and checks nothing.
  PlacementSetup empty;
  NodeTree& tree = empty.build("");
  tree.root.reset();
  empty.config.coreIndex = 5;
  EXPECT_TRUE(tree.apply({}).empty());
}

TEST(NodeTreeApply, ANodeWithoutEntryFails) {
  PlacementSetup setup;
  NodeTree& tree = applyWaves(setup).build("sync; play s; wtrig 1");
  tree.place();
  // Positions follow the program behind the root's entry: 0 is the root, 2 the play and 3 the
  // trigger wait. Each round takes a fresh list, while the same tree is applied again after the
  // failure.
  for (const size_t removed : {0u, 2u, 3u}) {
    AsmList list = programList(setup);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(removed));
    EXPECT_EQ(applyError(tree, list), "invalid identifier while placing the fetch and play commands")
        << removed;
  }
}

// The walk asks after every node; a loop body stops after the node it was
// at, then the loop's own chain after the loop, and no list comes back.
TEST(NodeTreeApply, ACancelStopsTheWalkAndTheRewrite) {
  struct Case {
    int cancelAt;
    int asked;
    int registersDrawn;
  };
  // Nodes in walk order: root, first sync of the body, second sync, the
  // loop, the last sync; each sync draws two registers.
  const std::vector<Case> cases = {{1, 1, 0}, {2, 3, 2}, {3, 4, 4}, {4, 4, 4}, {5, 5, 6}};
  for (const auto& c : cases) {
    PlacementSetup setup;
    // A sync draws registers just for a handshake, which takes a group of at least two; the
    // registers show how far the walk came.
    setup.config.coreCount = 2;
    NodeTree& tree = setup.build("loop { sync; sync }; sync");
    tree.place();
    const auto cancel = std::make_shared<ApplyCancelAt>(c.cancelAt);
    tree.cancelCallback = cancel;
    EXPECT_THROW(tree.apply(programList(setup)), QVInterruptException) << c.cancelAt;
    EXPECT_EQ(cancel->asked, c.asked) << c.cancelAt;
    // The first register is 1, so after two draws the next one is 3. The static counter has to
    // start over with each PlacementSetup for this to hold.
    EXPECT_EQ(Resources::nextRegister(), 1 + c.registersDrawn) << c.cancelAt;
  }
  // Never cancelled, or the callback gone: the whole list.
  for (const bool kept : {true, false}) {
    PlacementSetup setup;
    NodeTree& tree = setup.build("loop { sync }; sync");
    tree.place();
    auto cancel = std::make_shared<ApplyCancelAt>(100);
    tree.cancelCallback = cancel;
    if (!kept) {
      cancel.reset();
    }
    // Without a handshake the syncs add nothing, so the list grows by just the configuration word
    // in front.
    EXPECT_EQ(tree.apply(programList(setup)).size(), programList(setup).size() + 1);
    if (kept) {
      // The root, the sync in the body, the loop and the last sync ask once each.
      EXPECT_EQ(cancel->asked, 4);
    }
  }
}

TEST(NodeTreeApply, ChannelWordsFollowTheWrittenConfigurations) {
  struct Case {
    std::string program;
    size_t written;
    uint32_t channelMask;
    bool anyChannelFlag;
  };
  // channelMask collects the complement of out from each written configuration: 0x3ffd gives
  // 0xffffc002, and the default 0x3fff gives 0xffffc000. The word in front that names no channel
  // is not counted, as sync alone shows with 0. In the last case the table entry and the
  // configuration shared by both plays count one each, and second raises the flag.
  const std::vector<Case> cases = {
      {"sync", 0, 0, false},
      // The shared configuration once.
      {"play s; play t", 1, 0xffffc000, false},
      // Each play whose word is written.
      {"play s; play d; play d", 2, 0xffffc000, false},
      {"play s out=0x3ffd; play d", 2, 0xffffc002, false},
      // Every table entry.
      {"table 0 s; table 1 d out=0x3ffe", 2, 0xffffc001, false},
      {"table 0 s second; play s out=0x3ffd; play s out=0x3ffd", 2, 0xffffc002, true},
  };
  for (const auto& c : cases) {
    PlacementSetup setup;
    NodeTree& tree = applyWaves(setup).build(c.program);
    tree.place();
    tree.apply(programList(setup));
    EXPECT_EQ(tree.tableConfigs.size(), c.written) << c.program;
    EXPECT_EQ(tree.channelMask(), c.channelMask) << c.program;
    EXPECT_EQ(tree.anyChannelFlag(), c.anyChannelFlag) << c.program;
  }
}
