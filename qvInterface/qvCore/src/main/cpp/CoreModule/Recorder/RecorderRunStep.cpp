// The recorder's run step: one polled event per step goes into the rolling
// buffer of its path and, for the trigger node, through the software
// trigger; once per buffer period the processing pass records what is
// ready (RecorderProcessing.cpp).

#include "CoreModule/Recorder/RecorderModuleImpl.hpp"

#include "CoreConnection/EventNode.hpp"
#include "CoreNode/StreamPathPatterns.hpp"
#include "CoreTrigger/TriggerFactory.hpp"
#include "NumericConversion.hpp"
#include "PathSignalPair.hpp"
#include "PlaceholderMap.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/thread/lock_guard.hpp>

#include <thread>

namespace vextro {
namespace impl {

namespace recorder_run_step {

bool carriesData(const QVEvent& event) {
  return event.valueType != VT_NONE && event.count != 0;
}

} // namespace recorder_run_step

// Requests come first, so new settings apply to the event polled in the same step. Saving and the
// hand-over close the step in both branches, so reads are served even after the recorder has
// finished.
void RecorderModuleImpl::run() {
  using recorder_run_step::carriesData;
  handleRequests();
  if (clearHistory) {
    {
      boost::lock_guard<boost::mutex> lock(moduleMutex());
      if (!results.empty()) {
        clearResultHistory(0);
      }
      clearHistory = false;
    }
    // Written after the lock has been released.
    triggerParams.clearHistory->set(int64_t{0});
  }
  if (finished()) {
    if (triggerParams.triggered->value() != 0) {
      setTriggered(false);
    }
    // Events are still fetched when finished, but dropped. If one had data, the shorter sleep lets
    // the next one be fetched sooner.
    connection().pollEventRaw(*eventBuffer, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(carriesData(*eventBuffer) ? 1 : 20));
  } else {
    connection().pollEventRaw(*eventBuffer, 500);
    const bool hasData = carriesData(*eventBuffer);
    if (hasData) {
      recordEvent();
    }
    // Reading and clearing in one atomic operation keeps a trigger() call made in between from
    // being lost.
    if (forceTriggerPending.exchange(false)) {
      triggerQueue.push_back(TriggerEvent{lastTimestamp, 0});
    }
    // The frame clock needs a first event for its start time; after that it is checked in steps
    // without data too.
    if (triggerSettings.type == TRIGGER_TYPE_CONTINUOUS && triggerSettings.gridMode != 0 &&
        (frameClockStarted || hasData)) {
      queueContinuousFrames();
    }
    if (!triggerPending && !triggerQueue.empty()) {
      setTriggered(true);
    }
    if (Clock::now() > bufferEnd) {
      processBuffers();
    }
    if (!hasData) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Saving has to precede the hand-over, which takes the results away.
  saving.saveIfRequested(results);
  handOverResults();
}

void RecorderModuleImpl::recordEvent() {
  const QVEvent& event = *eventBuffer;
  // Lower case makes the key match nodePath and the low-pass path whatever spelling the event
  // uses.
  const std::string path = boost::algorithm::to_lower_copy(std::string(event.path));
  const auto buffer = bufferNodes.find(path);
  if (buffer != bufferNodes.end()) {
    buffer->second->appendData(event);
    noteTimestamp(*buffer->second, event.valueType);
  } else if (path.find("raw") != std::string::npos) {
    // Paths containing "raw" get no buffer of their own and therefore no trigger evaluation.
    return;
  } else {
    addNode(path, event.valueType, true);
  }
  const std::string lowpass = lowpassNodePath();
  // Created ahead of need, so that moveLowpassSamples finds a node for the samples.
  if (!lowpass.empty() && bufferNodes.count(lowpass) == 0) {
    addNode(lowpass, VT_DOUBLE_TS, false);
  }
  if (triggerSettings.type != TRIGGER_TYPE_CONTINUOUS) {
    evaluateTrigger(path);
  }
}

// Creates the rolling buffer for a path together with its empty result. Without append, the node
// is made for data that does not come from the current event.
void RecorderModuleImpl::addNode(const std::string& path, uint32_t valueType, bool append) {
  qvNode::Ptr_t node = createEventNode(valueType, connection().apiLevel());
  if (valueType == VT_DOUBLE_TS && isEquisampledStream(path)) {
    node->setEquisampled(true);
  }
  node->setTimeBase(connection().getTimeBase(path));
  qvNode::Ptr_t result = node->createEmpty();
  result->resize(historyChunkCount);
  result->setMultiChunk(true);
  results[path] = result;
  // Two chunks let a window reach back into the previous period while the current one is being
  // filled.
  node->resize(2);
  // The poll flags are applied at creation, so changing them later affects only nodes created
  // afterwards.
  node->setLossDetection((pollFlags & POLL_DETECT) != 0);
  node->setFillHoles((pollFlags & POLL_FILL) != 0);
  if (append) {
    node->appendData(*eventBuffer);
    noteTimestamp(*node, valueType);
  } else if (!node->timestamped()) {
    node->setLastSampleTimestamp(lastTimestamp);
  }
  bufferNodes[path] = node;
}

// Nodes with timestamps advance the recorder's clock, and nodes without them borrow it. For one
// device family, only demodulator and auxiliary input samples may advance it.
void RecorderModuleImpl::noteTimestamp(qvNode& node, uint32_t valueType) {
  if (!node.timestamped()) {
    node.setLastSampleTimestamp(lastTimestamp);
  } else if (deviceFamily != DEVICE_FAMILY_TARVO || valueType == VT_DEMOD_SAMPLE ||
             valueType == VT_AUXIN_SAMPLE) {
    lastTimestamp = node.lastTimestamp();
  }
}

// Gives, for example, /dev1000/trigger/0/lowpass for device dev1000 and index 0. An empty result
// means that the trigger node names no device.
std::string RecorderModuleImpl::lowpassNodePath() const {
  const std::string serial = extractDeviceFromPath(triggerSettings.nodePath);
  if (serial.empty()) {
    return {};
  }
  PlaceholderMap map("device", serial);
  map.set("index", triggerSettings.index);
  return map.replace("/$device$/trigger/$index$/lowpass");
}

// Triggers are created at a path's first event, because the value type and timebase are unknown
// earlier. Only the trigger node gets one of the selected type; other paths get the base class.
// The path must already have a buffer.
void RecorderModuleImpl::evaluateTrigger(const std::string& path) {
  auto found = triggers.find(path);
  if (found == triggers.end()) {
    const double timeBase = bufferNodes.at(path)->timeBase();
    std::unique_ptr<qvTrigger> made =
        path == triggerSettings.nodePath
            ? createTrigger(triggerSettings.type, eventBuffer->valueType, timeBase, triggerSettings)
            : std::make_unique<qvTrigger>(timeBase, triggerSettings);
    found = triggers.emplace(path, std::move(made)).first;
  }
  qvTrigger& trigger = *found->second;
  trigger.evaluate(*eventBuffer, triggerQueue, maxQueuedTriggers(triggerSettings),
                   lastTimestamp);
  if (triggerSettings.findLevel && trigger.levelFound && path == triggerSettings.nodePath) {
    takeOverFoundLevel(trigger);
  }
}

// The found values are applied first, since the parameters are then set from the settings.
// Clearing findlevel ends the search.
void RecorderModuleImpl::takeOverFoundLevel(qvTrigger& trigger) {
  trigger.applyFoundLevel();
  triggerParams.findLevel->set(int64_t{0});
  triggerParams.level->set(triggerSettings.level);
  triggerParams.hysteresis->set(triggerSettings.hysteresis);
}

void RecorderModuleImpl::queueContinuousFrames() {
  if (!frameClockStarted) {
    const double columnTicks = triggerSettings.duration / (triggerSettings.gridCols * tickSeconds());
    // Rounds the column to whole ticks as recordGridRow does, so frames and grids have the same
    // length: 4.5 ticks in 4 columns give a frame of 16 ticks.
    frameTicks = std::max<uint64_t>(1, truncateSaturating<uint64_t>(columnTicks)) * triggerSettings.gridCols;
    nextFrameTimestamp = lastTimestamp;
    frameClockStarted = true;
    return;
  }
  // Catches up on all frames that have passed. From 0 with 16-tick frames and a latest time of 40,
  // events are queued at 16 and 32.
  while (nextFrameTimestamp + frameTicks < lastTimestamp) {
    // A large jump in the timestamps would otherwise fill the queue without limit.
    if (triggerQueue.size() > maxPendingFrames) {
      QV_THROW(QVException("Too many pending frame events during continuous grid transfer."));
    }
    nextFrameTimestamp += frameTicks;
    triggerQueue.push_back(TriggerEvent{nextFrameTimestamp, 0});
  }
}

void RecorderModuleImpl::setTriggered(bool pending) {
  triggerPending = pending;
  triggerParams.triggered->setDirect(pending ? 1 : 0);
}

// Clearing the grid metadata makes the next row start a new chunk. Both callers hold a lock while
// this runs.
void RecorderModuleImpl::clearResultHistory(uint64_t chunks) {
  for (auto& entry : results) {
    entry.second->resize(chunks);
  }
  historyChunkCount = chunks;
  gridMetaData.clear();
}

void RecorderModuleImpl::handOverResults() {
  serveHandOver(resultTransfer(), [this] {
    // Must run before the swap, while the results are still in this map.
    saving.saveOnRead(results);
    readBuffer.swap(results);
    // After the swap this map holds what the reader brought along, which is discarded.
    results.clear();
    // Plain segments go to the reader whole; grids being filled stay here
    // as copies, so the next read returns them with their new rows.
    const bool keepGrids = triggerSettings.gridMode != 0 && !finished();
    for (const auto& entry : readBuffer) {
      // Even without copied data, the empty node keeps the path known for the next read.
      qvNode::Ptr_t copy = entry.second->createEmpty();
      if (keepGrids) {
        entry.second->copyTo(copy, entry.second->chunkCount());
      }
      results.emplace(entry.first, copy);
    }
    if (!keepGrids) {
      clearResultHistory(0);
    }
  });
}

} // namespace impl
} // namespace vextro
