// The data acquisition module's result step: every job the FFT worker has
// finished becomes one row of the grid of each subscribed signal, one result
// node per signal and one chunk per grid; the row advances, a grid closes
// after its last row, and the measurement ends after "count" grids.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"
#include "CoreModule/ModuleSupport.hpp"
#include "CoreNode/NodeTreeMerge.hpp"
#include "CoreNode/qvData.hpp"
#include "DemodulatorFilter.hpp"
#include "Logger.hpp"
#include "NumericConversion.hpp"

#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

namespace acquisition_grid_rows {

// Flags of a grid's chunk header besides "finished" (bit 0).
constexpr uint32_t flagFrequencyDomain = 1u << 6;
constexpr uint32_t flagSpectrum = 1u << 7;
constexpr uint32_t flagOverlapped = 1u << 8;
constexpr uint32_t flagGridStart = 1u << 9;
constexpr uint32_t flagOnGrid = 1u << 10;
constexpr uint32_t flagRowRepetition = 1u << 11;
constexpr uint32_t flagPreview = 1u << 12;

// Yields the bit or zero, so header flags can be joined with | and no branch for each flag.
uint32_t flagIf(bool on, uint32_t flag) {
  return on ? flag : 0;
}

} // namespace acquisition_grid_rows

// Takes finished jobs until popOutput returns an empty one. The job's rows go back to rowPool
// before the result is examined, so they are recycled even when writeJob asks to stop. After a
// stop, later jobs stay in the output queue.
void DataAcquisitionModuleImpl::collectResults() {
  for (MetaDataQueues::Job job = fftQueues->popOutput(); job; job = fftQueues->popOutput()) {
    const bool written = writeJob(*job);
    rowPool.recycle(*job);
    if (!written) {
      return;
    }
  }
}

// Writes one job into the results and then moves the row. False tells collectResults to stop:
// either a path of the job is no longer subscribed, or the last wanted grid has been closed.
bool DataAcquisitionModuleImpl::writeJob(const TriggerMetaData& job) {
  const TriggerSettings& t = triggerSettings;
  // The row starts at the trigger plus the delay in ticks. A negative delay wraps in the unsigned
  // cast and the addition wraps back: timestamp 100, delay -0.5 s and time base 0.25 s give -2
  // ticks, hence 98.
  GridJob write{job, job.timestamp + static_cast<uint64_t>(truncateSaturating<int64_t>(t.delay / timebase)),
                chunkCountOfFirstNode(results)};
  // Under AWG control the row comes from the bits of the trigger value from bit 18 up, not from
  // counting. A value of 1310720 is row 5, which a grid of 4 rows folds to row 1. The test for 0
  // rows keeps the modulo from dividing by zero.
  if (awgControl) {
    currentRow = job.triggerValue >> 18;
    if (t.gridRows != 0 && currentRow >= t.gridRows) {
      currentRow %= t.gridRows;
    }
  }
  if (currentRow == 0 && gridStart) {
    rowsCompleted = 0;
    // Every grid of an endless acquisition with overwrite goes into the same chunk.
    write.newGrid = !(endless && overwrite);
  }
  // Cleared before the signals are written and read again after them: the tests further down act
  // on what the row writing has left in it.
  gridStart = false;
  for (const auto& [path, row] : job.nodes) {
    const auto subscribed = subscriptions().find(path);
    if (subscribed == subscriptions().end()) {
      return false;
    }
    for (const auto& [suffix, signal] : subscribed->second.signals) {
      if ((signal.state & SignalSubscription::user) != 0 && row) {
        writeSignal(suffix.empty() ? path : path + "." + suffix, subscribed->second, signal, *row, write);
      }
    }
  }
  changeCounter = lastTimestamp;
  // A preview row is not counted and, without row repetition, does not advance the row, so the
  // next job writes the same row again.
  if (!write.anyPreview) {
    ++rowsCompleted;
  }
  bool close = false;
  if (t.rowRepetition) {
    // A row is repeated until its cells are complete.
    if (gridStart) {
      ++currentRow;
      if (currentRow < t.gridRows) {
        gridStart = false;
      } else {
        // With 3 rows, rows 0 and 1 clear gridStart as they advance. The last one leaves it set,
        // so the next job finds row 0 with gridStart true and opens a new grid.
        currentRow = 0;
        close = true;
      }
    }
  } else {
    if (!write.anyPreview) {
      ++currentRow;
    }
    // The row wraps after the last one, but the grid closes only if gridStart is set. Otherwise
    // the next jobs go over the rows of the same chunk again.
    if (currentRow >= t.gridRows) {
      currentRow = 0;
      close = gridStart;
    }
  }
  if (close && finishGrid(write.rowStart)) {
    setFinished();
    return false;
  }
  return true;
}

