// Reads of sweep results: taken whole once the sweep has finished, handed
// over by the run loop between two run steps while it runs.

#include "CoreModule/Sweeper/SweepResults.hpp"

#include <boost/thread/locks.hpp>

namespace vextro {

void SweepResults::takeFinished(CoreNodeTree& tree) {
  tree.clear();
  tree.swap(history);
}

void SweepResults::readRunning(CoreNodeTree& tree, SweepTransfer transfer) {
  waitForHandOver(transfer, tree, readBuffer, "sweeper");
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
