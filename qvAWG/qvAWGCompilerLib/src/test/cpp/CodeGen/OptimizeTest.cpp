/*
 * Checks the passes of Optimize on short hand-written instruction lists. Each test builds an
 * AsmList, gets an Optimize from makeOptimize with the flags it needs, calls run or prepare, and
 * compares the returned list through optimizeShape or looks at single fields. Entries removed by a
 * pass stay in the list as empty ones, so positions in the result match the input, except where
 * constants are reloaded and entries are added. Register 0 reads as zero. Registers may be
 * renumbered, so several checks compare them with each other instead of with fixed numbers.
 */
#include "CodeGen/Optimize.hpp"
#include "AsmListTestSupport.hpp"
#include "CodeGen/Node.hpp"
#include "FrontEnd/Resources.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vextro;
using vextro::testing::asmEntry;
using vextro::testing::labelEntry;
using vextro::testing::messageEntry;

namespace {

// Lives until the program ends, longer than the Optimize objects built from it.
const DeviceConstants talumboOptimizeConstants = getDeviceConstants(DEVICE_TYPE_TALUMBO);

struct OptimizeMessages {
  std::vector<std::pair<std::string, int32_t>> errors;
  std::vector<std::pair<std::string, int32_t>> infos;
};

// The callbacks keep the raw pointer, so messages must outlive the Optimize; with null the texts
// are dropped.
Optimize makeOptimize(uint64_t flags, OptimizeMessages* messages = nullptr,
                      std::weak_ptr<CancelCallback> cancel = {}) {
  return Optimize(
      talumboOptimizeConstants, flags,
      [messages](const std::string& text, int32_t line) {
        if (messages != nullptr) {
          messages->errors.emplace_back(text, line);
        }
      },
      [messages](const std::string& text, int32_t line) {
        if (messages != nullptr) {
          messages->infos.emplace_back(text, line);
        }
      },
      std::move(cancel));
}

// The commands of the list, "-" for an empty entry, labels as "name:".
std::vector<std::string> optimizeShape(const AsmList& list) {
  std::vector<std::string> shape;
  for (const Asm& entry : list) {
    const Assembler& in = entry.instruction;
    if (in.command == COMMAND_EMPTY) {
      shape.emplace_back("-");
    } else if (in.command == COMMAND_LABEL) {
      shape.push_back(in.label + ":");
    } else {
      // The blank stays when there is no label, which is why expected shapes read "nop " and "st
      // ".
      shape.push_back(mnemonicOf(in.command) + " " + in.label);
    }
  }
  return shape;
}

using Shape = std::vector<std::string>;

// Asks for cancellation at the first poll, so a pass that polls it must stop.
class AlwaysCancel : public CancelCallback {
public:
  bool cancel() const override { return true; }
};

} // namespace

TEST(OptimizeUnreachable, CodeAfterAJumpGoesUpToAnEarlierTargetedLabel) {
  // This brz tests register 0, which is zero, so the branch is taken every time and acts as a jump
  // to X.
  AsmList list = {asmEntry("brz", -1, -1, 0, {}, "X"),
                  asmEntry("nop", -1, -1, -1),
                  labelEntry("Y"),
                  asmEntry("nop", -1, -1, -1),
                  labelEntry("X"),
                  asmEntry("nop", -1, -1, -1),
                  asmEntry("brnz", -1, -1, 1, {}, "Y")};
  // The node is there to show that removal clears it together with the instruction.
  list[3].node = makeNode(NodeKind::Play, list[3].asmId);
  Optimize optimize = makeOptimize(OPTIMIZE_UNREACHABLE | OPTIMIZE_BRANCH_TO_NEXT);
  const AsmList result = optimize.prepare(list);
  EXPECT_EQ(optimizeShape(result), (Shape{"brz X", "-", "Y:", "-", "X:", "nop ", "brnz Y"}));
  EXPECT_EQ(result[3].node, nullptr);
  // With no flags set, prepare returns a list of the same shape.
  EXPECT_EQ(optimizeShape(makeOptimize(0).prepare(list)), optimizeShape(list));
}

