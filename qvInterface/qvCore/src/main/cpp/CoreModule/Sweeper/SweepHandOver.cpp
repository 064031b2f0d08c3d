// Reads of sweep results: taken whole once the sweep has finished, handed
// over by the run loop between two run steps while it runs.

#include "CoreModule/Sweeper/SweepResults.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/thread/locks.hpp>

namespace vextro {

void SweepResults::takeFinished(CoreNodeTree& tree) {
  tree.clear();
  tree.swap(history);
}

void SweepResults::readRunning(CoreNodeTree& tree, SweepTransfer transfer) {
  boost::unique_lock<boost::mutex> lock(transfer.mutex);
  if (transfer.threadExited) {
    return;
  }
  tree.swap(readBuffer);
  transfer.requested = true;
  bool success = transfer.done;
  while (!success && !transfer.threadExited) {
    const bool timedOut = transfer.condition.wait_for(lock, boost::chrono::seconds(handOverTimeout.count())) ==
                          boost::cv_status::timeout;
    success = transfer.done;
    if (timedOut) {
      break;
    }
  }
  if (!success) {
    // Withdrawn under the lock: the run loop, which checks the request
    // under the same lock, leaves the history where it is.
    transfer.requested = false;
    tree.swap(readBuffer);
    if (transfer.threadExited) {
      QV_LOG(warning) << "Thread exited during transfer lock of sweeper.";
      return;
    }
    QV_THROW(QVAPIException("Timeout during read."));
  }
  transfer.done = false;
  tree.swap(readBuffer);
}

void SweepResults::handOver(SweepTransfer transfer, bool finished,
                            const std::function<void(const CoreNodeTree&)>& beforeHandOver) {
  {
    boost::lock_guard<boost::mutex> lock(transfer.mutex);
    if (!transfer.requested) {
      return;
    }
    beforeHandOver(history);
    readBuffer.swap(history);
    history.clear();
    if (!finished) {
      for (const auto& [path, node] : readBuffer) {
        qvNode::Ptr_t copy = node->createEmpty();
        node->copyTo(copy, node->chunkCount());
        history.emplace(path, copy);
      }
    }
    transfer.done = true;
    transfer.requested = false;
  }
  transfer.condition.notify_all();
}

} // namespace vextro
