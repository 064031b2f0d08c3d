/*
 * Checks the entries that AsmCommands builds, mostly by turning them into text and comparing it
 * with a table. The device type given to the constructor decides which instruction a call yields,
 * whether it is refused with a ResourcesException, or whether it emits nothing. Entries draw their
 * ids from a counter that outlives a single AsmCommands, so tests that check exact ids reset it
 * first. Node builders yield empty instructions and keep their data in an attached node.
 */
#include "CodeGen/AsmCommands.hpp"
#include "Assembler/AsmToString.hpp"
#include "CodeGen/AsmIdCounter.hpp"
#include "CodeGen/Node.hpp"
#include "CodeGen/OpcodeTable.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "ResourcesTestSupport.hpp"
#include "Value.hpp"
#include "Waveform/Waveform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace vextro;
using vextro::testing::globalScope;
using vextro::testing::resourcesError;

namespace {

// Joins entries with "; " so that a builder's whole output fits in one table cell. substr(1) drops
// the tab that asmToString puts before an instruction; a label has no such tab and would lose its
// first letter.
std::string builtText(const AsmList& entries) {
  std::string text;
  for (const Asm& entry : entries) {
    text += (text.empty() ? "" : "; ") + asmToString(entry.instruction).substr(1);
  }
  return text;
}

std::string builtText(const Asm& entry) {
  return builtText(AsmList{entry});
}

// markerMasks holds one byte per channel but may be shorter than channels, as one row of
// NodeEntries requires.
std::shared_ptr<Waveform> builderWave(uint16_t channels, std::vector<uint8_t> markerMasks,
                                      bool second = false) {
  auto wave = std::make_shared<Waveform>();
  wave->name = "w";
  wave->channels = channels;
  wave->markerMasks = std::move(markerMasks);
  wave->onSecondChannel = second;
  return wave;
}

} // namespace

// On Talumbo, branch becomes brz on R0, which holds zero, so the jump is always taken. Its wvf and
// wvfi accept one register, written with R0 as the other, and refuse two; Vosket accepts two and
// switches to wvfe or wvfei for one. For ssl and ssr, Talumbo repeats the register where Vosket
// writes R0.
TEST(AsmBackEnds, TargetForms) {
  AsmCommands vosket(DEVICE_TYPE_VOSKET);
  AsmCommands talumbo(DEVICE_TYPE_TALUMBO);
  struct FormCase {
    std::string what;
    std::function<std::string(AsmCommands&)> build;
    std::string vosket;
    std::string talumbo;
  };
  const std::vector<FormCase> cases = {
      {"branch", [](AsmCommands& c) { return builtText(c.branch("top")); }, "jmp top", "brz R0, top"},
      {"brz", [](AsmCommands& c) { return builtText(c.brz(4, "top")); }, "brz R4, top", "brz R4, top"},
      {"wvf one register", [](AsmCommands& c) { return builtText(c.wvf(2, 0, 256)); }, "wvfe R2, 256",
       "wvf R2, R0, 256"},
      {"wvf two registers", [](AsmCommands& c) { return builtText(c.wvf(2, 3, 256)); }, "wvf R2, R3, 256",
       "WVF command without valid register"},
      {"wvfi one register", [](AsmCommands& c) { return builtText(c.wvfi(2, 0, 8)); }, "wvfei R2, 8",
       "wvfi R2, R0, 8"},
      {"wvfi two registers", [](AsmCommands& c) { return builtText(c.wvfi(2, 3, 8)); }, "wvfi R2, R3, 8",
       "WVFI command without valid register"},
      {"wvft", [](AsmCommands& c) { return builtText(c.wvft()); }, "wvfet R0, 0",
       "WVFT is not a valid opcode"},
      {"wwvfq", [](AsmCommands& c) { return builtText(c.impl->wwvfq(1)); }, "wprf",
       "WWVFQ is not a valid opcode"},
      {"back-end wprf", [](AsmCommands& c) { return builtText(c.impl->wprf(1)); }, "", "wprf"},
      {"ssl", [](AsmCommands& c) { return builtText(c.ssl(5)); }, "ssl R5, R0", "ssl R5, R5"},
      {"ssr", [](AsmCommands& c) { return builtText(c.ssr(5)); }, "ssr R5, R0", "ssr R5, R5"},
      {"ldiotrig", [](AsmCommands& c) { return builtText(c.ldiotrig(5)); }, "ld R5, 104", "ld R5, 96"},
      {"prologue", [](AsmCommands& c) { return builtText(c.prologue()); }, "", "st R0, 68; st R0, 69"},
  };
  for (const auto& c : cases) {
    for (auto* target : {&vosket, &talumbo}) {
      std::string text;
      // The message of a refusal stands in for the listing, so a column can hold either. Only
      // ResourcesException is caught; another exception fails the test.
      try {
        text = c.build(*target);
      } catch (const ResourcesException& e) {
        text = e.what();
      }
      EXPECT_EQ(text, target == &vosket ? c.vosket : c.talumbo) << c.what;
    }
  }
  EXPECT_TRUE(vosket.usesChannelBits());
  EXPECT_FALSE(talumbo.usesChannelBits());
  // In the table an empty text could also come from an empty list, so the command itself is
  // checked here.
  EXPECT_EQ(vosket.impl->wprf(1).instruction.command, COMMAND_EMPTY);
  EXPECT_TRUE(talumbo.brz(0, "x", true).keep);
}