// Finds or makes the signal's node and accumulator, opens a chunk if one is due, and lets the time
// or spectrum writer fill the row. The header comes last because its scaling and filter values are
// what that writer returns.
void DataAcquisitionModuleImpl::writeSignal(const std::string& name, const SubscribedNode& node,
                                            const SignalSubscription& signal, const NodeTrigMetaData& row,
                                            GridJob& write) {
  using namespace acquisition_grid_rows;
  const TriggerSettings& t = triggerSettings;
  auto found = results.find(name);
  if (found == results.end()) {
    auto created = std::make_shared<qvData<CoreDouble>>(true);
    created->setMultiChunk(true);
    created->setEquisampled(true);
    created->setTimeBase(timebase);
    // A signal that joins late is padded with empty chunks so that its grids line up with the
    // first node's. If that node has 3 chunks, 2 are made here and the grow below adds the third.
    // With 0 chunks the unsigned subtraction would wrap, hence the test.
    if (write.firstNodeChunks != 0) {
      created->resize(write.firstNodeChunks - 1);
    }
    found = results.emplace(name, created).first;
    write.newGrid = true;
  }
  qvNode& result = *found->second;
  const DataAcquisitionModuleSigInfo& info = DataAcquisitionModuleSigInfo::get(signal);
  uint64_t cols = t.gridCols;
  const FFTMetaData* spectrum = nullptr;
  if (info.isFft) {
    const auto entry = row.signals.find(info.signalName);
    // Without a spectrum the pointer stays null, no row writer runs, and the header is filled from
    // a default GridRowHeader.
    if (entry == row.signals.end()) {
      QV_LOG(error) << "No fft result found for frequency domain signal";
    } else {
      spectrum = &entry->second;
      cols = spectrum->binCount;
    }
  }
  auto [accumulated, made] = accumulators.try_emplace(name);
  GridAccumulator& acc = accumulated->second;
  // The shape is fixed when the accumulator is made and stays until restartRows clears the
  // accumulators.
  if (made) {
    acc.rows = t.gridRows;
    acc.cols = cols;
    acc.cellCount = acc.rows * acc.cols;
  }
  bool newChunk = false;
  if (write.newGrid || result.empty()) {
    if (write.newGrid) {
      acc.timestamps.assign(acc.cellCount, 0);
      acc.cells.assign(acc.cellCount, CellStatistics());
    }
    // An endless acquisition keeps "historylength" grids, and one grid
    // when that is 0 or 1.
    if (historyLength > 1 && result.chunkCount() >= historyLength) {
      result.resize(historyLength - 1);
    } else if (historyLength <= 1 && endless) {
      result.resize(0);
    }
    result.grow(1);
    newChunk = true;
  }
  // Gives a newly made accumulator its size when no new grid was started. Values already
  // accumulated are kept.
  acc.timestamps.resize(acc.cellCount, 0);
  acc.cells.resize(acc.cellCount);
  qvDataChunk<CoreDouble>& chunk = *qvData<CoreDouble>::sameType(found->second)->lastDataChunk();
  chunk.samples.resize(acc.cellCount, CoreDouble{0, 0.0});
  write.anyPreview = write.anyPreview || row.preview;
  // With row repetition, incomplete cells are written only for row 0 of a chunk that is not yet
  // finished. Without repetition they are always written.
  const bool writeIncomplete =
      !t.rowRepetition ||
      (currentRow == 0 && (result.lastChunkHeader()->flags & ChunkHeader::flagFinished) == 0);
  GridRowHeader inputs;
  if (!info.isFft) {
    inputs = writeTimeRow(write.job, row, node, info, acc, chunk, writeIncomplete);
  } else if (spectrum != nullptr) {
    inputs = writeSpectrumRow(row, info, *spectrum, acc, chunk, writeIncomplete);
  }
  chunk.trigger = write.job.timestamp;
  // The mismatch is only logged, and the row has been written by then. The product is taken in 64
  // bits because the allowed rows and columns can exceed 32 bits.
  if (uint64_t{t.gridRows} * cols != acc.cellCount) {
    QV_LOG(error) << "Illegal size in data acquisition (" << t.gridRows << " * " << cols
                  << " != " << acc.cellCount << ").";
  }

  // These fields describe the whole grid and are set once for its chunk. What follows this block
  // is refreshed with each row.
  if (newChunk || write.newGrid) {
    ChunkHeader::Ptr_t fresh =
        createChunkHeader(write.rowStart, chunkNameGenerator().generate(write.rowStart));
    fresh->triggernumber = gridNumber;
    fresh->flags = (fresh->flags & ~ChunkHeader::flagFinished) | flagIf(info.isFft, flagFrequencyDomain) |
                   flagIf(spectrumEnabled, flagSpectrum) | flagIf(overlapped, flagOverlapped) |
                   flagIf(t.rowRepetition, flagRowRepetition);
    fresh->moduleflags = inputs.moduleFlags;
    fresh->gridrows = t.gridRows;
    fresh->gridcols = static_cast<uint32_t>(acc.cols);
    fresh->gridmode = t.gridMode;
    fresh->gridoperation = t.gridOperation;
    fresh->griddirection = t.gridDirection;
    fresh->gridrepetitions = t.gridRepetitions;
    fresh->gridrowdelta = 1.0;
    fresh->gridrowoffset = 0.0;
    result.setLastChunkHeader(fresh);
  }
  ChunkHeader& header = *result.lastChunkHeader();
  header.gridcoldelta = inputs.colDelta;
  // Absolute frequencies shift the axis by the center: an offset of -500 Hz around 1 MHz becomes
  // 999500 Hz.
  header.gridcoloffset = inputs.colOffset + (fftAbsolute ? inputs.center : 0.0);
  header.changedtimestamp = lastTimestamp;
  header.activerow = static_cast<uint32_t>(currentRow);
  if (waterfall) {
    // With row repetition the current row may still be filling, so the header names the one before
    // it: row 3 gives 2, and row 0 of 10 gives 9.
    header.activerow = 0;
  } else if (!writeIncomplete && !gridStart) {
    // The last completed row.
    header.activerow = static_cast<uint32_t>(currentRow == 0 ? header.gridrows - 1 : currentRow - 1);
  }
  // Only the three flags that change from row to row are cleared and set again. The finished bit
  // and the grid's fixed flags stay.
  header.flags = (header.flags & ~(flagGridStart | flagOnGrid | flagPreview)) |
                 flagIf(gridStart, flagGridStart) | flagIf(row.onGrid, flagOnGrid) |
                 flagIf(write.anyPreview, flagPreview);
  header.bandwidth = std::numeric_limits<double>::quiet_NaN();
  if (!std::isnan(inputs.filterTimeConstant)) {
    // The order must be set first, because the conversion receives only the time constant.
    DemodulatorFilter filter;
    filter.setOrder(inputs.filterOrder);
    header.bandwidth = filter.tcToBwNEBW(inputs.filterTimeConstant);
  }
  header.center = inputs.center;
  header.nenbw = inputs.nenbw;
  if (!result.empty()) {
    result.setLastTimestamp(lastTimestamp);
  }
  // The part of the running row that progress adds to the completed rows: 250 samples of 1000
  // columns give 0.25. It falls back to 0 when no preview is involved.
  rowFraction = write.anyPreview && header.gridcols != 0
                    ? static_cast<double>(row.sampleCount) / static_cast<double>(header.gridcols)
                    : 0.0;
}

// Marks the last chunk of each result as finished and counts the grid once. True means that a
// counted acquisition has reached its count; an endless one never returns true.
bool DataAcquisitionModuleImpl::finishGrid(uint64_t timestamp) {
  bool walked = !results.empty();
  for (const auto& entry : results) {
    if (entry.second->empty()) {
      continue;
    }
    ChunkHeader& header = *entry.second->lastChunkHeader();
    // Closed before: a grid written over again is counted once.
    if ((header.flags & ChunkHeader::flagFinished) != 0) {
      walked = false;
      break;
    }
    header.flags |= ChunkHeader::flagFinished;
    header.changedtimestamp = timestamp;
  }
  if (walked) {
    rowsCompleted = 0;
    ++gridNumber;
    // The total follows gridNumber only when that passes it, so the total never goes down here.
    if (gridNumber > gridsCompleted) {
      ++gridsCompleted;
    }
  }
  return !endless && gridsCompleted >= static_cast<uint64_t>(triggerSettings.count);
}

} // namespace impl
} // namespace vextro
