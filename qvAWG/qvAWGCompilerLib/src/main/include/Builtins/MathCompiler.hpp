#pragma once
// The math functions sequencer code may call on constant numbers (sin,
// log2, max, ...), evaluated while compiling. Functions of one number and
// functions of a list of numbers; domain and argument-count errors are
// MathCompilerException with a text of the message table.

#include "CompilerExceptionClass.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vextro {

QV_COMPILER_EXCEPTION_CLASS(MathCompilerException, "MathCompiler Exception")

class MathCompiler {
public:
  using UnaryFunction = std::function<double(double)>;
  using ListFunction = std::function<double(const std::vector<double>&)>;

  MathCompiler();

  /// A function of one number takes exactly one argument, a list function
  /// at least one; anyCount accepts every count of a known name.
  bool hasFunction(const std::string& name, size_t argumentCount, bool anyCount) const;
  /// Message 113 for a function of one number given another count, 180 for
  /// an unknown name, and the function's own domain error (111, 114).
  double call(const std::string& name, const std::vector<double>& arguments) const;

private:
  std::map<std::string, UnaryFunction> unaryFunctions;
  std::map<std::string, ListFunction> listFunctions;
};

} // namespace vextro
