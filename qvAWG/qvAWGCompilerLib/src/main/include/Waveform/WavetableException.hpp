#pragma once
// Errors of the waveform table: unknown or uninitialised waveforms, and a
// waveform file that cannot be read, with the reader's text.

#include "CompilerExceptionClass.hpp"

namespace vextro {

QV_COMPILER_EXCEPTION_CLASS(WavetableException, "Wavetable Exception")

} // namespace vextro
