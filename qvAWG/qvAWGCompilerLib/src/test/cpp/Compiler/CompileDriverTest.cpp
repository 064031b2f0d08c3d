/*
 * Compiles whole programs and checks the driver around the evaluation: the frame of instructions
 * placed around the code, the exception text for each way a compilation can end, cancelling,
 * instruction ids, source annotations and debug output. A failure is seen in two places, a general
 * text in the CompilerException and the detailed messages kept by the compiler. Whether the
 * instruction list was filled tells errors during parsing and evaluation from those found
 * afterwards. Most cases build a new ProgramBed, since messages and instructions stay on its
 * compiler.
 */
#include "CompilerTestSupport.hpp"
#include "ProgramTestSupport.hpp"

#include "CodeGen/Node.hpp"
#include "Compiler/CompilerExceptions.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace vextro;
using vextro::testing::messageTexts;
using vextro::testing::ProgramBed;
using vextro::testing::ScriptedCancel;

using Strings = std::vector<std::string>;

namespace {

/// The text of the CompilerException the compilation ends with.
std::string compileError(ProgramBed& bed, const std::string& source) {
  try {
    bed.compiler.compile(source);
  } catch (const CompilerException& error) {
    return error.what();
  }
  return "no error";
}

/// Standard output while the call runs.
std::string printed(const std::function<void()>& call) {
  std::ostringstream text;
  // std::cout writes into the local stream from here on. Its old buffer must be put back before
  // that stream is destroyed, or std::cout would keep a pointer to a buffer that no longer exists.
  std::streambuf* previous = std::cout.rdbuf(text.rdbuf());
  call();
  std::cout.rdbuf(previous);
  return text.str();
}

} // namespace

TEST(CompileDriver, AnEmptyProgramIsFramed) {
  for (const char* source : {"", "// nothing\n", "waitWave();"}) {
    ProgramBed bed(DEVICE_TYPE_VOSKET, [](AWGCompilerConfig& config) { config.optimizationFlags = 0; });
    const Strings lines = bed.compile(source);
    // At least four lines are needed: the iterator arithmetic below takes the last three, and the
    // start label comes on top of them.
    ASSERT_GE(lines.size(), 4u) << source;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "start0:"), lines.end()) << source;
    EXPECT_EQ(Strings(lines.end() - 3, lines.end()), (Strings{"wwvf", "nop", "end"})) << source;
    // The first load stays in the list as an entry without instruction, but
    // never reaches the program.
    const auto& entries = bed.compiler.instructions;
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const Asm& entry) {
      return entry.instruction.command == COMMAND_EMPTY && entry.node && entry.node->kind == NodeKind::Load;
    })) << source;
    EXPECT_TRUE(bed.compiler.messages.empty()) << source;
  }
  // The Talumbo prologue comes first.
  ProgramBed talumbo(DEVICE_TYPE_TALUMBO);
  EXPECT_EQ(talumbo.compile(""), (Strings{"st R0, 68", "st R0, 69", "cwvf 5242816", "wwvf", "nop", "end"}));
}

TEST(CompileDriver, WhereCompilationsEnd) {
  struct Case {
    const char* source;
    const char* error;
    Strings messages;
  };
  const Case cases[] = {
      {"wait(1);\nwait(1) wait(2);",
       "Syntax error while parsing sequence",
       {"error 2: syntax error, unexpected IDENTIFIER, expecting ';'"}},
      {"wait(1);\nfoo(2);",
       "Compiler error while evaluating sequence",
       {"error 2: calling unknown function 'foo'"}},
      {"wait(1);\nreturn;", "Internal compiler error", {"error 2: return statement not in a function"}},
      {"const x = sqrt(log(0.5));\nwait(x);",
       "Numeric error in sequence",
       {"error 2: bad numeric conversion: overflow"}},
      // Unbounded recursion meets the evaluation's depth limit.
      {"void f() { f(); }",
       "Error in sequence",
       {"error 1: Internal compiler error: Recursion depth limit (500) exceeded during program evaluation"}},
  };
  for (const Case& c : cases) {
    ProgramBed bed;
    EXPECT_EQ(compileError(bed, c.source), c.error) << c.source;
    EXPECT_EQ(messageTexts(bed.compiler), c.messages) << c.source;
    // Nothing was placed.
    EXPECT_TRUE(bed.compiler.instructions.empty()) << c.source;
  }
}

TEST(CompileDriver, ErrorsOfTheOptimiserEndTheCompilationAfterIt) {
  std::string source;
  for (int i = 0; i < 20; ++i) {
    source += "var v" + std::to_string(i) + " = getUserReg(" + std::to_string(i % 16) + ");\n";
  }
  for (int i = 0; i < 20; ++i) {
    source += "setUserReg(1, v" + std::to_string(i) + ");\n";
  }
  ProgramBed bed;
  EXPECT_EQ(compileError(bed, source), "Compiler error while assembling output file");
  EXPECT_EQ(messageTexts(bed.compiler),
            (Strings{"error 15: run out of free registers, please reduce complexity"}));
  // The evaluation had succeeded and placed its instructions before the registers ran out, in
  // contrast to the errors of the test above.
  EXPECT_FALSE(bed.compiler.instructions.empty());
}

