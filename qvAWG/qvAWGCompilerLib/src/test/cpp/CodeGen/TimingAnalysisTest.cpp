/*
 * Checks how TimingAnalysis turns a list of assembler entries into delays on the links of a
 * program graph, and how delays add up in sequence. In the fixture, link() builds the graph, add()
 * appends entries tagged with their element's id, and run() analyses both, so links and entries
 * must be in place before it. delay() then reads a link by index; the value is the time spent in
 * the element which that link leaves.
 */
#include "CodeGen/TimingAnalysis.hpp"
#include "AsmListTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::asmEntry;
using vextro::testing::labelEntry;

namespace {

const DeviceConstants talumboTimingConstants = getDeviceConstants(DEVICE_TYPE_TALUMBO);

// Elements 1 to 4 after the start element 0; links and entries refer to
// elements by these indices.
class TimingAnalysisFixture : public ::testing::Test {
protected:
  TimingAnalysisFixture() {
    elements.emplace_back(ELEMENT_START, "", "global", 0);
    for (int i = 1; i <= 4; ++i) {
      elements.emplace_back(ELEMENT_INST, "s" + std::to_string(i), "global", i);
    }
    for (const Element& element : elements) {
      graph.addElement(element);
    }
  }

  // Links are numbered in the order of these calls, so delay(1) belongs to the second one.
  void link(int from, int to) {
    graph.openLink(elements[static_cast<std::size_t>(from)], "", 0);
    graph.closeLink(elements[static_cast<std::size_t>(to)], 0);
  }
  // Entries run in the order they are appended, whatever element they carry, so the blocks of two
  // elements may alternate.
  void add(int element, Asm entry) {
    entry.elementId = elements[static_cast<std::size_t>(element)].id;
    entries.push_back(std::move(entry));
  }
  void run() { TimingAnalysis(talumboTimingConstants, entries).analyze(graph, 0, Delay::zero(), -1); }
  const Delay& delay(std::size_t link) const { return graph.getLinks().at(link).delay; }

  std::vector<Element> elements;
  ProgramGraph graph{talumboTimingConstants};
  AsmList entries;
};

void expectDelay(const Delay& delay, int64_t min, int32_t kind, const std::string& what) {
  EXPECT_EQ(delay.min, min) << what;
  EXPECT_EQ(delay.kind, kind) << what;
}

} // namespace

TEST(TimingDelaySum, SequentialAddition) {
  struct Case {
    Delay a, c, sum;
  };
  // An exact delay shifts a range: 2 plus 3 to 5 gives 5 to 7. The order of the operands matters,
  // as a range followed by an approximate delay expects exact zero, but approximate 2 followed by
  // 3 to 6 expects approximate 6.
  const std::vector<Case> cases = {
      {{2, 0, DELAY_EXACT, 0}, {3, 0, DELAY_EXACT, 0}, {5, 0, DELAY_EXACT, 0}},
      {{2, 0, DELAY_EXACT, 0}, {3, 5, DELAY_RANGE, 0}, {5, 7, DELAY_RANGE, 0}},
      {{2, 4, DELAY_RANGE, 0}, {3, 0, DELAY_EXACT, 0}, {5, 7, DELAY_RANGE, 0}},
      {{2, 4, DELAY_RANGE, 0}, {3, 0, DELAY_APPROXIMATE, 0}, {0, 0, DELAY_EXACT, 0}},
      {{2, 0, DELAY_APPROXIMATE, 0}, {3, 6, DELAY_RANGE, 0}, {6, 0, DELAY_APPROXIMATE, 0}},
      {{2, 0, DELAY_AT_LEAST, 0}, {3, 6, DELAY_RANGE, 0}, {5, 8, DELAY_RANGE, 0}},
      {{2, 0, DELAY_AT_LEAST, 0}, {3, 0, DELAY_APPROXIMATE, 0}, {5, 0, DELAY_APPROXIMATE, 0}},
      {{2, 0, DELAY_EXACT, 0}, {1, 0, DELAY_AT_LEAST, 0}, {3, 0, DELAY_AT_LEAST, 0}},
  };
  for (const Case& c : cases) {
    const Delay sum = addSequential(c.a, c.c);
    EXPECT_EQ(sum.min, c.sum.min) << c.a.kind << "+" << c.c.kind;
    EXPECT_EQ(sum.max, c.sum.max) << c.a.kind << "+" << c.c.kind;
    EXPECT_EQ(sum.kind, c.sum.kind) << c.a.kind << "+" << c.c.kind;
  }
}

