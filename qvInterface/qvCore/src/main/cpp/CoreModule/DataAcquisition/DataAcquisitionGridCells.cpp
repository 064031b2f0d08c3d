// The cells of the data acquisition module's grids: each repetition of a row
// adds one value to every cell (Welford's running mean and squared
// deviations), and the cell's output sample shows the latest value, the mean
// or the standard deviation. Time-domain rows come from the resampled row.

#include "CoreModule/DataAcquisition/DataAcquisitionModuleImpl.hpp"

#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"
#include "Logger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vextro {
namespace impl {

namespace acquisition_grid_cells {

// Marks a cell without a value; as an input it means there is nothing to accumulate.
constexpr double cellNaN = std::numeric_limits<double>::quiet_NaN();

// Resets samples to timestamp 0 and NaN. The range is not checked, so first + count must stay
// within the vector.
void clearSamples(std::vector<CoreDouble>& samples, uint64_t first, uint64_t count) {
  std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(first), count, CoreDouble{0, cellNaN});
}

} // namespace acquisition_grid_cells

// Readies the row's cells for one more repetition and returns the output row to write. A waterfall
// shows the newest row at output row 0, while its statistics stay at currentRow; otherwise both
// rows are the same.
uint64_t DataAcquisitionModuleImpl::prepareGridRow(GridAccumulator& acc, qvDataChunk<CoreDouble>& chunk,
                                                   const NodeTrigMetaData& row, bool writeIncomplete) {
  using acquisition_grid_cells::clearSamples;
  const uint64_t repetitions = triggerSettings.gridRepetitions;
  const uint64_t cell0 = currentRow * acc.cols;
  // Without columns there is no first cell to inspect below.
  if (acc.cols == 0) {
    return waterfall ? 0 : currentRow;
  }
  std::vector<CoreDouble>& samples = chunk.samples;
  const auto shiftWaterfall = [&] {
    // The first cell's count stands for the whole row. The shift happens just before the last
    // repetition: with 4 repetitions, when the count is 3. Finished rows therefore move down only
    // when a new one is about to complete, and previews never move them.
    if (acc.rows > 1 && !row.preview && !writeIncomplete && acc.cells[cell0].count == repetitions - 1) {
      const auto rowStart = samples.begin();
      // Source and target overlap, so the copy runs from the end. With 3 rows of 4 columns,
      // samples 0 to 7 move to 4 to 11, and row 0 is then cleared.
      std::move_backward(rowStart, rowStart + static_cast<std::ptrdiff_t>((acc.rows - 1) * acc.cols),
                         rowStart + static_cast<std::ptrdiff_t>(acc.rows * acc.cols));
      clearSamples(samples, 0, acc.cols);
    }
  };
  if (acc.cells[cell0].count == repetitions) {
    // The row starts its repetitions again.
    std::fill_n(acc.cells.begin() + static_cast<std::ptrdiff_t>(cell0), acc.cols, CellStatistics());
    std::fill_n(acc.timestamps.begin() + static_cast<std::ptrdiff_t>(cell0), acc.cols, 0);
    if (!waterfall) {
      clearSamples(samples, cell0, acc.cols);
    } else {
      // Must follow the reset above: with a single repetition the count is now 0, which equals
      // repetitions - 1, so each new row shifts the waterfall.
      shiftWaterfall();
    }
  } else if (waterfall) {
    shiftWaterfall();
  }
  return waterfall ? 0 : currentRow;
}

