/*
 * Checks the assembler from two entrances: program text, and instruction lists made by the command
 * builders. Both must end in the same kind of result, a vector of 32-bit words closed by a zero
 * end word, or an exception with an empty program and a collected error report. Tables of cases
 * pair each input with its exact words or messages, and a new assembler is made for each case so
 * that labels and errors cannot carry over. The remaining tests cover the listing, file errors and
 * the opcode property lookup.
 */
#include "Assembler/AWGAssembler.hpp"
#include "Assembler/OpcodeProperties.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/OpcodeTable.hpp"
#include "DeviceConstants.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace vextro;

namespace {

// What one assembly left behind. The words and errors are read even after an exception, so a case
// can check all three together.
struct TextOutcome {
  std::vector<uint32_t> words;
  std::string errors;
  std::string thrown;
};

// Assembles the text with a fresh assembler and turns the compiler exception into data. Standard
// output is captured because the assembler prints its error report there; the captured text is
// dropped, which keeps the test log readable. The capture has to be closed before the next one
// begins, since googletest allows one at a time.
TextOutcome assembleTextOn(const std::string& text, DeviceType deviceType = DEVICE_TYPE_VOSKET) {
  const DeviceConstants constants = getDeviceConstants(deviceType);
  AWGAssembler assembler(constants);
  TextOutcome outcome;
  ::testing::internal::CaptureStdout();
  try {
    assembler.assembleText(text);
  } catch (const QVAWGCompilerException& e) {
    outcome.thrown = e.what();
  }
  ::testing::internal::GetCapturedStdout();
  outcome.words = assembler.getProgram();
  outcome.errors = assembler.getErrors();
  return outcome;
}

// Passes on just the instruction of each entry, which is what the assembler takes. Exceptions are
// not caught here, so a case that fails to assemble fails its test.
std::vector<uint32_t> assembleEntries(const AsmList& entries, DeviceType deviceType) {
  const DeviceConstants constants = getDeviceConstants(deviceType);
  AWGAssembler assembler(constants);
  std::vector<Assembler> instructions;
  for (const Asm& entry : entries) {
    instructions.push_back(entry.instruction);
  }
  assembler.assemble(instructions);
  return assembler.getProgram();
}

using Words = std::vector<uint32_t>;

} // namespace

// Register names work in either case, and the label resolves to word index 1, seen in the low
// digits of 0xf3100001. The final 0 is the end word, added although the text has no end. In the
// listing a label gets a line of its own without an address.
TEST(AWGAssembler, TextProgramWordsAndListing) {
  const DeviceConstants constants = getDeviceConstants(DEVICE_TYPE_VOSKET);
  AWGAssembler assembler(constants);
  assembler.assembleText("ADDI r1, R0, 0x10\nloop: brz R1, loop");
  EXPECT_EQ(assembler.getProgram(), (Words{0x41000010, 0xf3100001, 0}));
  EXPECT_EQ(assembler.getErrors(), "");
  std::ostringstream listing;
  assembler.printListing(0, listing);
  EXPECT_EQ(listing.str(),
            "00000000: 41000010 ADDI r1, R0, 0x10\nloop\n00000001: f3100001 loop: brz R1, loop\n"
            "00000002: 00000000 \tend\n");
  std::ostringstream shifted;
  // The first argument is added to the printed addresses: 16 appears as 00000010.
  assembler.printListing(16, shifted);
  EXPECT_EQ(shifted.str().substr(0, 8), "00000010");
}

