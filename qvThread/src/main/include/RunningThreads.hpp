#pragma once
// Every worker thread from its creation to the last statement of its body.
// A worker that let go of itself, or whose join timed out, is joined by
// nobody; at process exit it would be cut off wherever it stands (in the
// middle of a step or of a file it writes) while the statics it uses are
// destroyed. So the process exit asks every such thread to stop and waits
// for all of them, at most the join time-out, then logs the ones left. The
// owner of an exception slot waits the same way for the threads that may
// still store into it before the slot goes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace vextro {

class ChildExceptionSlot;

namespace impl {

class RunningThreads {
public:
  /// Registers a thread under `key` (unique while registered) that reports
  /// its failure to `slot`; `stop` is set when the process exits and must
  /// stay valid until leave(key).
  static void enter(const void* key, std::string name, std::string id, std::atomic<bool>* stop,
                    const ChildExceptionSlot* slot);
  /// The thread's last access to anything the process exit destroys.
  static void leave(const void* key);
  /// Waits until no registered thread reports to `slot`, at most `timeout`;
  /// the number of those still registered then.
  static size_t awaitReportersOf(const ChildExceptionSlot* slot, std::chrono::nanoseconds timeout);
};

} // namespace impl
} // namespace vextro
