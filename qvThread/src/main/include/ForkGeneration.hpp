#pragma once
// The forks this process descends from. An object that keeps the generation
// it was made in tells in a forked child that it was inherited: the
// parent's threads, sockets and turns it refers to are not the child's.

#include <cstdint>

namespace vextro {

/// 0 in the process that loaded the library, one more in each forked child.
uint64_t forkGeneration();

} // namespace vextro