// Feeds one resampled row into the grid, cell by cell, and returns the column spacing and offset
// for the header. The header is filled in even when currentRow lies beyond the grid and nothing is
// written.
GridRowHeader DataAcquisitionModuleImpl::writeTimeRow(const TriggerMetaData& job, const NodeTrigMetaData& row,
                                                      const SubscribedNode& node,
                                                      const DataAcquisitionModuleSigInfo& info,
                                                      GridAccumulator& acc, qvDataChunk<CoreDouble>& chunk,
                                                      bool writeIncomplete) {
  const TriggerSettings& t = triggerSettings;
  static const std::vector<double> none;
  const uint64_t k = findSignalIndex(node.items, info.signalIndex);
  // A signal without values in this row uses the empty vector, so its columns are all passed on as
  // NaN.
  const std::vector<double>& x = k < row.values.size() ? row.values[k] : none;
  bool complete = false;
  if (currentRow < acc.rows) {
    const uint64_t outRow = prepareGridRow(acc, chunk, row, writeIncomplete);
    for (uint64_t j = 0; j < acc.cols; ++j) {
      const double v = j < x.size() ? x[j] : acquisition_grid_cells::cellNaN;
      // The call stands left of || so that it runs for every column; the other way round, the
      // first completed cell would stop the rest from accumulating.
      complete = accumulateCell(outRow, acc.cols, t.gridDirection, j, chunk, acc, v, row, info,
                                t.gridRepetitions, currentRow, writeIncomplete) ||
                 complete;
    }
  }
  gridStart = gridStart || complete;
  GridRowHeader header;
  const double step = static_cast<double>(job.gridStep);
  // With gridStep 4 and delayColumns 10, the spacing is 4 * timebase and the offset 40 * timebase.
  header.colDelta = step * timebase;
  header.colOffset = step * job.delayColumns * timebase;
  return header;
}

// Adds one value to a cell and updates its output sample. Returns true when the cell has reached
// its repetitions with a value that is not a preview.
bool DataAcquisitionModuleImpl::accumulateCell(uint64_t outRow, uint64_t cols, uint32_t direction,
                                               uint64_t column, qvDataChunk<CoreDouble>& chunk,
                                               GridAccumulator& acc, double x, const NodeTrigMetaData& row,
                                               const DataAcquisitionModuleSigInfo& info, uint64_t repetitions,
                                               uint64_t accRow, bool writeIncomplete) {
  uint64_t c = column;
  // Direction 1 mirrors every row and direction 2 only odd output rows. With 5 columns, column 1
  // then lands in cell 3.
  if (direction == 1 || (direction == 2 && outRow % 2 == 1)) {
    c = cols - column - 1;
  }
  // Statistics and output are indexed separately because a waterfall accumulates at currentRow but
  // writes to row 0.
  const uint64_t cell = accRow * cols + c;
  const uint64_t out = outRow * cols + c;
  if (cell >= acc.cellCount || out >= chunk.samples.size()) {
    QV_LOG(error) << "Access out of bounds in data acquisition. This should never happen.";
    return false;
  }
  CellStatistics& statistics = acc.cells[cell];
  bool complete = false;
  // A NaN does not count as a repetition and leaves the statistics and timestamp as they were.
  if (!std::isnan(x)) {
    acc.timestamps[cell] = column < row.timestamps.size() ? row.timestamps[column] : 0;
    // Squared before accumulating, so mean, deviation and latest value all refer to the square.
    if (info.isPower) {
      x *= x;
    }
    ++statistics.count;
    // The deviation is taken from the old mean and multiplied by that from the new one. For the
    // values 2 and 4, the mean goes 2, 3 and m2 goes 0, 2, giving a standard deviation of sqrt(2 /
    // 1), about 1.41.
    const double d = x - statistics.mean;
    statistics.mean += d / static_cast<double>(statistics.count);
    statistics.m2 += d * (x - statistics.mean);
    complete = statistics.count >= repetitions && !row.preview;
  }
  CoreDouble& sample = chunk.samples[out];
  sample.timestamp = acc.timestamps[cell];
  // Until the cell completes, its old value stays visible unless incomplete results are asked for;
  // the timestamp above is updated regardless.
  if (complete || writeIncomplete) {
    if (info.isAverage) {
      sample.value = statistics.count > 0 ? statistics.mean : acquisition_grid_cells::cellNaN;
    } else if (info.isStdDev) {
      // The divisor is count - 1, so fewer than two values give NaN.
      sample.value = statistics.count >= 2
                         ? std::sqrt(statistics.m2 / static_cast<double>(statistics.count - 1))
                         : acquisition_grid_cells::cellNaN;
    } else {
      sample.value = x;
    }
  }
  // Done after the sample is written, so a preview can still be shown before its statistics are
  // dropped.
  if (row.preview) {
    // A preview never counts as a repetition.
    statistics = CellStatistics();
  }
  return complete;
}

} // namespace impl
} // namespace vextro
