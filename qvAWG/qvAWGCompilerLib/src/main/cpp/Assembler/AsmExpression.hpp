#pragma once
// The assembler's internal form of one instruction: a command node whose
// children are its operands in order. Both the instruction-list path and
// the text parser build it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct AsmExpression {
  enum Kind : int32_t { Cmd = 0, Reg = 1, Name = 2, Value = 3 };

  static std::shared_ptr<AsmExpression> value(int32_t number);
  static std::shared_ptr<AsmExpression> reg(int32_t number);
  /// A label reference.
  static std::shared_ptr<AsmExpression> label(const std::string& name);

  int32_t kind = Cmd;
  std::string name;
  /// A command's opcode word; -1 for an unknown mnemonic.
  int32_t opcode = -1;
  /// A register's number or a value.
  int32_t number = 0;
  std::vector<std::shared_ptr<AsmExpression>> children;
};

} // namespace vextro
