// The recorder's processing pass, once per buffer period: the triggers whose
// window has reached the buffer are cut out of it into the results, as
// segments or as grid rows; with trigger type 0 and no grid the whole period
// becomes a result chunk.

#include "CoreModule/Recorder/RecorderModuleImpl.hpp"

#include "CoreModule/ModuleSupport.hpp"
#include "CoreNode/NodeTreeMerge.hpp"
#include "CoreNode/qvData.hpp"
#include "Logger.hpp"
#include "NumericConversion.hpp"

#include <algorithm>

namespace vextro {
namespace impl {

namespace recorder_processing {

/// Triggers recorded per pass: max(1, rows) x history length, at least 1.
uint64_t triggersPerPass(uint32_t rows, uint64_t historyLength) {
  uint64_t cap = 0;
  // A product beyond 64 bits becomes the largest cap; wrapped around, it could be small and
  // discard triggers.
  if (__builtin_mul_overflow(uint64_t{std::max<uint32_t>(1, rows)}, historyLength, &cap)) {
    return UINT64_MAX;
  }
  return std::max<uint64_t>(1, cap);
}

} // namespace recorder_processing

// The order matters: low-pass samples join their buffer before the windows are cut, and the
// buffers are shifted only after the ready triggers have been recorded, while the samples are
// still there.
void RecorderModuleImpl::processBuffers() {
  moveLowpassSamples();
  const TriggerSettings& t = triggerSettings;
  // A negative delay wraps here and wraps back in the sum: -5 ticks plus timestamp 100 gives 95.
  const auto delayTicks = static_cast<uint64_t>(secondsToTicks(t.delay));
  const uint64_t margin = truncateSaturating<uint64_t>(minBufferSize / tickSeconds()) >> 1;
  // Unsigned arithmetic on purpose: ticks wrap like the device's counter.
  const auto firstLate =
      std::find_if(triggerQueue.begin(), triggerQueue.end(), [&](const TriggerEvent& event) {
        // Compares the window start, less half the minimum buffer size, with the time reached by
        // the previous pass. With no delay, a margin of 50 and a trigger at 1000, the trigger
        // waits at a processed time of 900 and is ready at 960. Events behind the first late one
        // wait as well.
        return delayTicks + event.timestamp - margin > processedTimestamp;
      });
  auto ready = static_cast<uint64_t>(firstLate - triggerQueue.begin());
  const uint64_t cap = recorder_processing::triggersPerPass(t.gridRows, historyLength);
  if (ready > cap) {
    QV_LOG(warning) << "Dropped " << ready - cap << " triggers beyond the " << cap
                    << " the recorder records per buffer period.";
    // The oldest triggers go: with 12 ready and a cap of 10, the first two are erased.
    triggerQueue.erase(triggerQueue.begin(), triggerQueue.begin() + static_cast<std::ptrdiff_t>(ready - cap));
    ready = cap;
  }
  for (uint64_t i = 0; i < ready; ++i) {
    // recordTrigger removes the front event itself, so front() is the next one in each round. It
    // returns false once the requested count is reached.
    if (!recordTrigger(triggerQueue.front(), i == 0)) {
      break;
    }
  }
  shiftBuffersOfAllNodes(bufferNodes);
  if (t.type == TRIGGER_TYPE_CONTINUOUS && t.gridMode == 0) {
    recordContinuousPeriod();
  }
  // Updated after the recording, which still needs the time reached by the previous pass.
  processedTimestamp = lastTimestamp;
  bufferStart = bufferEnd;
  const auto nanoseconds = truncateSaturating<int64_t>(bufferSize * 1e6) * 1000;
  // Counted from now, so a slow pass does not make the next one due immediately.
  bufferEnd =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds));
  // Reports whether a trigger was noted in the period just ended, then lets the run step report
  // the next one.
  triggerParams.triggered->setDirect(triggerPending ? 1 : 0);
  triggerPending = false;
}

