#pragma once
// Errors of reading a text waveform file; the waveform table reports their
// text as its own error.

#include "CompilerExceptionClass.hpp"

namespace vextro {

QV_COMPILER_EXCEPTION_CLASS(CsvException, "CSV Exception")

} // namespace vextro