TEST(CompileDriver, CancelAndInterrupt) {
  {
    // Right after the parse: nothing is evaluated.
    ProgramBed bed;
    // Cancels at the first query. The source calls an unknown function, so an empty message list
    // proves that the evaluation never began, and the call count shows that one query was enough.
    const auto cancel = std::make_shared<ScriptedCancel>([](int) { return true; });
    bed.compiler.cancelCallback = cancel;
    EXPECT_TRUE(bed.compiler.compile("foo(1);").empty());
    EXPECT_TRUE(bed.compiler.messages.empty());
    EXPECT_EQ(cancel->calls, 1);
  }
  {
    // The AWG module's query throws; during the evaluation that is an error.
    ProgramBed bed;
    // The first two queries pass, so the exception comes from the third, after the parse. The
    // evaluation turns it into a message with the exception's own text, and the compilation ends
    // with the general error.
    const auto cancel = std::make_shared<ScriptedCancel>([](int call) -> bool {
      if (call > 2) {
        throw QVInterruptException("Compiler interrupted.");
      }
      return false;
    });
    bed.compiler.cancelCallback = cancel;
    EXPECT_EQ(compileError(bed, "wait(1);\nwait(2);\nwait(3);"), "Error in sequence");
    ASSERT_EQ(bed.compiler.messages.size(), 1u);
    EXPECT_EQ(bed.compiler.messages[0].message, "Compiler interrupted.");
  }
  {
    ProgramBed bed;
    const auto cancel = std::make_shared<ScriptedCancel>([](int call) -> bool {
      if (call > 2) {
        // An int carries no text, so the message falls back to a fixed wording.
        throw 7;
      }
      return false;
    });
    bed.compiler.cancelCallback = cancel;
    EXPECT_EQ(compileError(bed, "wait(1);\nwait(2);"), "Error in sequence");
    EXPECT_EQ(messageTexts(bed.compiler), (Strings{"error 1: unexpected error"}));
  }
}

TEST(CompileDriver, InstructionIdsStartAtZeroInEveryCompilation) {
  // Uses up some ids before the second bed compiles. If numbering went on from one compilation to
  // the next, the wwvf below would not have id 0.
  ProgramBed first;
  first.compile("wait(1); wait(2); wait(3);");
  ProgramBed second;
  second.compile("waitWave();");
  const auto& entries = second.compiler.instructions;
  // asmToString puts a tab before the instruction, which the comparison has to include. The first
  // match is the one from waitWave, ahead of the closing wwvf of the frame.
  const auto wwvf = std::find_if(entries.begin(), entries.end(),
                                 [](const Asm& entry) { return asmToString(entry.instruction) == "\twwvf"; });
  ASSERT_NE(wwvf, entries.end());
  EXPECT_EQ(wwvf->asmId, 0);
}

TEST(CompileDriver, MainTakesTheFirstLoad) {
  ProgramBed bed(DEVICE_TYPE_TALUMBO);
  bed.compile("wave w = zeros(32);\nvoid main() {\n  waitWave();\n  lock(w);\n}");
  ASSERT_TRUE(bed.compiler.mainNode);
  const auto& entries = bed.compiler.instructions;
  // The entry is found by the identity of its node, the one the compiler keeps as the start of
  // main.
  const auto lock = std::find_if(entries.begin(), entries.end(),
                                 [&](const Asm& entry) { return entry.node == bed.compiler.mainNode; });
  ASSERT_NE(lock, entries.end());
  // The load is recognised by its link: its next node is the start of main. It also has to carry
  // the same id as the entry of that node.
  const auto load = std::find_if(entries.begin(), entries.end(), [&](const Asm& entry) {
    return entry.node && entry.node->kind == NodeKind::Load && entry.node->next == bed.compiler.mainNode;
  });
  ASSERT_NE(load, entries.end());
  EXPECT_EQ(load->asmId, lock->asmId);
}

TEST(CompileDriver, SourceLinesAnnotateTheFirstInstructionOfTheirLine) {
  ProgramBed bed(DEVICE_TYPE_VOSKET, [](AWGCompilerConfig& config) { config.annotateSource = true; });
  const std::vector<Assembler> program = bed.compiler.compile("wait(5);\n\nsetTrigger(1); waitWave();\n");
  Strings comments;
  for (const Assembler& instruction : program) {
    // Skips the leading tab and keeps four characters, enough to tell the instructions apart
    // without fixing registers or operands.
    comments.push_back(asmToString(instruction).substr(1, 4) + "|" + instruction.comment);
  }
  // Labels, nops and lines beyond the source get none.
  const Strings expected = {"cwvf|", "addi|wait(5);", "st R|", "addi|setTrigger(1); waitWave();",
                            "st R|", "wwvf|",         "wwvf|", "nop|",
                            "end|"};
  EXPECT_EQ(comments, expected);
}

TEST(CompileDriver, DebugFlagsPrintEachStage) {
  struct Case {
    uint64_t flags;
    const char* heading;
  };
  // One bit per stage, so each case shows that its flag alone is enough to print that part. The
  // search is for a typical piece of the output, not for the full text.
  const Case cases[] = {
      {0x1, "\nOutput file:\n-----------------------------------------------\n"},
      {0x2, "Generated Abstract Syntax Tree:\n-----------------------------------------------\n"},
      {0x4, "Generated Tree:\n-----------------------------------------------\n"},
      {0x8, "scope global"},
      {0x10, "\"elements\""},
  };
  for (const Case& c : cases) {
    ProgramBed bed(DEVICE_TYPE_VOSKET, [&](AWGCompilerConfig& config) {
      config.debugFlags = c.flags;
      config.timingAnalysis = true;
    });
    const std::string text = printed([&] { bed.compile("wait(3);"); });
    EXPECT_NE(text.find(c.heading), std::string::npos) << c.flags << "\n" << text;
  }
  // Timing analysis is on here as in the cases above, so the empty output shows that it prints
  // nothing without a debug flag.
  ProgramBed quiet(DEVICE_TYPE_VOSKET, [](AWGCompilerConfig& config) { config.timingAnalysis = true; });
  EXPECT_EQ(printed([&] { quiet.compile("wait(3);"); }), "");
}
