#pragma once
// Errors of the timing analysis; the compiler records them as warnings.

#include "CompilerExceptionClass.hpp"

namespace vextro {

QV_COMPILER_EXCEPTION_CLASS(TimingAnalysisException, "TimingAnalysis Exception")

} // namespace vextro