TEST_F(TimingAnalysisFixture, ArmedWaitTimerPaysOffAtTheTrigger) {
  for (int i = 0; i < 4; ++i) {
    link(i, i + 1);
  }
  add(1, asmEntry("addi", 1, -1, 0, {96}));
  add(1, asmEntry("addiu", 2, -1, 0, {0x20000}));
  add(1, asmEntry("addiu", 3, -1, 0, {0x20000}));
  add(2, asmEntry("st", -1, -1, 1, {26}));
  // R2 and R3 hold the same 0x20000 and 96 was stored to 26 before, so the wait is known: 96 + 4 =
  // 100 cycles.
  add(3, asmEntry("wtrig", -1, 2, 3));
  add(4, asmEntry("end", -1, -1, -1));
  run();
  expectDelay(delay(1), 3, DELAY_EXACT, "set-up");
  expectDelay(delay(2), 1, DELAY_EXACT, "store");
  expectDelay(delay(3), 100, DELAY_EXACT, "wtrig");
}

TEST_F(TimingAnalysisFixture, TriggerOnOtherValuesTakesAtLeastOneCycle) {
  link(0, 1);
  link(1, 2);
  add(1, asmEntry("addiu", 2, -1, 0, {0x20000}));
  add(1, asmEntry("st", -1, -1, 2, {26}));
  add(1, asmEntry("wtrig", -1, 2, 0));
  add(2, asmEntry("end", -1, -1, -1));
  run();
  // One cycle each for addiu, st and wtrig makes 3, a lower bound because the wait is open-ended.
  expectDelay(delay(1), 3, DELAY_AT_LEAST, "wtrig on R0");
}

TEST_F(TimingAnalysisFixture, PrefetchWaitIsApproximate) {
  link(0, 1);
  link(1, 2);
  link(2, 3);
  add(1, asmEntry("prf", -1, 0, 0, {320}));
  add(2, asmEntry("wprf", -1, -1, -1));
  add(3, asmEntry("end", -1, -1, -1));
  run();
  expectDelay(delay(1), 1, DELAY_EXACT, "prf");
  expectDelay(delay(2), 20, DELAY_APPROXIMATE, "wprf");
}

TEST_F(TimingAnalysisFixture, PlayTimerFollowsChannelsAndRate) {
  struct Case {
    int32_t select;
    int64_t wait;
  };
  // Two channels at rate 0: 50 cycles; rate 1 doubles it; no channel
  // selected counts as one channel.
  for (const Case& c : {Case{3, 50}, Case{1 | (1 << 2), 200}, Case{0, 100}}) {
    // Hides the fixture's graph, so each case starts without links. link(), add() and run() work
    // on the members and can't be used here.
    ProgramGraph graph(talumboTimingConstants);
    for (const Element& element : elements) {
      graph.addElement(element);
    }
    AsmList list;
    auto push = [&](int element, Asm entry) {
      entry.elementId = elements[static_cast<std::size_t>(element)].id;
      list.push_back(std::move(entry));
    };
    for (int i = 0; i < 3; ++i) {
      graph.openLink(elements[static_cast<std::size_t>(i)], "", 0);
      graph.closeLink(elements[static_cast<std::size_t>(i + 1)], 0);
    }
    push(1, asmEntry("cwvf", -1, -1, -1, {c.select}));
    push(1, asmEntry("wvf", -1, 0, -1, {1600}));
    push(2, asmEntry("wvf", -1, 0, -1, {1600}));
    push(3, asmEntry("end", -1, -1, -1));
    TimingAnalysis(talumboTimingConstants, list).analyze(graph, 0, Delay::zero(), -1);
    // Link 2 leaves the second wvf, which waits for the first to finish. Select 3 gives 1600 / 2
    // channels / 16 per cycle = 50; select 5 gives 1600 * 2 / 16 = 200 for one channel at rate 1.
    expectDelay(graph.getLinks()[2].delay, c.wait, DELAY_EXACT, "select " + std::to_string(c.select));
  }
}