// Moves the low-pass samples that the triggers have collected into the buffer node of that path,
// where they can be cut like any other data. They are appended only if that node holds doubles.
void RecorderModuleImpl::moveLowpassSamples() {
  const auto node = bufferNodes.find(lowpassNodePath());
  const auto doubles = node == bufferNodes.end() ? nullptr : qvData<CoreDouble>::sameType(node->second);
  for (auto& entry : triggers) {
    std::vector<CoreDouble>& samples = entry.second->lowpassSamples;
    if (doubles && !samples.empty()) {
      auto& chunk = doubles->lastDataChunk()->samples;
      chunk.insert(chunk.end(), samples.begin(), samples.end());
    }
    // Without a node to take them they would pile up.
    samples.clear();
  }
  if (node != bufferNodes.end()) {
    node->second->setLastSampleTimestamp(lastTimestamp);
  }
}

// Records one trigger for all buffered paths and then advances the shared counters once, however
// many paths took part.
bool RecorderModuleImpl::recordTrigger(const TriggerEvent& event, bool firstOfPass) {
  const TriggerSettings& t = triggerSettings;
  const uint64_t start = static_cast<uint64_t>(secondsToTicks(t.delay)) + event.timestamp;
  bool segmentDone = false;
  bool chunkCreated = false;
  for (const auto& [path, buffer] : bufferNodes) {
    auto found = results.find(path);
    if (found == results.end()) {
      qvNode::Ptr_t result = buffer->createEmpty();
      // Empty chunks stand in for the earlier history, so that equal chunk positions in different
      // paths belong together.
      result->resize(historyChunkCount);
      result->setMultiChunk(true);
      result->setEquisampled(true);
      found = results.emplace(path, result).first;
    }
    qvNode& result = *found->second;
    if (t.gridMode == 0) {
      recordSegment(result, *buffer, event, start, firstOfPass, chunkCreated);
      segmentDone = true;
    } else {
      recordGridRow(path, result, *buffer, event, start, segmentDone, chunkCreated);
    }
    if (!result.empty()) {
      result.setLastTimestamp(processedTimestamp);
    }
  }
  ++currentRow;
  // event refers to this queue element, so it must not be read after this line.
  triggerQueue.pop_front();
  if (chunkCreated) {
    ++historyChunkCount;
    ++triggerNumber;
  }
  changeCounter = lastTimestamp;
  if (segmentDone) {
    // Completions never overtake the number of triggers that opened a chunk.
    if (completedCount < triggerNumber) {
      ++completedCount;
    }
    if (!t.endless && completedCount >= static_cast<uint64_t>(t.count)) {
      setFinished();
      return false;
    }
  }
  return true;
}

void RecorderModuleImpl::recordSegment(qvNode& result, const qvNode& buffer, const TriggerEvent& event,
                                       uint64_t start, bool firstOfPass, bool& chunkCreated) {
  const TriggerSettings& t = triggerSettings;
  currentRow = 0;
  const uint64_t end = start + truncateSaturating<uint64_t>(t.duration / tickSeconds());
  // With retrigger on, later triggers of the same pass go to the append call; the first trigger of
  // a pass always goes to the create call.
  const bool created = t.retrigger && !firstOfPass
                           ? result.appendToDataChunk(&buffer, start, end, event.timestamp, true)
                           : result.createDataChunk(&buffer, start, end, event.timestamp, true);
  chunkCreated = true;
  if (created) {
    ChunkHeader::Ptr_t header = createChunkHeader(start, chunkNameGenerator().generate(start));
    // A segment is complete as soon as it is cut, whereas a grid gets this flag only when it is
    // closed.
    header->flags |= ChunkHeader::flagFinished;
    header->triggernumber = triggerNumber;
    header->gridrepetitions = 1;
    header->gridmode = t.gridMode;
    result.setLastChunkHeader(header);
  }
}

