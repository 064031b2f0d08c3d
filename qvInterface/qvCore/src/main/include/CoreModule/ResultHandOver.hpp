#pragma once
// Reads of a module's results while its thread runs. The reader hands its
// tree to the module (the read buffer), raises `requested` and waits; the
// run step, between two steps and under the same mutex, swaps the results
// into the read buffer, raises `done` and wakes the reader, which swaps
// them out.

#include "CoreNode/CoreNodeTree.hpp"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace vextro {

/// The module base's hand-over members, borrowed by the hand-over calls.
struct ResultTransfer {
  boost::mutex& mutex;
  boost::condition_variable_any& condition;
  bool& requested;
  bool& done;
  const std::atomic<bool>& threadExited;
};

/// How long a read waits for the hand-over, in all.
constexpr std::chrono::seconds readHandOverTimeout{8};

/// What a read that gets no hand-over reports: the warning when the module
/// thread ends during the wait, and the message of the time-out.
struct HandOverTexts {
  std::string threadExited;
  std::string timeout;
};

/// "Thread exited during transfer lock of <moduleKind>." and "Timeout during
/// read.": the sweeper, recorder, data acquisition and zoom FFT modules.
HandOverTexts transferLockTexts(const std::string& moduleKind);
/// "Thread exited during locked <slot> of <moduleName> module." and "Timeout
/// during <slot> in <moduleName> module.", the texts of a module's request
/// slot: the scope module's read.
HandOverTexts lockedRequestTexts(const std::string& slot, const std::string& moduleName);

/// The reader's side, on the reader's thread: `tree` receives what the run
/// step put into `readBuffer`. Returns at once, without results, when the
/// module thread has ended; a thread that ends during the wait is logged as
/// the warning of `texts` and the caller keeps its own tree. A hand-over not
/// done within readHandOverTimeout is withdrawn under the mutex, so the
/// results wait for the next read, and raises QVAPIException with the
/// time-out text.
void waitForHandOver(ResultTransfer transfer, CoreNodeTree& tree, CoreNodeTree& readBuffer,
                     const HandOverTexts& texts);
/// The same with the transfer-lock texts of `moduleKind`.
inline void waitForHandOver(ResultTransfer transfer, CoreNodeTree& tree, CoreNodeTree& readBuffer,
                            const std::string& moduleKind) {
  waitForHandOver(transfer, tree, readBuffer, transferLockTexts(moduleKind));
}

/// The run step's side, between two steps: when a read waits (checked under
/// the mutex, so a read that gave up finds the results where they were),
/// `handOver` moves the results into the read buffer under the mutex; then
/// the reader is woken.
void serveHandOver(ResultTransfer transfer, const std::function<void()>& handOver);

} // namespace vextro
