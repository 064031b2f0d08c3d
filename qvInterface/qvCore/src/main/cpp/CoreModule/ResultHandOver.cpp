#include "CoreModule/ResultHandOver.hpp"

#include "InterruptCheck.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/thread/locks.hpp>

#include <algorithm>

namespace vextro {

HandOverTexts transferLockTexts(const std::string& moduleKind) {
  return HandOverTexts{"Thread exited during transfer lock of " + moduleKind + ".", "Timeout during read."};
}

HandOverTexts lockedRequestTexts(const std::string& slot, const std::string& moduleName) {
  return HandOverTexts{"Thread exited during locked " + slot + " of " + moduleName + " module.",
                       "Timeout during " + slot + " in " + moduleName + " module."};
}

void waitForHandOver(ResultTransfer transfer, CoreNodeTree& tree, CoreNodeTree& readBuffer,
                     const HandOverTexts& texts) {
  boost::unique_lock<boost::mutex> lock(transfer.mutex);
  if (transfer.threadExited) {
    return;
  }
  tree.swap(readBuffer);
  transfer.requested = true;
  // One deadline for the whole wait: wake-ups that find nothing handed over
  // do not extend it.
  const auto deadline =
      boost::chrono::steady_clock::now() + boost::chrono::seconds(readHandOverTimeout.count());
  const auto withdraw = [&] {
    // Withdrawn under the lock: the run step, which checks the request under
    // the same lock, leaves its results where they are.
    transfer.requested = false;
    tree.swap(readBuffer);
  };
  const std::chrono::nanoseconds slice = interruptSlice(readHandOverTimeout);
  while (!transfer.done && !transfer.threadExited) {
    const auto wake =
        std::min(deadline, boost::chrono::steady_clock::now() + boost::chrono::nanoseconds(slice.count()));
    if (transfer.condition.wait_until(lock, wake) == boost::cv_status::timeout && wake == deadline) {
      break;
    }
    if (transfer.done) {
      break;
    }
    // Under the lock, so that the run step cannot hand over meanwhile.
    try {
      checkInterrupt();
    } catch (const QVInterruptException&) {
      withdraw();
      throw;
    }
  }
  if (!transfer.done) {
    withdraw();
    if (transfer.threadExited) {
      QV_LOG(warning) << texts.threadExited;
      return;
    }
    QV_THROW(QVAPIException(texts.timeout));
  }
  transfer.done = false;
  tree.swap(readBuffer);
}

void serveHandOver(ResultTransfer transfer, const std::function<void()>& handOver) {
  {
    boost::lock_guard<boost::mutex> lock(transfer.mutex);
    if (!transfer.requested) {
      return;
    }
    handOver();
    transfer.done = true;
    transfer.requested = false;
  }
  transfer.condition.notify_all();
}

} // namespace vextro
