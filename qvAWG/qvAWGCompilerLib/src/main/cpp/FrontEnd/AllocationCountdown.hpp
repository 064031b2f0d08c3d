#pragma once
// A test seam for running out of memory while parsing: once armed, the
// parse's scanners and node factories make the given number of allocations
// and the next one fails, as if the heap were exhausted there. Unarmed, it
// lets every allocation through. It is the calling thread's, as the parse is.

namespace vextro {

/// Lets `allocations` more allocations through, then fails the next one and
/// disarms itself.
void failAllocationAfter(long allocations);
/// Lets every allocation through again; true if the failure had not come.
bool disarmAllocationFailure();
/// False when this allocation is the one to fail.
bool allocationAllowed();

} // namespace vextro
