// The data acquisition module's run step, and its side of the hand-over of
// results to read.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreModule/ResultHandOver.hpp"
#include "CoreNode/ChunkHeader.hpp"

#include <boost/thread/lock_guard.hpp>

#include <thread>

namespace vextro {
namespace impl {

namespace acquisition_run_step {

bool carriesData(const QVEvent& event) {
  return event.valueType != VT_NONE && event.count != 0;
}

} // namespace acquisition_run_step

void DataAcquisitionModuleImpl::run() {
  using acquisition_run_step::carriesData;
  using std::chrono::milliseconds;
  timeTracker->update();
  handleRequests();
  serveClearHistory();
  if (finished()) {
    if (triggerParams.triggered->value() != 0) {
      triggerWaiting = false;
      triggerParams.triggered->set(int64_t{0});
    }
    connection().pollEventRaw(*eventBuffer, 5);
    std::this_thread::sleep_for(milliseconds(carriesData(*eventBuffer) ? 1 : 20));
  } else {
    recordData();
    processTriggers();
    collectResults();
    if (!carriesData(*eventBuffer)) {
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  saving.saveIfRequested(results);
  handOverResults();
}

void DataAcquisitionModuleImpl::serveClearHistory() {
  if (!clearHistory) {
    return;
  }
  boost::lock_guard<boost::mutex> lock(moduleMutex());
  if (!results.empty()) {
    clearResults(0);
  }
  clearHistory = false;
  triggerParams.clearHistory->set(int64_t{0});
}

void DataAcquisitionModuleImpl::handOverResults() {
  serveHandOver(resultTransfer(), [this] {
    saving.saveOnRead(results);
    readBuffer.swap(results);
    results.clear();
    // The unfinished grid keeps growing here; finished ones leave with the
    // read, each once, unless every grid is overwritten by later triggers.
    const bool keepAll = endless && overwrite;
    for (const auto& [path, node] : readBuffer) {
      if (node->empty()) {
        continue;
      }
      if (keepAll) {
        qvNode::Ptr_t copy = node->createEmpty();
        node->copyTo(copy, node->chunkCount());
        results.emplace(path, copy);
      } else if ((node->lastChunkHeader()->flags & ChunkHeader::flagFinished) == 0) {
        results.emplace(path, node->copyLastChunk());
      }
    }
    if (finished()) {
      clearResults(0);
    }
  });
}

} // namespace impl
} // namespace vextro