// Each text must give either words and no errors, or errors and no words.
TEST(AWGAssembler, TextCases) {
  struct TextCase {
    std::string text;
    Words words;
    std::string errors;
  };
  // The exception carries the same general text for each failure; line numbers and details are
  // found only in getErrors().
  const std::string failed = "Syntax error while assembling machine code";
  const std::vector<TextCase> cases = {
      {"", {}, ""},
      {"\n  \n\t\n", {}, ""},
      {"// only a comment\n/* block */", {}, ""},
      {"addi R1, R0, -1", {0x410fffff, 0}, ""},
      {"addi R1, R0, -524288", {0x41080000, 0}, ""},
      {"end", {0}, ""},
      {"nop R1, 5", {0x40000000, 0}, ""},
      {"start: jmp start", {0xfe000000, 0}, ""},
      {"jmp later\nnop\nlater: end", {0xfe000002, 0x40000000, 0}, ""},
      {"a: nop\na: nop\njmp a", {}, "Assembler Error (line: 2): label a defined more than once\n\n"},
      {"nop\n/* hidden\nfoo bar\n*/ nop", {0x40000000, 0x40000000, 0}, ""},
      {"nop // */ stays a comment\n// /* opens nothing\nnop", {0x40000000, 0x40000000, 0}, ""},
      {"nop\n*/", {}, "Assembler Error (line: 2): unexpected token '*/'\n"},
      {"addi R1, R0, 0x100000\nst R0, 1024\nfoo",
       {},
       "Assembler Error (line: 3): unknown command: foo\n"
       "Assembler Error (line: 1): value 1048576 out of range for 20 digits\n"
       "Assembler Error (line: 2): user register does not exist, just 1024 registers available\n"},
      {"addi R1,",
       {},
       "Assembler Error (line: 1): syntax error, unexpected $end, expecting REGISTER or STRING or NUMBER\n"},
      {"5", {}, "Assembler Error (line: 1): syntax error, unexpected NUMBER, expecting $end\n"},
      {"x: : nop", {}, "Assembler Error (line: 1): syntax error, unexpected ':', expecting $end\n"},
      {"addi R1 R0", {}, "Assembler Error (line: 1): syntax error, unexpected REGISTER, expecting $end\n"},
      {"addi R16, R0, 1", {}, "Assembler Error (line: 1): register does not exist\n"},
      {"brz R1, x", {}, "Assembler Error (line: 1): label 'x' not found\n"},
      {"addi 1, R0, 1", {}, "Assembler Error (line: 1): wrong argument type, expected register\n"},
      {"addi R1, R0, R2", {}, "Assembler Error (line: 1): wrong argument type, expected value\n"},
      {"addi R1, R0, -524289", {}, "Assembler Error (line: 1): value -524289 out of range for 20 digits\n"},
      {"addi R1",
       {},
       "Assembler Error (line: 1): instruction addi (opcode 3) expects at least 2 argument(s), 1 argument(s) "
       "given\n"},
      {"addr R1, R2, 3",
       {},
       "Assembler Error (line: 1): addr, subr, andr, orr and xnorr expect exactly 2 arguments\n"},
      {"ssl R1, R0, 5", {}, "Assembler Error (line: 1): instruction ssl (opcode 3) expects 2 arguments\n"},
      {"ld R1", {}, "Assembler Error (line: 1): instruction ld (opcode 1) expects 2 arguments\n"},
      {"brz",
       {},
       "Assembler Error (line: 1): instruction brz (opcode 4) expects at least 1 argument(s), 0 argument(s) "
       "given\n"},
      {"end 1", {}, "Assembler Error (line: 1): instruction end (opcode 0) expects 0 arguments\n"},
      {"addi R1, R0, 4294967296",
       {},
       "Assembler Error (line: 1): value 4294967296 out of range for 32 digits\n"},
      {"nop $", {}, "Assembler Error (line: 1): Unexpected character\n"},
      {"cwvf 16777215\nwtrigi 31\nst R3\ncwvfr R2", {0xf2ffffff, 0xfd00001f, 0xf6300000, 0xf9200000, 0}, ""},
      {"wtrigi 32", {}, "Assembler Error (line: 1): value 32 out of range for 5 digits\n"},
      {"0X1F", {}, "Assembler Error (line: 1): syntax error, unexpected NUMBER, expecting $end\n"},
  };
  for (const auto& c : cases) {
    const TextOutcome outcome = assembleTextOn(c.text);
    EXPECT_EQ(outcome.words, c.words) << c.text;
    EXPECT_EQ(outcome.errors, c.errors) << c.text;
    // An exception is expected exactly when the case lists errors, so a report without a throw
    // fails too.
    EXPECT_EQ(outcome.thrown, c.errors.empty() ? "" : failed) << c.text;
  }
}

