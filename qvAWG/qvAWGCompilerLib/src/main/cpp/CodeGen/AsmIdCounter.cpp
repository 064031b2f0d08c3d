/*
 * Hands out consecutive ids from zero, counted and reset separately on each thread.
 */
#include "CodeGen/AsmIdCounter.hpp"

namespace vextro {

namespace {
thread_local int32_t asmIdCounterValue = 0;
}

void AsmIdCounter::reset() { asmIdCounterValue = 0; }

int32_t AsmIdCounter::next() { return asmIdCounterValue++; }

} // namespace vextro
