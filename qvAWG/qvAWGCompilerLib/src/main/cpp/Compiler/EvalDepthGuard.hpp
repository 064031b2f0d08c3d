#pragma once
// One evaluation in progress, counted against the compiler's depth limit
// for as long as it runs, so a deeply nested program ends with an error
// instead of overflowing the stack.

#include "Compiler/Compiler.hpp"
#include "Compiler/CompilerExceptions.hpp"

#include <string>

namespace vextro {

class EvalDepthGuard {
public:
  explicit EvalDepthGuard(Compiler& compiler) : m_compiler(compiler) {
    if (m_compiler.evalDepth + 1 >= Compiler::evalDepthLimit) {
      throw CompilerException("Internal compiler error: Recursion depth limit (" +
                              std::to_string(Compiler::evalDepthLimit) +
                              ") exceeded during program evaluation");
    }
    ++m_compiler.evalDepth;
  }
  ~EvalDepthGuard() { --m_compiler.evalDepth; }
  EvalDepthGuard(const EvalDepthGuard&) = delete;
  EvalDepthGuard& operator=(const EvalDepthGuard&) = delete;

private:
  Compiler& m_compiler;
};

} // namespace vextro
