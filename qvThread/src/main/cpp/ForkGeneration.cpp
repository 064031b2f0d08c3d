/*
 * Counts forks: a handler registered at load adds one in the child, so a changed number reveals a
 * fork.
 */
#include "ForkGeneration.hpp"

#include <pthread.h>

#include <atomic>

namespace vextro {

namespace {

std::atomic<uint64_t> generation{0};

[[maybe_unused]] const int registeredAtLoad =
    pthread_atfork(nullptr, nullptr, [] { generation.fetch_add(1, std::memory_order_relaxed); });

} // namespace

uint64_t forkGeneration() {
  return generation.load(std::memory_order_relaxed);
}

} // namespace vextro
