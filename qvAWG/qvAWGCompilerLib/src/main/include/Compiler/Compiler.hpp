#pragma once
// The state one compilation shares and the evaluation of a program's syntax
// tree: every node goes through evaluate, which hands it to the operation
// of its kind; each operation returns the values it produced and the
// instruction entries that compute them. Errors in the program become
// messages at their source line and evaluation goes on; internal errors are
// CompilerException. One Compiler serves one compilation, on one thread.

#include "CodeGen/Asm.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/ProgramGraph.hpp"
#include "Compiler/CompilerMessage.hpp"
#include "FrontEnd/EvalResults.hpp"
#include "FrontEnd/Expression.hpp"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

class CancelCallback;
class CustomFunctions;
class ProgressCallback;
class Resources;
class WaveformGenerator;
class Wavetable;
struct AWGCompilerConfig;
struct DeviceConstants;
struct Node;

/// Every CR LF made LF; without any CR LF, every lone CR made LF.
std::string normalizeLineEndings(const std::string& text);

class Compiler {
public:
  using Result = std::shared_ptr<EvalResults>;
  using Scope = std::shared_ptr<Resources>;

  /// Evaluations that may be active at once, plus one.
  static constexpr uint64_t evalDepthLimit = 500;

  /// The configuration and constants outlive the compiler; the waveform
  /// table is shared with the facade.
  Compiler(const AWGCompilerConfig& config, const DeviceConstants* deviceConstants,
           std::shared_ptr<Wavetable> wavetable);
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Messages. A line below 0 stands for currentLine.

  /// Drops one trailing newline; a message equal in type, line and text to
  /// an earlier one is not added again.
  void addMessage(int32_t type, int32_t line, const std::string& text);
  /// Also sets errorOccurred.
  void reportError(const std::string& text, int32_t line = -1);
  void reportWarning(const std::string& text, int32_t line = -1);
  void reportInfo(const std::string& text, int32_t line = -1);
  /// The receiver of the scanner's and parser's messages during a parse: an
  /// error at the parser's line that sets the parse-error flag but not
  /// errorOccurred.
  void reportParserError(int32_t line, const std::string& text);
  /// The line of currentLine, of the instruction builders and of the
  /// waveform table's generated names.
  void setCurrentLine(int32_t line);
  /// The tree one node per line, children below their parent behind the prefix.
  void printTree(const Expression::Ptr_t& node, const std::string& prefix,
                 std::ostream& out = std::cout) const;

  /// The whole program from source text to the final instruction list:
  /// parsed, evaluated in a new global scope, framed by a start label, the
  /// first waveform load and the end sequence, waveform memory laid out,
  /// loads placed, optimised, the target's prologue in front. Throws
  /// CompilerException when the compilation fails (the messages tell why);
  /// a cancelled compilation gives no instructions.
  std::vector<Assembler> compile(const std::string& source);

  // Parsing.

  /// The syntax tree of the source (empty for a program without
  /// statements); appends the source's lines to sourceLines. Throws
  /// CompilerException "Syntax error while parsing sequence" after any
  /// scanner or parser message (which is in the message list), "Lexer error
  /// while parsing sequence" when no scanner can be made.
  Expression::Ptr_t parse(const std::string& source);
  /// Per program word of instructions: base + address, address, the entry's
  /// number among labels and instructions (from 1), its source line.
  std::vector<int32_t> lineNumberTable(int32_t base) const;

  // Evaluation. A null result means a cancelled evaluation or nothing to
  // evaluate; callers test for it.

  /// Evaluates one node. CompilerException when more than
  /// evalDepthLimit - 1 evaluations would be active, or for a node kind that
  /// is never evaluated.
  Result evaluate(const Expression::Ptr_t& node, const Scope& scope);
  /// The jump to label taken when the condition is false (error 105 and no
  /// jump for a condition that is not one var, const or cvar).
  AsmList branchIfZero(const Result& condition, const std::string& label);
  /// The jump to label taken when the condition is true.
  AsmList branchIfNonZero(const Result& condition, const std::string& label);
  /// The name of each variable of an argument list, an empty text for any
  /// other argument.
  std::vector<std::string> argumentNames(const Expression::Ptr_t& node, const Scope& scope) const;