// Resamples the trigger's window into one row of the path's grid. A full grid is closed only when
// the next trigger arrives at row 0, and that trigger then opens the new grid unless the count is
// reached.
void RecorderModuleImpl::recordGridRow(const std::string& path, qvNode& result, const qvNode& buffer,
                                       const TriggerEvent& event, uint64_t start, bool& segmentDone,
                                       bool& chunkCreated) {
  const TriggerSettings& t = triggerSettings;
  const double tickSpan = tickSeconds();
  // A column narrower than a tick still advances by one.
  const uint64_t columnTicks =
      std::max<uint64_t>(1, truncateSaturating<uint64_t>(t.duration / (tickSpan * t.gridCols)));
  // Expresses the delay as a share of the duration and applies it to the rounded grid. At a tick
  // of 0.5 s, 4 columns over 9 s are 4 ticks wide instead of 4.5; a delay of -4.5 s then gives -8
  // ticks, still half of the 16-tick grid.
  const double columnOffset = t.gridCols * (t.delay / t.duration) * static_cast<double>(columnTicks);
  uint64_t row = currentRow;
  if (awgControl) {
    // The row is carried in the tag above its lowest 18 bits, so a tag of 786432 means row 3.
    row = event.tag >> 18;
    currentRow = row;
  } else if (result.empty()) {
    currentRow = 0;
    row = 0;
  }
  if (t.gridRows != 0 && row >= t.gridRows) {
    // Wraps into the grid: with 5 rows, row 5 becomes 0 and row 7 becomes 2. Reaching 0 this way
    // is what leads to the completion check below.
    currentRow = row % t.gridRows;
  }
  const auto [meta, newMeta] = gridMetaData.try_emplace(path);
  // segmentDone is shared across the paths of one trigger, so once one path closes its grid, the
  // paths after it do too.
  if ((currentRow == 0 && meta->second.maxCount >= t.gridRepetitions) || segmentDone) {
    if (!result.empty()) {
      const ChunkHeader::Ptr_t closed = result.lastChunkHeader();
      closed->flags |= ChunkHeader::flagFinished;
      closed->changedtimestamp = start;
    }
    segmentDone = true;
    // completedCount is raised only later in recordTrigger, hence the + 1. With a count of 3 and 2
    // completed, no further grid is opened.
    if (!t.endless && static_cast<uint64_t>(t.count) <= completedCount + 1) {
      return;
    }
  }
  const uint64_t gridStart =
      event.timestamp + static_cast<uint64_t>(truncateSaturating<int64_t>(columnOffset));
  // New metadata or a closed grid asks for a fresh chunk; the full header is written only when the
  // call returns true.
  if (result.createDataChunkResampled(&buffer, meta->second, gridStart, columnTicks, event.timestamp,
                                      t.gridCols, t.gridMode, t.gridOperation, newMeta || segmentDone,
                                      currentRow, t.gridRows, t.gridDirection)) {
    ChunkHeader::Ptr_t header = createChunkHeader(start, chunkNameGenerator().generate(start));
    header->triggernumber = triggerNumber;
    header->gridrows = t.gridRows;
    header->gridcols = t.gridCols;
    header->gridmode = t.gridMode;
    header->gridoperation = t.gridOperation;
    header->griddirection = t.gridDirection;
    header->gridrepetitions = t.gridRepetitions;
    // The real column width after rounding to ticks, which can differ from duration divided by
    // columns.
    header->gridcoldelta = static_cast<double>(columnTicks) * tickSpan;
    header->gridcoloffset = columnOffset * tickSpan;
    header->gridrowdelta = 1.0;
    result.setLastChunkHeader(header);
    chunkCreated = true;
  }
  if (!result.empty()) {
    const ChunkHeader::Ptr_t header = result.lastChunkHeader();
    header->changedtimestamp = start;
    header->activerow = static_cast<uint32_t>(currentRow);
  }
}

// Takes the period as it stands, without a trigger, so triggerNumber and completedCount do not
// advance.
void RecorderModuleImpl::recordContinuousPeriod() {
  transferNodesInto(bufferNodes, results, 1);
  appendChunkToAllNodes(bufferNodes);
  ChunkHeader::Ptr_t header = createChunkHeader(lastTimestamp, chunkNameGenerator().generate(lastTimestamp));
  header->flags |= ChunkHeader::flagFinished;
  header->triggernumber = triggerNumber;
  header->gridrepetitions = 1;
  for (const auto& entry : results) {
    if (!entry.second->empty()) {
      // Each path gets the same header, so one period carries the same name in all results.
      entry.second->setLastChunkHeader(header);
    }
  }
  // New result nodes are padded to the periods recorded before them.
  ++historyChunkCount;
  changeCounter = lastTimestamp;
}

} // namespace impl
} // namespace vextro