// The same builder call may encode differently by device: wvf(2, 0, 256) gives 0xfa200100 on
// Vosket but 0x22000100 on Talumbo. With 3 as second argument Vosket uses the 0x22 form as well.
TEST(AWGAssembler, BackEndEntriesAssembled) {
  struct EntryCase {
    std::string what;
    DeviceType deviceType;
    // Builds the entries from commands that the loop creates for the case's own device type.
    std::function<AsmList(AsmCommands&)> build;
    Words words;
  };
  // Wraps a single entry, as most builders return one Asm while prologue and addi return a list.
  const auto one = [](Asm entry) { return AsmList{std::move(entry)}; };
  // The split addi case shows a constant spread over two words: 524287 is 0x7ffff, whose low 12
  // bits fff go into 0x43000fff and whose remaining 7f goes into 0x5330007f. The second word names
  // register 3 as both source and target, so it adds to the first word's result. The st case uses
  // 1023, the highest user register, since the text test sees 1024 refused.
  const std::vector<EntryCase> cases = {
      {"Vosket wvfe",
       DEVICE_TYPE_VOSKET,
       [&](AsmCommands& c) { return one(c.wvf(2, 0, 256)); },
       {0xfa200100, 0}},
      {"Vosket wvf",
       DEVICE_TYPE_VOSKET,
       [&](AsmCommands& c) { return one(c.wvf(2, 3, 256)); },
       {0x22300100, 0}},
      {"Vosket wvfei",
       DEVICE_TYPE_VOSKET,
       [&](AsmCommands& c) { return one(c.wvfi(2, 0, 5)); },
       {0xfb200005, 0}},
      {"Talumbo wvf",
       DEVICE_TYPE_TALUMBO,
       [&](AsmCommands& c) { return one(c.wvf(2, 0, 256)); },
       {0x22000100, 0}},
      {"Vosket wvfet", DEVICE_TYPE_VOSKET, [&](AsmCommands& c) { return one(c.wvft()); }, {0xfc000000, 0}},
      {"Talumbo prologue",
       DEVICE_TYPE_TALUMBO,
       [&](AsmCommands& c) { return c.prologue(); },
       {0xf6000044, 0xf6000045, 0}},
      {"Vosket ssl", DEVICE_TYPE_VOSKET, [&](AsmCommands& c) { return one(c.ssl(5)); }, {0x65000005, 0}},
      {"Talumbo ssl", DEVICE_TYPE_TALUMBO, [&](AsmCommands& c) { return one(c.ssl(5)); }, {0x65500005, 0}},
      {"Talumbo ssr", DEVICE_TYPE_TALUMBO, [&](AsmCommands& c) { return one(c.ssr(5)); }, {0x65500006, 0}},
      {"Vosket ldiotrig",
       DEVICE_TYPE_VOSKET,
       [&](AsmCommands& c) { return one(c.ldiotrig(5)); },
       {0xd5000068, 0}},
      {"Talumbo ldiotrig",
       DEVICE_TYPE_TALUMBO,
       [&](AsmCommands& c) { return one(c.ldiotrig(5)); },
       {0xd5000060, 0}},
      {"Vosket jump",
       DEVICE_TYPE_VOSKET,
       [&](AsmCommands& c) {
         // The label takes up no word: nop is word 0, so top resolves to 1 and the jump becomes
         // 0xfe000001.
         return AsmList{c.nop(), c.label("top"), c.branch("top")};
       },
       {0x40000000, 0xfe000001, 0}},
      {"Talumbo branch on R0",
       DEVICE_TYPE_TALUMBO,
       [&](AsmCommands& c) {
         // On this device the branch is encoded as brz with register digit 0, where Vosket has the
         // jmp word 0xfe.
         return AsmList{c.label("top"), c.branch("top")};
       },
       {0xf3000000, 0}},
      {"Vosket empty wprf", DEVICE_TYPE_VOSKET, [&](AsmCommands& c) { return one(c.impl->wprf(0)); }, {0}},
      {"split addi",
       DEVICE_TYPE_VOSKET,
       [&](AsmCommands& c) { return c.addi(3, 0, 524287); },
       {0x43000fff, 0x5330007f, 0}},
      {"prf", DEVICE_TYPE_VOSKET, [&](AsmCommands& c) { return one(c.prf(1, 2, 3)); }, {0x11200003, 0}},
      {"andr", DEVICE_TYPE_VOSKET, [&](AsmCommands& c) { return one(c.andr(3, 4)); }, {0x63400002, 0}},
      {"st", DEVICE_TYPE_VOSKET, [&](AsmCommands& c) { return one(c.st(1, 1023)); }, {0xf61003ff, 0}},
  };
  for (const auto& c : cases) {
    // Builder and assembler must be given the same device type, because both the chosen
    // instructions and the expected words depend on it.
    AsmCommands commands(c.deviceType);
    EXPECT_EQ(assembleEntries(c.build(commands), c.deviceType), c.words) << c.what;
  }
}