  // Leaves.
  Result evalValue(const Expression::Ptr_t& node);
  /// A reference to a variable, or its declaration when the node has a type.
  Result evalVariable(const Expression::Ptr_t& node, const Scope& scope);

  // Commands and argument lists.
  Result evalCommand(const Expression::Ptr_t& node, const Scope& scope);
  Result evalArgument(const Expression::Ptr_t& node, const Scope& scope);
  /// One value per argument, the arguments' entries in order.
  Result evalArgumentList(const Expression::Ptr_t& node, const Scope& scope);

  // Operators, declarations and wave elements.
  Result evalOperator(const Expression::Ptr_t& node, const Scope& scope);
  Result evalDeclarationList(const Expression::Ptr_t& node, const Scope& scope);
  /// A cvar holding the sample, and in nested the reference an assignment
  /// writes through.
  Result evalArrayElement(const Expression::Ptr_t& node, const Scope& scope);
  /// rightShift false for <<, true for >>.
  Result evalShift(const Result& left, const Result& right, const Scope& scope, bool rightShift);
  /// node is the assignment, its first child the target.
  Result evalAssign(const Result& target, const Result& value, const Expression::Ptr_t& node,
                    const Scope& scope);

  // Statements.
  Result evalStatement(const Expression::Ptr_t& node, const Scope& scope);
  /// The statements in order in one scope, up to the first that returns.
  Result evalStatementList(const Expression::Ptr_t& node, const Scope& scope);

  // User functions and calls.
  /// Defines the function and checks its body once; the body of main is
  /// compiled in place and is the definition's code.
  Result evalFunctionDefinition(const Expression::Ptr_t& node, const Scope& scope);
  /// A user function inlined, or a built-in called.
  Result evalFunctionCall(const Expression::Ptr_t& node, const Scope& scope);
  /// The body compiled anew in a call scope whose parameters hold the
  /// arguments, ending in the call's return label.
  Result evalUserFunctionCall(const Expression::Ptr_t& node, const std::string& name, const Scope& scope);
  Result evalBuiltinCall(const Expression::Ptr_t& node, const std::string& name, const Scope& scope);
  Result evalReturn(const Expression::Ptr_t& node, const Scope& scope);

  // Comparisons, arithmetic and logic on the operands' results.
  Result add(const Result& left, const Result& right, const Scope& scope);
  Result subtract(const Result& left, const Result& right, const Scope& scope);
  Result increment(const Result& left, const Result& right, const Scope& scope);
  Result decrement(const Result& left, const Result& right, const Scope& scope);
  Result evalMultiply(const Result& left, const Result& right, const Scope& scope);
  Result evalDivide(const Result& left, const Result& right);
  Result evalModulo(const Result& left, const Result& right);
  Result evalBitAnd(const Result& left, const Result& right, const Scope& scope);
  Result evalBitOr(const Result& left, const Result& right, const Scope& scope);
  Result evalLogicalAnd(const Result& left, const Result& right, const Scope& scope);
  Result evalLogicalOr(const Result& left, const Result& right, const Scope& scope);
  Result lessThan(const Result& left, const Result& right, const Scope& scope);
  Result greaterThan(const Result& left, const Result& right, const Scope& scope);
  Result equals(const Result& left, const Result& right, const Scope& scope);
  Result invertCondition(const Result& operand, const Scope& scope);
  /// The operand as a 0/1 condition value; a bool one is returned as it is.
  Result toBool(const Result& operand, const Scope& scope);
  /// The var times a natural number, by shifts and additions.
  Result multiplyVarByConst(const Result& var, const Result& factor);

