#pragma once
// Errors of the waveform-memory model; the placement reports them as
// "prefetch Error: " and the text.

#include "CompilerExceptionClass.hpp"

namespace vextro {

QV_COMPILER_EXCEPTION_CLASS(CacheException, "Cache Exception")

} // namespace vextro