TEST(AsmBackEnds, IdsAndLines) {
  AsmCommands talumbo(DEVICE_TYPE_TALUMBO);
  AsmCommands vosket(DEVICE_TYPE_VOSKET);
  talumbo.line = 7;
  AsmIdCounter::reset();
  const AsmList prologue = talumbo.prologue();
  ASSERT_EQ(prologue.size(), 2u);
  EXPECT_EQ(prologue[0].asmId, 0);
  EXPECT_EQ(prologue[1].asmId, 1);
  EXPECT_EQ(prologue[1].line, 7);
  EXPECT_TRUE(vosket.prologue().empty());
  EXPECT_THROW(talumbo.wvft(), ResourcesException);
  EXPECT_EQ(talumbo.nop().asmId, 2) << "a refused entry draws no id";
  EXPECT_EQ(talumbo.label("top").line, 0);
  // The flag picks the letter put before the text: e for true, i for false.
  EXPECT_EQ(talumbo.message("oops", true).instruction.label, "eoops");
  EXPECT_EQ(talumbo.message("note", false).instruction.label, "inote");
  EXPECT_EQ(talumbo.message("note", false).line, 0);
}

// One addi holds immediates from -524287 to 524286. Beyond that, the low 12 bits go into addi and
// the upper 20 into addiu, which adds its value shifted left by 12: 524287 is 127 * 4096 + 4095.
// Negative values are split by their 32-bit pattern, so -524288, or 0xFFF80000, gives 0 and
// 0xFFF80, which is 1048448. Fractions round down, so -2.5 becomes -3.
TEST(AsmBuilders, Immediates) {
  const auto root = globalScope();
  AsmCommands commands(DEVICE_TYPE_VOSKET);
  struct ImmediateCase {
    std::string what;
    std::function<AsmList()> build;
    std::string expected;
  };
  // A split andi or ori builds the immediate in the destination and then combines it with the
  // source. If both are the same register, that would overwrite the operand, so R1 takes the
  // immediate and loses its former content. In nodeAccess the leader stores 1 to 68 before its
  // first wtrig, while the follower waits first and then stores 1 to 69; both wait on 2048 * 4096
  // before 1024 * 4096.
  const std::vector<ImmediateCase> cases = {
      {"small", [&] { return commands.addi(3, 0, 5); }, "addi R3, R0, 5"},
      {"largest in one", [&] { return commands.addi(3, 0, 524286); }, "addi R3, R0, 524286"},
      {"smallest in one", [&] { return commands.addi(3, 0, -524287); }, "addi R3, R0, -524287"},
      {"above", [&] { return commands.addi(3, 0, 524287); }, "addi R3, R0, 4095; addiu R3, R3, 127"},
      {"below", [&] { return commands.addi(3, 0, -524288); }, "addi R3, R0, 0; addiu R3, R3, 1048448"},
      {"2^20", [&] { return commands.addi(3, 0, 1048576); }, "addi R3, R0, 0; addiu R3, R3, 256"},
      {"all ones", [&] { return commands.addi(3, 0, 4294967295.0); },
       "addi R3, R0, 4095; addiu R3, R3, 1048575"},
      {"rounds down", [&] { return commands.addi(3, 0, 2.7); }, "addi R3, R0, 2"},
      {"negative rounds down", [&] { return commands.addi(3, 0, -2.5); }, "addi R3, R0, -3"},
      {"value", [&] { return commands.addi(3, 0, Value(int32_t(9))); }, "addi R3, R0, 9"},
      {"andi split", [&] { return commands.andi(3, 4, 2097152); },
       "addi R3, R0, 0; addiu R3, R3, 512; andr R3, R4"},
      {"ori split", [&] { return commands.ori(3, 4, 0x100001); },
       "addi R3, R0, 1; addiu R3, R3, 256; orr R3, R4"},
      {"xnori in one", [&] { return commands.xnori(3, 4, 7); }, "xnori R3, R4, 7"},
      {"andi split onto itself", [&] { return commands.andi(3, 3, 2097152); },
       "addi R1, R0, 0; addiu R1, R1, 512; andr R3, R1"},
      {"smap", [&] { return commands.smap(2, 3, 7); }, "addi R2, R0, 7; st R2, 98; st R3, 99"},
      {"nodeAccess leader", [&] { return commands.nodeAccess(2, 3, true); },
       "addi R3, R0, 0; addiu R3, R3, 1024; addi R2, R0, 1; st R2, 68; addi R2, R0, 0; addiu R2, R2, 2048; "
       "wtrig R2, R2; st R0, 68; wtrig R3, R3; st R0, 68"},
      {"nodeAccess follower", [&] { return commands.nodeAccess(2, 3, false); },
       "addi R3, R0, 0; addiu R3, R3, 1024; addi R2, R0, 0; addiu R2, R2, 2048; wtrig R2, R2; addi R2, R0, "
       "1; "
       "st R2, 69; wtrig R3, R3; st R0, 69"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(builtText(c.build()), c.expected) << c.what;
  }
  // These two forms pass their immediate in one instruction: xnoriu takes 1048576 whole, where
  // addi needs two entries.
  EXPECT_EQ(builtText(commands.addiu(1, 2, 3.9)), "addiu R1, R2, 3");
  EXPECT_EQ(builtText(commands.xnoriu(1, 2, 0x100000)), "xnoriu R1, R2, 1048576");
}

// A register of -1 counts as missing. Numbers are refused when they are NaN or fit neither a
// signed nor an unsigned 32-bit word: 4294967295 passes in Immediates, while 5000000000 and
// -2147483649 fail here.
TEST(AsmBuilders, Refusals) {
  AsmCommands commands(DEVICE_TYPE_TALUMBO);
  struct RefusalCase {
    std::string what;
    std::function<void()> build;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<RefusalCase> cases = {
      {"prf", [&] { commands.prf(-1, 2, 0); }, "PRF command without valid register"},
      {"prf second", [&] { commands.prf(1, -1, 0); }, "PRF command without valid register"},
      {"subr", [&] { commands.subr(-1, 2); }, "subr command without valid register"},
      {"addi", [&] { commands.addi(1, -1, 2); }, "addi command without valid register"},
      {"oriu", [&] { commands.oriu(-1, 1, 2); }, "oriu command without valid register"},
      {"ldio", [&] { commands.ldio(-1); }, "LDIO command without valid register"},
      {"suser", [&] { commands.suser(-1, 3); }, "SUSER command without valid register"},
      {"lcnt", [&] { commands.lcnt(-1, 1); }, "LCNT command without valid register"},
      {"brnz", [&] { commands.brnz(-1, "x"); }, "BRNZ command without valid register"},
      {"wvf", [&] { commands.wvf(-1, 0, 0); }, "WVF command without valid register"},
      {"smap", [&] { commands.smap(1, -1, 0); }, "SMAP command without valid register"},
      {"too large", [&] { commands.addi(3, 0, 5000000000.0); }, "undefined value, out of range"},
      {"too small", [&] { commands.addi(3, 0, -2147483649.0); }, "undefined value, out of range"},
      {"not a number", [&] { commands.addiu(3, 0, nan); }, "undefined value, out of range"},
      {"split of another word", [&] { commands.immOp(opcodeOf("addiu"), 3, 0, 1e6); },
       "calling unknown function 'addiu'"},
  };
  AsmIdCounter::reset();
  for (const auto& c : cases) {
    EXPECT_EQ(resourcesError(c.build), c.expected) << c.what;
  }
  // An id of 0 also shows that smap, which builds several entries, checks its registers before it
  // builds the first one.
  EXPECT_EQ(commands.nop().asmId, 0) << "refused builders drew ids";
}

TEST(AsmBuilders, SimpleEntries) {
  AsmCommands commands(DEVICE_TYPE_TALUMBO);
  // Has to be set before the table, because the entries are built while the table is initialised
  // and take the line at that moment.
  commands.line = 12;
  const std::vector<std::pair<Asm, std::string>> cases = {
      {commands.wprf(), "wprf"},
      {commands.wwvf(), "wwvf"},
      {commands.sync(), "sync"},
      {commands.trap(), "trap"},
      {commands.irpt(), "irpt"},
      {commands.end(), "end"},
      {commands.nop(), "nop"},
      {commands.cwvf(3), "cwvf 3"},
      {commands.wtrigi(4), "wtrigi 4"},
      {commands.cwvfr(5), "cwvfr R5"},
      {commands.setRegZero(2), "addi R2, R0, 0"},
      {commands.setRegOne(2), "addi R2, R0, 1"},
      {commands.stZero(3), "st R0, 67"},
      {commands.ldio(1), "ld R1, 32"},
      {commands.sdio(1), "st R1, 32"},
      {commands.sdi(1), "st R1, 33"},
      {commands.ltrig(1), "ld R1, 34"},
      {commands.strig(1), "st R1, 34"},
      {commands.luser(1, 9), "ld R1, 9"},
      {commands.suser(1, 9), "st R1, 9"},
      {commands.lcnt(1, 1), "ld R1, 101"},
      {commands.brnz(2, "x", true), "brnz R2, x"},
      {commands.brgz(2, "x"), "brgz R2, x"},
      {commands.prf(1, 2, 3), "prf R1, R2, 3"},
      {commands.wtrig(1, 2), "wtrig R1, R2"},
      {commands.addr(1, 2), "addr R1, R2"},
      {commands.xnorr(1, 2), "xnorr R1, R2"},
  };
  for (const auto& [entry, text] : cases) {
    EXPECT_EQ(builtText(entry), text);
    EXPECT_EQ(entry.line, 12) << text;
    EXPECT_FALSE(entry.node) << text;
    EXPECT_EQ(entry.elementId, -1) << text;
  }
  // Rows 21 and 22 are brnz, built with the keep flag, and brgz, built without it; a row inserted
  // above them shifts these indices.
  EXPECT_TRUE(cases[21].first.keep);
  EXPECT_FALSE(cases[22].first.keep);
}

// Each channel has two bits in markerBits, those of the second channel shifted left by 2: masks
// {0, 3} give 3 << 2 = 12. A mask of 2 sets both bits of its channel, so {2, 1} gives 3 + 4 = 7. A
// one-channel wave on the second output counts as channel 2, hence channelMask 2 and marker bits 4
// for mask 1. Talumbo gives 0, and so do missing marker bytes.
TEST(AsmBuilders, NodeEntries) {
  struct MarkerCase {
    std::string what;
    std::shared_ptr<Waveform> wave;
    DeviceType deviceType;
    int32_t channelMask;
    int32_t markerBits;
  };
  const std::vector<MarkerCase> cases = {
      {"both markers on channel 2", builderWave(2, {0, 3}), DEVICE_TYPE_VOSKET, 3, 12},
      {"same on Talumbo", builderWave(2, {0, 3}), DEVICE_TYPE_TALUMBO, 3, 0},
      {"second marker only", builderWave(2, {2, 1}), DEVICE_TYPE_VOSKET, 3, 7},
      {"second output, marker 1", builderWave(1, {1}, true), DEVICE_TYPE_VOSKET, 2, 4},
      {"second output, no marker", builderWave(1, {0}, true), DEVICE_TYPE_VOSKET, 2, 0},
      {"missing marker bytes", builderWave(2, {}), DEVICE_TYPE_VOSKET, 3, 0},
      {"no waveform", nullptr, DEVICE_TYPE_VOSKET, 0, 0},
  };
  for (const auto& c : cases) {
    AsmCommands commands(c.deviceType);
    const Asm entry = commands.playNode(c.wave, true, 4, 0x3ffe, true, 6, 32, 1);
    ASSERT_TRUE(entry.node) << c.what;
    EXPECT_EQ(entry.instruction.command, COMMAND_EMPTY);
    // The entry holds no instruction, so the id repeated in the node is what ties the two
    // together.
    EXPECT_EQ(entry.node->asmId, entry.asmId);
    EXPECT_EQ(entry.node->kind, NodeKind::Play);
    const PlayConfig& config = entry.node->playConfig;
    EXPECT_EQ(config.channelMask, c.channelMask) << c.what;
    EXPECT_EQ(config.markerBits, c.markerBits) << c.what;
    EXPECT_EQ(config.noWave, !c.wave) << c.what;
    EXPECT_EQ(config.rate, 4);
    EXPECT_EQ(config.inverseChannelMask, 0x3ffe);
    EXPECT_TRUE(config.secondaryMask);
    EXPECT_EQ(config.triggerIndex, 1);
    EXPECT_TRUE(config.now);
    EXPECT_EQ(entry.node->valueRegister, 6);
    EXPECT_EQ(entry.node->length, 32);
    EXPECT_EQ(entry.node->wave, c.wave);
    if (c.wave) {
      EXPECT_TRUE(c.wave->used);
    }
  }

  AsmCommands commands(DEVICE_TYPE_VOSKET);
  const Asm table = commands.tableNode(5, nullptr, false, 1, 0, false, -1, 0);
  EXPECT_EQ(table.node->kind, NodeKind::Table);
  // noWave stays false although no wave is passed, in contrast to playNode; the node carries a
  // table index instead.
  EXPECT_FALSE(table.node->playConfig.noWave);
  EXPECT_EQ(table.node->playConfig.triggerIndex, 0);
  EXPECT_EQ(table.node->tableIndex, 5);

  const auto wave = builderWave(1, {0});
  const Asm prefetch = commands.prefetchNode(wave, 3, 64);
  EXPECT_EQ(prefetch.node->kind, NodeKind::Prefetch);
  EXPECT_TRUE(wave->used);
  EXPECT_EQ(prefetch.node->valueRegister, 3);
  EXPECT_EQ(prefetch.node->length, 64);

  const auto locked = builderWave(1, {0});
  EXPECT_EQ(commands.lockNode(locked).node->wave, locked);
  // Locking attaches the wave without marking it as used, unlike playing and prefetching.
  EXPECT_FALSE(locked->used);
  EXPECT_EQ(commands.unlockNode(locked).node->kind, NodeKind::Unlock);
  EXPECT_EQ(commands.rateNode(3).node->currentRate, 3);
  EXPECT_EQ(commands.setPrecompNode(2).node->currentPrecomp, 2);
  EXPECT_EQ(commands.setVarNode(4).node->valueRegister, 4);
  EXPECT_EQ(commands.wtrigNode(9).node->trigger, 9);
  const std::vector<std::pair<Asm, int32_t>> kinds = {
      {commands.branchNode(), NodeKind::Branch},       {commands.loopNode(), NodeKind::Loop},
      {commands.loadNode(), NodeKind::Load},           {commands.syncNode(), NodeKind::Sync},
      {commands.dummyPlayNode(), NodeKind::DummyPlay},
  };
  for (const auto& [entry, kind] : kinds) {
    EXPECT_EQ(entry.node->kind, kind);
    EXPECT_EQ(entry.node->asmId, entry.asmId);
  }
}