  // Waveforms computed by the waveform generator; its refusals become errors
  // and an empty result. A parameter placeholder passes through unchanged.
  Result scaleWave(const Result& factor, const Result& wave);
  Result scaleWaveBy(int32_t factor, const Result& wave);
  Result waveOperation(const std::string& function, const Result& first, const Result& second);
  /// n samples of the amplitude.
  Result rectWave(int32_t length, double amplitude);

  // Branches, the conditional expression and the unary operators.
  Result evalIf(const Expression::Ptr_t& node, const Scope& scope);
  Result evalIfElse(const Expression::Ptr_t& node, const Scope& scope);
  /// The case value (none for default), its link from the switch's decision
  /// labelled; CompilerException for a value that is not a const natural number.
  Result evalCaseLabel(const Expression::Ptr_t& node, const Scope& scope, const Element& decision);
  Result evalConditional(const Expression::Ptr_t& node, const Scope& scope);
  Result evalNegate(const Expression::Ptr_t& node, const Scope& scope);
  Result evalPlus(const Expression::Ptr_t& node, const Scope& scope);
  Result evalInvert(const Expression::Ptr_t& node, const Scope& scope);
  Result evalNot(const Expression::Ptr_t& node, const Scope& scope);

  // Switch and loops.
  Result evalSwitch(const Expression::Ptr_t& node, const Scope& scope);
  struct CaseList {
    /// One result per label kept, in source order: the label's const (none
    /// for a default), the code of its statements up to the next label.
    std::vector<Result> cases;
    /// The entry a switch on a compile-time value takes; null for none.
    Result taken;
  };
  /// The cases of a switch body, each linked from the decision element and
  /// ending at the join. With a compile-time condition the case of its
  /// integer (else the default) is compiled unlocked, every other one
  /// locked; with a var condition every case is compiled as it is.
  CaseList collectCases(const Expression::Ptr_t& body, const Scope& scope, const Element& decision,
                        const Element& join, const Result& condition);
  Result evalFor(const Expression::Ptr_t& node, const Scope& scope);
  Result evalWhile(const Expression::Ptr_t& node, const Scope& scope);
  Result evalDoWhile(const Expression::Ptr_t& node, const Scope& scope);
  Result evalRepeat(const Expression::Ptr_t& node, const Scope& scope);

  const AWGCompilerConfig& config;
  const DeviceConstants* deviceConstants;
  /// Line of the node evaluated last; messages without a line take it.
  int32_t currentLine = 0;
  /// An error was reported; the compilation fails at its next check.
  bool errorOccurred = false;
  /// The body of a user function is evaluated for a call.
  bool inFunctionCall = false;
  /// The body of a function other than main is evaluated at its definition.
  bool inFunctionBody = false;
  /// A case of a switch on a compile-time value was taken.
  bool switchCaseFlag = false;
  /// Evaluations in progress.
  uint64_t evalDepth = 0;
  /// The final program's channel mask and flag, the words of ".channels".
  uint32_t channelMask = 0;
  uint8_t channelFlag = 0;
  /// Device nodes the program writes, as (address, kind) pairs.
  std::vector<int32_t> nodeAddresses;
  /// The first placement node of main's body.
  std::shared_ptr<Node> mainNode;
  std::vector<CompilerMessage> messages;
  /// Return labels of the user-function calls being expanded, innermost last.
  std::vector<std::string> returnLabels;
  /// Element n - 1 holds line n without its line end.
  std::vector<std::string> sourceLines;
  AsmList instructions;
  std::shared_ptr<Wavetable> wavetable;
  std::shared_ptr<AsmCommands> asmCommands;
  std::shared_ptr<WaveformGenerator> waveformGenerator;
  std::shared_ptr<CustomFunctions> customFunctions;
  ProgramGraph programGraph;
  std::weak_ptr<CancelCallback> cancelCallback;
  std::weak_ptr<ProgressCallback> progressCallback;
};

} // namespace vextro
