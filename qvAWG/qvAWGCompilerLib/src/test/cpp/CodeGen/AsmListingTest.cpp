/*
 * Checks the text form of instructions, first one at a time through asmToString, then as lists
 * through printAsmList, which puts the line and the entry id in front. Helpers build instructions
 * and give entries fixed ids, so the tables do not depend on the id counter. The last test expects
 * ids drawn in order and therefore resets the counter first.
 */
#include "Assembler/AsmToString.hpp"
#include "CodeGen/AsmIdCounter.hpp"
#include "CodeGen/AsmListing.hpp"
#include "CodeGen/Node.hpp"
#include "CodeGen/OpcodeTable.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace vextro;

namespace {

// A register of -1 counts as absent and is left out of the text, so rows pass it for operands the
// instruction does not have.
Assembler listingInstruction(const std::string& mnemonic, int32_t dst, int32_t acc, int32_t src,
                             std::vector<int32_t> values = {}, std::string label = {}, std::string comment = {}) {
  Assembler instruction;
  instruction.command = opcodeOf(mnemonic);
  instruction.dstReg = dst;
  instruction.accReg = acc;
  instruction.srcReg = src;
  instruction.values = std::move(values);
  instruction.label = std::move(label);
  instruction.comment = std::move(comment);
  return instruction;
}

Asm listingEntry(Assembler instruction, int32_t line, int32_t id) {
  Asm entry(std::move(instruction), line);
  // Replaces the id drawn by the constructor, so that expected lines can contain a chosen number.
  entry.asmId = id;
  return entry;
}

std::string listingOf(const AsmList& list, bool showNodes) {
  std::ostringstream out;
  printAsmList(list, showNodes, out);
  return out.str();
}

} // namespace

// dstReg or accReg is written before srcReg, and values or a label follow. A comment starts after
// 25 characters, counting the tab: the tab and "addr R2, R3" make 12, so 13 spaces follow. The
// long addi already has 26, so its comment is attached without a gap.
TEST(AsmToString, WritesRegistersValuesAndLabelInOrder) {
  Assembler label;
  label.command = COMMAND_LABEL;
  label.label = "loop";
  struct Case {
    Assembler instruction;
    std::string text;
  };
  const std::vector<Case> cases = {
      {label, "loop:"},
      {listingInstruction("addi", 3, -1, 0, {5}), "\taddi R3, R0, 5"},
      {listingInstruction("addr", -1, 2, 3), "\taddr R2, R3"},
      {listingInstruction("brz", -1, -1, 4, {}, "end7"), "\tbrz R4, end7"},
      {listingInstruction("jmp", -1, -1, -1, {}, "loop"), "\tjmp loop"},
      {listingInstruction("st", -1, -1, 0, {68}), "\tst R0, 68"},
      {listingInstruction("wprf", -1, -1, -1), "\twprf"},
      {listingInstruction("addi", 1, -1, 0, {-1}), "\taddi R1, R0, -1"},
      {listingInstruction("prf", -1, 1, 2, {3, 4}), "\tprf R1, R2, 3, 4"},
      // Unknown words keep the operands behind an empty mnemonic.
      {[] {
         Assembler message;
         message.command = COMMAND_MESSAGE;
         message.label = "ehello";
         return message;
       }(),
       "\t ehello"},
      {listingInstruction("addr", -1, 2, 3, {}, {}, "c"), "\taddr R2, R3" + std::string(13, ' ') + "// c"},
      {listingInstruction("addi", 12, -1, 11, {1234567890}, {}, "long"), "\taddi R12, R11, 1234567890// long"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asmToString(c.instruction), c.text) << c.text;
  }
}

// Three columns are a minimum: shorter numbers are padded on the left, while 1234 and 12345 are
// written whole and push the rest to the right.
TEST(AsmListing, PrefixesLineAndIdInThreeColumns) {
  Assembler label;
  label.command = COMMAND_LABEL;
  label.label = "loop";
  struct Case {
    Asm entry;
    std::string line;
  };
  const std::vector<Case> cases = {
      {listingEntry(label, 0, 42), "  0 ( 42): loop:\n"},
      {listingEntry(listingInstruction("addi", 3, -1, 0, {5}), 12, 7), " 12 (  7): \taddi R3, R0, 5\n"},
      {listingEntry(listingInstruction("nop", -1, -1, -1), 1234, 5), "1234 (  5): \tnop\n"},
      {listingEntry(listingInstruction("nop", -1, -1, -1), 3, 12345), "  3 (12345): \tnop\n"},
      {listingEntry(listingInstruction("addr", -1, 2, 3, {}, {}, "c"), 1, 1),
       "  1 (  1): \taddr R2, R3" + std::string(13, ' ') + "// c\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listingOf({c.entry}, false), c.line);
    // Asking for nodes changes nothing for an entry whose command is not empty.
    EXPECT_EQ(listingOf({c.entry}, true), c.line);
  }
}

// The entry has id 9 and its node id 5, which shows that the placeholder text takes the node's own
// id. Prefetch and PlainSync are printed as unknown. Without the request, just the prefix of an
// empty entry is written.
TEST(AsmListing, EmptyEntriesShowTheirNodeOnRequest) {
  const auto placeholder = [](int32_t kind) {
    Asm entry = listingEntry(Assembler{}, 4, 9);
    entry.node = makeNode(kind, 5);
    return entry;
  };
  struct Case {
    Asm entry;
    std::string hidden;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {listingEntry(Assembler{}, 4, 9), "  4 (  9): \n", "  4 (  9): // <empty command>\n"},
      {placeholder(NodeKind::Play), "  4 (  9): \n", "  4 (  9): // placeholder: Node (asm id 5, type play)\n"},
      {placeholder(NodeKind::SetPrecomp), "  4 (  9): \n",
       "  4 (  9): // placeholder: Node (asm id 5, type setprecomp)\n"},
      {placeholder(NodeKind::DummyPlay), "  4 (  9): \n",
       "  4 (  9): // placeholder: Node (asm id 5, type dummyplay)\n"},
      {placeholder(NodeKind::Prefetch), "  4 (  9): \n", "  4 (  9): // placeholder: Node (asm id 5, type unknown)\n"},
      {placeholder(NodeKind::PlainSync), "  4 (  9): \n",
       "  4 (  9): // placeholder: Node (asm id 5, type unknown)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listingOf({c.entry}, false), c.hidden);
    EXPECT_EQ(listingOf({c.entry}, true), c.shown);
  }
}

TEST(AsmListing, WritesOneLinePerEntryInListOrder) {
  AsmIdCounter::reset();
  AsmList list;
  // Entries are built in place and draw ids 0, 1 and 2 in list order; they keep them when the
  // growing list moves its elements.
  list.emplace_back(listingInstruction("nop", -1, -1, -1), 1);
  list.emplace_back();
  list.emplace_back(listingInstruction("end", -1, -1, -1), 2);
  EXPECT_EQ(listingOf(list, true), "  1 (  0): \tnop\n  0 (  1): // <empty command>\n  2 (  2): \tend\n");
  EXPECT_EQ(listingOf({}, true), "");
}
