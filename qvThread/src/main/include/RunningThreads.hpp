#pragma once
// Every worker thread from its creation to the last statement of its body.
// A worker that let go of itself, or whose join timed out, is joined by
// nobody; at process exit it would be cut off wherever it stands (in the
// middle of a step or of a file it writes) while the statics it uses are
// destroyed. So the process exit asks every such thread to stop (which also
// ends the wait it is in, ThreadClass) and waits for all of them, at most
// the join time-out, then logs the ones left. Owners that wait for their
// workers to end wake on each thread that leaves.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace vextro {

namespace impl {

class RunningThreads {
public:
  /// Registers a thread under `key` (unique while registered); `stop` is set
  /// when the process exits and must stay valid until leave(key).
  static void enter(const void* key, std::string name, std::string id, std::atomic<bool>* stop);
  /// The thread's last access to anything the process exit destroys.
  static void leave(const void* key);
  /// Counts the threads that left so far: an owner reads it before it looks
  /// at its workers, then waits for it to change.
  static uint64_t leftSoFar();
  /// Waits until leftSoFar() differs from `seen`, at most `timeout`; true
  /// when it does.
  static bool awaitLeaveAfter(uint64_t seen, std::chrono::nanoseconds timeout);
};

} // namespace impl
} // namespace vextro