// Without source text, the line in a message is the entry's position counted from 1. The second
// label a is entry 3 and the branch to the undefined b is entry 4. Both are reported, so a
// duplicate label does not stop the search for further errors.
TEST(AWGAssembler, InstructionListErrorsCarryPositions) {
  const DeviceConstants constants = getDeviceConstants(DEVICE_TYPE_TALUMBO);
  AsmCommands commands(DEVICE_TYPE_TALUMBO);
  std::vector<Assembler> instructions = {commands.label("a").instruction, commands.nop().instruction,
                                         commands.label("a").instruction, commands.brz(1, "b").instruction};
  AWGAssembler assembler(constants);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(assembler.assemble(instructions), QVAWGCompilerException);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string report = "Assembler Error (line: 3): label a defined more than once\n\n"
                             "Assembler Error (line: 4): label 'b' not found\n";
  EXPECT_EQ(assembler.getErrors(), report);
  // The printed report is the collected one plus one more newline.
  EXPECT_EQ(printed, report + "\n");
  EXPECT_TRUE(assembler.getProgram().empty());

  // An empty list is no error. It yields no words, not even the end word, and so nothing to list.
  AWGAssembler empty(constants);
  empty.assemble({});
  EXPECT_TRUE(empty.getProgram().empty());
  std::ostringstream listing;
  empty.printListing(0, listing);
  EXPECT_EQ(listing.str(), "");
}

// Each failing file operation has its own message, and the ADD_FAILURE after each call catches the
// case where nothing is thrown.
TEST(AWGAssembler, Files) {
  const DeviceConstants constants = getDeviceConstants(DEVICE_TYPE_VOSKET);
  AWGAssembler assembler(constants);
  const std::string missing = ::testing::TempDir() + "no-such-program.asm";
  try {
    assembler.assembleFile(missing);
    ADD_FAILURE() << "assembled a missing file";
  } catch (const QVAWGCompilerException& e) {
    EXPECT_EQ(std::string(e.what()), "Input file '" + missing + "' does not exist");
  }
  // A directory passes the existence check and fails only when it is read, hence the different
  // message.
  const std::string directory = ::testing::TempDir();
  try {
    assembler.assembleFile(directory);
    ADD_FAILURE() << "assembled a directory";
  } catch (const QVAWGCompilerException& e) {
    EXPECT_EQ(std::string(e.what()), "Could not read file '" + directory + "'");
  }
  // Gives the assembler a program first, so that the bad path is what makes writeElf fail.
  assembler.assembleText("nop");
  try {
    assembler.writeElf("/nonexistent-dir/x.elf");
    ADD_FAILURE() << "wrote to a missing directory";
  } catch (const QVAWGCompilerException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not write to file '/nonexistent-dir/x.elf': invalid path or filename");
  }
}

// The properties are looked up from the opcode word, not from the mnemonic. The format values
// agree with the opcode numbers in the error texts of TextCases, for example 3 for addi, 1 for ld
// and 0 for end.
TEST(OpcodeProperties, Table) {
  struct PropertyCase {
    std::string mnemonic;
    int32_t format;
    int32_t cycles;
    int32_t registerUse;
  };
  const std::vector<PropertyCase> cases = {
      {"end", 0, 0, 0}, {"nop", 3, 1, 0},   {"prf", 3, 1, 1},  {"addi", 3, 1, 3},
      {"ssr", 3, 1, 3}, {"xnorr", 3, 1, 7}, {"ld", 1, 1, 2},   {"brgz", 4, 3, 1},
      {"st", 4, 1, 1},  {"wvfet", 4, 1, 1}, {"sync", 4, 1, 0}, {"jmp", 4, 1, 0},
  };
  for (const auto& c : cases) {
    const int32_t word = opcodeOf(c.mnemonic);
    EXPECT_EQ(opcodeFormat(word), c.format) << c.mnemonic;
    EXPECT_EQ(opcodeCycles(word), c.cycles) << c.mnemonic;
    EXPECT_EQ(opcodeRegisterUse(word), c.registerUse) << c.mnemonic;
  }
  // Words without an entry give 0 for the properties. As end has three zeros as well, a zero
  // result alone does not tell an unknown word from end.
  for (const int32_t word : {2, 3, -1, 0x12345678}) {
    EXPECT_EQ(opcodeFormat(word) + opcodeCycles(word) + opcodeRegisterUse(word), 0) << word;
  }
}
