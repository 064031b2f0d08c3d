// Reads of sweep results: taken whole once the sweep has finished, handed
// over by the run loop between two run steps while it runs.

#include "CoreModule/Sweeper/SweepResults.hpp"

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
  serveHandOver(transfer, [&] {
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
  });
}

} // namespace vextro