TEST_F(TimingAnalysisFixture, KnownBrgzBranchesWhenNotNegative) {
  for (const int32_t value : {0, -1}) {
    ProgramGraph graph(talumboTimingConstants);
    for (const Element& element : elements) {
      graph.addElement(element);
    }
    const std::vector<std::pair<int, int>> links = {{0, 1}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& [from, to] : links) {
      graph.openLink(elements[static_cast<std::size_t>(from)], "", 0);
      graph.closeLink(elements[static_cast<std::size_t>(to)], 0);
    }
    // add() fills the member list, which still holds the previous value's entries.
    entries.clear();
    add(1, asmEntry("addi", 1, -1, 0, {value}));
    add(1, asmEntry("brgz", -1, -1, 1, {}, "skip"));
    add(2, asmEntry("nop", -1, -1, -1));
    add(3, labelEntry("skip"));
    add(3, asmEntry("end", -1, -1, -1));
    TimingAnalysis(talumboTimingConstants, entries).analyze(graph, 0, Delay::zero(), -1);
    const bool taken = value == 0;
    // Link 1 is the fall-through, link 2 the jump. The path taken costs 1 for addi plus 3 for
    // brgz; the link not followed keeps a min of -1.
    EXPECT_EQ(graph.getLinks()[1].delay.min, taken ? -1 : 4) << value;
    EXPECT_EQ(graph.getLinks()[2].delay.min, taken ? 4 : -1) << value;
  }
}

TEST_F(TimingAnalysisFixture, LoadedLoopIsFollowedBothWaysUntilAMergeIsRefused) {
  link(0, 1);
  link(1, 2);
  link(2, 3);
  link(2, 1);
  add(1, labelEntry("loop"));
  add(1, asmEntry("ld", 1, -1, -1, {40}));
  add(2, asmEntry("brnz", -1, -1, 1, {}, "loop"));
  add(3, asmEntry("end", -1, -1, -1));
  run();
  // Link 1 is crossed once from the start and four times over the back link, 1 + 4 = 5. The fifth
  // merge is refused and its path stops, so links 2 and 3 stay at 4.
  const std::vector<int32_t> counts = {1, 5, 4, 4};
  for (std::size_t k = 0; k < counts.size(); ++k) {
    EXPECT_EQ(delay(k).count, counts[k]) << k;
  }
  expectDelay(delay(1), 1, DELAY_EXACT, "loop body");
  expectDelay(delay(2), 3, DELAY_EXACT, "fall-through");
  expectDelay(delay(3), 3, DELAY_EXACT, "back");
}

TEST_F(TimingAnalysisFixture, Failures) {
  struct Case {
    std::vector<Asm> list;
    std::string text;
  };
  const int32_t beyond = static_cast<int32_t>(talumboTimingConstants.registerCount) + 1;
  // The brnz case lacks both a register and the label z, and the register is what gets reported,
  // by quoting the entry. The R17 text relies on a device with 16 registers.
  const std::vector<Case> cases = {
      {{asmEntry("jmp", -1, -1, -1, {}, "x")}, "label 'x' not found"},
      {{asmEntry("brz", -1, -1, 0, {}, "y")}, "label 'y' not found"},
      {{asmEntry("addi", beyond, -1, 0, {1})}, "\taddi R17, R0, 1"},
      {{asmEntry("brnz", -1, -1, -1, {}, "z")}, "\tbrnz z"},
      {{labelEntry("l"), asmEntry("wvf", -1, 0, -1, {64}), asmEntry("jmp", -1, -1, -1, {}, "l")},
       "Ops! Sorry, your simulation didn't reach an end"},
  };
  for (const Case& c : cases) {
    // A new graph drops the previous case's links and delays, and needs the elements again.
    graph = ProgramGraph(talumboTimingConstants);
    for (const Element& element : elements) {
      graph.addElement(element);
    }
    link(0, 1);
    entries.clear();
    for (const Asm& entry : c.list) {
      add(1, entry);
    }
    try {
      run();
      ADD_FAILURE() << c.text;
    } catch (const TimingAnalysisException& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  EXPECT_STREQ(TimingAnalysisException("").what(), "TimingAnalysis Exception");
}

TEST_F(TimingAnalysisFixture, ManyUndecidedBranchesNeedNoDeepStack) {
  link(0, 1);
  link(1, 2);
  constexpr int branches = 100000;
  add(1, asmEntry("jmp", -1, -1, -1, {}, "start"));
  add(2, labelEntry("done"));
  add(2, asmEntry("end", -1, -1, -1));
  add(1, labelEntry("start"));
  add(1, asmEntry("ld", 1, -1, -1, {40}));
  // R1 is loaded and so unknown: each branch leaves a second path to follow, and recursion would
  // nest 100000 deep.
  for (int i = 0; i < branches; ++i) {
    add(1, asmEntry("brnz", -1, -1, 1, {}, "done"));
  }
  // The path that takes no branch ends here in element 1 without crossing link 1, so the count
  // isn't one higher.
  add(1, asmEntry("end", -1, -1, -1));
  run();
  // Every branch path merges once more into the refusing link.
  EXPECT_EQ(delay(1).count, branches);
}
