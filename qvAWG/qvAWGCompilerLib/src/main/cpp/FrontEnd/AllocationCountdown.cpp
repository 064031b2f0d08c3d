/*
 * Keeps one countdown per thread, which allocationAllowed uses up: armed with 2 it answers true,
 * true, false and is then negative, so unarmed.
 */
#include "FrontEnd/AllocationCountdown.hpp"

namespace vextro {

namespace {

// Negative when unarmed.
thread_local long allocationsLeft = -1;

} // namespace

void failAllocationAfter(long allocations) {
  allocationsLeft = allocations;
}

bool disarmAllocationFailure() {
  const bool armed = allocationsLeft >= 0;
  allocationsLeft = -1;
  return armed;
}

bool allocationAllowed() {
  if (allocationsLeft < 0) {
    return true;
  }
  return allocationsLeft-- > 0;
}

} // namespace vextro