TEST(OptimizeBranches, BranchToTheNextLabel) {
  struct Case {
    AsmList list;
    Shape shape;
  };
  Asm kept = asmEntry("brz", -1, -1, 4, {}, "L");
  kept.keep = true;
  // Empty entries and other labels between a branch and its target are not code, so the first
  // branch goes. The second stays because its entry is marked keep, the third because it skips a
  // nop.
  const std::vector<Case> cases = {
      {{asmEntry("brz", -1, -1, 4, {}, "L"), Asm(), labelEntry("M"), labelEntry("L")},
       {"-", "-", "M:", "L:"}},
      {{kept, Asm(), labelEntry("L")}, {"brz L", "-", "L:"}},
      {{asmEntry("brz", -1, -1, 4, {}, "L"), asmEntry("nop", -1, -1, -1), labelEntry("L")},
       {"brz L", "nop ", "L:"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(optimizeShape(makeOptimize(OPTIMIZE_BRANCH_TO_NEXT).run(c.list)), c.shape);
  }
}

TEST(OptimizeLabels, UnusedLabelsGoAdjacentOnesMerge) {
  const AsmList list = {labelEntry("first"),
                        asmEntry("nop", -1, -1, -1),
                        labelEntry("A"),
                        labelEntry("B"),
                        asmEntry("nop", -1, -1, -1),
                        asmEntry("brnz", -1, -1, 1, {}, "A"),
                        asmEntry("jmp", -1, -1, -1, {}, "B")};
  // Nothing refers to first, so it goes. A and B mark the same place: A stays, and the jump to B
  // is redirected to A.
  const AsmList result = makeOptimize(OPTIMIZE_UNUSED_LABELS).run(list);
  EXPECT_EQ(optimizeShape(result), (Shape{"-", "nop ", "A:", "-", "nop ", "brnz A", "jmp A"}));
  // The removed label loses its name along with its command.
  EXPECT_EQ(result[0].instruction.label, "");
}

TEST(OptimizeZeroLoads, FusedOnlyWhenTheNextEntryIsTheOnlyReader) {
  const AsmList alone = {asmEntry("addi", 5, -1, 0, {0}), asmEntry("addiu", 6, -1, 5, {1}),
                         asmEntry("st", -1, -1, 6, {30})};
  const AsmList fused = makeOptimize(OPTIMIZE_ZERO_LOADS).run(alone);
  EXPECT_EQ(optimizeShape(fused), (Shape{"-", "addiu ", "st "}));
  // The addiu now reads register 0 directly, so the load of R5 is no longer needed.
  EXPECT_EQ(fused[1].instruction.srcReg, 0);

  // R5 must still read 0 at the store.
  const AsmList shared = {asmEntry("addi", 5, -1, 0, {0}), asmEntry("addiu", 6, -1, 5, {1}),
                          asmEntry("st", -1, -1, 5, {30})};
  const AsmList kept = makeOptimize(OPTIMIZE_ZERO_LOADS).run(shared);
  EXPECT_EQ(optimizeShape(kept), (Shape{"addi ", "addiu ", "st "}));
  EXPECT_EQ(kept[1].instruction.srcReg, 5);
}

TEST(OptimizeRegisters, UnreadResultsGoCopiesFold) {
  const uint64_t flags = OPTIMIZE_ZERO_LOADS | OPTIMIZE_REGISTERS;
  const AsmList unread = {asmEntry("addi", 5, -1, 0, {7}), asmEntry("end", -1, -1, -1)};
  // Nothing reads R5 before the end, so the load of 7 can go.
  EXPECT_EQ(optimizeShape(makeOptimize(flags).run(unread)), (Shape{"-", "end "}));

  // Adding 0 makes the second addi a plain copy of R5 into R6. As R5 is not read afterwards, the 7
  // can be written straight to the register the store reads.
  const AsmList copy = {asmEntry("addi", 5, -1, 0, {7}), asmEntry("addi", 6, -1, 5, {0}),
                        asmEntry("st", -1, -1, 6, {30})};
  const AsmList folded = makeOptimize(flags).run(copy);
  EXPECT_EQ(optimizeShape(folded), (Shape{"addi ", "-", "st "}));
  EXPECT_EQ(folded[0].instruction.values, std::vector<int32_t>{7});
  EXPECT_EQ(folded[0].instruction.dstReg, folded[2].instruction.srcReg);

  // A later read of R5 keeps its value: no folding.
  const AsmList reread = {asmEntry("addi", 5, -1, 0, {7}), asmEntry("addi", 6, -1, 5, {0}),
                          asmEntry("st", -1, -1, 6, {30}), asmEntry("st", -1, -1, 5, {31})};
  const AsmList kept = makeOptimize(flags).run(reread);
  EXPECT_EQ(optimizeShape(kept), (Shape{"addi ", "addi ", "st ", "st "}));
  EXPECT_EQ(kept[0].instruction.dstReg, kept[3].instruction.srcReg);
  EXPECT_EQ(kept[1].instruction.srcReg, kept[0].instruction.dstReg);
  EXPECT_NE(kept[1].instruction.dstReg, kept[0].instruction.dstReg);
}

TEST(OptimizeRegisters, DisjointRangesShareAndLoopsStayLive) {
  const AsmList disjoint = {asmEntry("addi", 3, -1, 0, {1}), asmEntry("st", -1, -1, 3, {30}),
                            asmEntry("addi", 7, -1, 0, {2}), asmEntry("st", -1, -1, 7, {31})};
  const AsmList shared = makeOptimize(OPTIMIZE_REGISTERS).run(disjoint);
  // R3 is read for the last time before R7 is written, so both fit into register 1.
  for (const std::size_t k : {0, 2}) {
    EXPECT_EQ(shared[k].instruction.dstReg, 1);
    EXPECT_EQ(shared[k + 1].instruction.srcReg, 1);
  }

  // Read from top to bottom, R2 is finished at the store, before ld writes R3. The branch back to
  // the label makes the store read R2 again, so R2 stays live to the end of the loop and R3 must
  // get a register of its own, 2.
  const AsmList loop = {asmEntry("addi", 2, -1, 0, {1}), labelEntry("loop"), asmEntry("st", -1, -1, 2, {30}),
                        asmEntry("ld", 3, -1, -1, {40}), asmEntry("brnz", -1, -1, 3, {}, "loop")};
  const AsmList looped = makeOptimize(OPTIMIZE_REGISTERS).run(loop);
  EXPECT_EQ(looped[2].instruction.srcReg, 1);
  EXPECT_EQ(looped[3].instruction.dstReg, 2);
  EXPECT_EQ(looped[4].instruction.srcReg, 2);
}

TEST(OptimizeRegisters, SixteenLiveRegistersFailUnlessConstantsReload) {
  // Fresh registers come from the compilation's counter; start it past the
  // numbers written here.
  while (Resources::nextRegister() <= 16) {
  }
  const auto liveAtOnce = [](int32_t count, const std::string& define) {
    AsmList list;
    for (int32_t r = 1; r <= count; ++r) {
      list.push_back(define == "ld" ? asmEntry("ld", r, -1, -1, {40}, {}, 100 + r)
                                    : asmEntry("addi", r, -1, 0, {r}, {}, 100 + r));
    }
    for (int32_t r = 1; r <= count; ++r) {
      list.push_back(asmEntry("st", -1, -1, r, {30}, {}, 200 + r));
    }
    return list;
  };
  // Register 0 cannot hold a result, which leaves 1 to 15.
  EXPECT_NO_THROW(makeOptimize(OPTIMIZE_REGISTERS).run(liveAtOnce(15, "ld")));
  try {
    makeOptimize(OPTIMIZE_REGISTERS).run(liveAtOnce(16, "ld"));
    ADD_FAILURE() << "sixteen registers fitted";
  } catch (const OptimizeException& e) {
    EXPECT_STREQ(e.what(), "run out of free registers, please reduce complexity");
    // 116 is 100 + 16, the definition that finds no free register.
    EXPECT_EQ(e.line(), 116);
  }
  // An addi of a constant can be repeated right before its use, so these values need not be live
  // together. The result has the 16 original positions followed by 16 pairs of addi and store: 16
  // + 32 = 48.
  const AsmList reloaded = makeOptimize(OPTIMIZE_REGISTERS).run(liveAtOnce(16, "addi"));
  EXPECT_EQ(reloaded.size(), 48u);
  for (std::size_t k = 16; k < reloaded.size(); k += 2) {
    const Assembler& copy = reloaded[k].instruction;
    const Assembler& store = reloaded[k + 1].instruction;
    EXPECT_EQ(mnemonicOf(copy.command), "addi");
    // The pair for constant r starts at position 14 + 2r, so k = 16 gives 1 and k = 46 gives 16.
    EXPECT_EQ(copy.values[0], static_cast<int32_t>(k / 2 - 7));
    EXPECT_EQ(copy.dstReg, store.srcReg);
    EXPECT_LT(store.srcReg, 16);
    // The added addi shares the line of the store it serves, so both lead to the same place in the
    // source.
    EXPECT_EQ(reloaded[k].line, reloaded[k + 1].line);
  }
  // An empty text falls back to the default message.
  EXPECT_STREQ(OptimizeException("", 0).what(), "Optimize Exception");
}

TEST(OptimizeMessagesPass, MessagesReachTheirCallbacks) {
  OptimizeMessages messages;
  const AsmList list = {messageEntry("eBad thing", 12), messageEntry("iNote", 14),
                        messageEntry("xOther", 15)};
  // The first letter picks the callback, e for errors and i for infos, and is cut off the text; x
  // reaches neither. The entries are emptied in all three cases, even with no flag set.
  const AsmList result = makeOptimize(0, &messages).run(list);
  EXPECT_EQ(optimizeShape(result), (Shape{"-", "-", "-"}));
  EXPECT_EQ(messages.errors, (std::vector<std::pair<std::string, int32_t>>{{"Bad thing", 12}}));
  EXPECT_EQ(messages.infos, (std::vector<std::pair<std::string, int32_t>>{{"Note", 14}}));
}

TEST(OptimizeCancel, CancelledRegisterPassThrows) {
  const AsmList list = {asmEntry("addi", 3, -1, 0, {1}), asmEntry("st", -1, -1, 3, {30})};
  // makeOptimize takes a weak pointer, so this variable has to keep the callback alive during the
  // run.
  auto cancel = std::make_shared<AlwaysCancel>();
  EXPECT_THROW(makeOptimize(OPTIMIZE_REGISTERS, nullptr, cancel).run(list), QVInterruptException);
  // The only owner is a temporary destroyed at the end of this statement, so the pointer has
  // expired when the pass runs. An expired callback counts as no cancellation.
  std::weak_ptr<CancelCallback> gone = std::make_shared<AlwaysCancel>();
  EXPECT_EQ(makeOptimize(OPTIMIZE_REGISTERS, nullptr, gone).run(list)[0].instruction.dstReg, 1);
}
