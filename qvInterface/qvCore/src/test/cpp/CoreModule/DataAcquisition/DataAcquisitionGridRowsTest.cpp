// The data acquisition module's result step on finished jobs made by hand:
// cell statistics, directions, spectrum columns and their axis, the filter
// curve, grid completion with count, overwrite and history, and jobs of
// paths nobody subscribes any more.

#include "AcquisitionHarness.hpp"

#include "CoreModule/DataAcquisition/DataAcquisitionModuleSigInfo.hpp"
#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

constexpr double gridNaN = std::numeric_limits<double>::quiet_NaN();
const std::string gridDemod = "/dev8/demods/0/sample";

/// The cell statistics of one cell grid and its output chunk.
struct CellGrid {
  // Sizes the statistics and the output chunk to the same cell count, all cells starting at 0.0,
  // so a cell that was never written can be told from a written one. The row has four column
  // times; tests with more columns replace them.
  CellGrid(uint64_t rows, uint64_t cols) {
    acc.rows = rows;
    acc.cols = cols;
    acc.cellCount = rows * cols;
    acc.timestamps.assign(acc.cellCount, 0);
    acc.cells.assign(acc.cellCount, CellStatistics());
    chunk.samples.assign(acc.cellCount, CoreDouble{0, 0.0});
    row.timestamps = {100, 200, 300, 400};
  }
  GridAccumulator acc;
  qvDataChunk<CoreDouble> chunk;
  NodeTrigMetaData row{1, 4};
};

impl::DataAcquisitionModuleSigInfo selector(bool average, bool stdDev, bool power) {
  impl::DataAcquisitionModuleSigInfo info("x");
  // The flags are set after construction and so apply whatever the constructor derives from the
  // path "x".
  info.isAverage = average;
  info.isStdDev = stdDev;
  info.isPower = power;
  return info;
}

TEST_F(DataAcquisitionFixture, ACellShowsTheLatestValueTheMeanOrTheDeviationOfItsRepetitions) {
  struct Case {
    const char* name;
    impl::DataAcquisitionModuleSigInfo info;
    uint64_t repetitions;
    bool writeIncomplete;
    std::vector<double> inputs;
    std::vector<double> shown;
    std::vector<bool> complete;
  };
  // The deviation divides by n - 1: one value gives NaN, 1 and 2 give sqrt(0.5 / 1), and 1, 2, 3
  // give sqrt(2 / 2) = 1. Power averages the squares: 1, then (1 + 4) / 2 = 2.5, then 14 / 3.
  const std::vector<Case> cases = {
      {"avg", selector(true, false, false), 3, true, {1, 2, 3}, {1, 1.5, 2}, {false, false, true}},
      {"std",
       selector(false, true, false),
       3,
       true,
       {1, 2, 3},
       {gridNaN, std::sqrt(0.5), 1.0},
       {false, false, true}},
      {"pwr.avg",
       selector(true, false, true),
       3,
       true,
       {1, 2, 3},
       {1, 2.5, 14.0 / 3.0},
       {false, false, true}},
      // NaN is no repetition: the third value completes two.
      {"x", selector(false, false, false), 2, true, {1, gridNaN, 3}, {1, gridNaN, 3}, {false, false, true}},
      // A row repeated until complete shows nothing before.
      {"x.avg", selector(true, false, false), 2, false, {4, 6}, {0.0, 5.0}, {false, true}},
  };
  for (const Case& c : cases) {
    // A grid of its own for each case, as the cell statistics build up over the calls of the inner
    // loop.
    CellGrid grid(1, 4);
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      const bool complete = module->accumulateCell(0, 4, 0, 1, grid.chunk, grid.acc, c.inputs[i], grid.row,
                                                   c.info, c.repetitions, 0, c.writeIncomplete);
      EXPECT_EQ(complete, c.complete[i]) << c.name << " #" << i;
      // The calls write row 0, column 1, which is sample 1 with the column time 200. That time is
      // expected after every call, even in the last case, where the first value is not shown yet.
      const CoreDouble& out = grid.chunk.samples[1];
      // NaN compares unequal to everything, itself included, so an expected NaN needs its own
      // check.
      if (std::isnan(c.shown[i])) {
        EXPECT_TRUE(std::isnan(out.value)) << c.name << " #" << i << ": " << out.value;
      } else {
        EXPECT_DOUBLE_EQ(out.value, c.shown[i]) << c.name << " #" << i;
      }
      EXPECT_EQ(out.timestamp, 200u) << "the column's time, kept through NaN";
    }
  }
}

TEST_F(DataAcquisitionFixture, APreviewValueIsShownButNeverCounted) {
  CellGrid grid(1, 4);
  grid.row.preview = true;
  const auto info = selector(true, false, false);
  // One repetition would be enough to complete the cell, so the false result and the count of 0
  // both show that the preview left the statistics alone. The real value can then start from an
  // empty cell.
  EXPECT_FALSE(module->accumulateCell(0, 4, 0, 2, grid.chunk, grid.acc, 7.0, grid.row, info, 1, 0, true));
  EXPECT_DOUBLE_EQ(grid.chunk.samples[2].value, 7.0);
  EXPECT_EQ(grid.acc.cells[2].count, 0u);
}

TEST_F(DataAcquisitionFixture, DirectionsMirrorEveryRowOrEveryOddRow) {
  struct Case {
    uint32_t direction;
    uint64_t outRow;
    size_t written;
  };
  // Column 0 of four is written each time. Direction 0 puts it at row * 4, direction 1 at row * 4
  // + 3, and direction 2 mirrors odd rows only: cell 0 in row 0, but 4 + 3 = 7 in row 1.
  for (const Case& c : std::vector<Case>{{0, 0, 0}, {0, 1, 4}, {1, 0, 3}, {1, 1, 7}, {2, 0, 0}, {2, 1, 7}}) {
    CellGrid grid(2, 4);
    module->accumulateCell(c.outRow, 4, c.direction, 0, grid.chunk, grid.acc, 9.0, grid.row,
                           selector(false, false, false), 1, c.outRow, true);
    // All eight cells are compared, so a write to a wrong place shows up as well as a missing one.
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(grid.chunk.samples[i].value, i == c.written ? 9.0 : 0.0)
          << "direction " << c.direction << ", row " << c.outRow << ", cell " << i;
    }
  }
  LogCapture log(logging::error);
  CellGrid grid(1, 4);
  // Output row 1 on a grid of one row would be cell 1 * 4 + 0 = 4, one past the last. The call has
  // to log the error and return false instead of writing.
  EXPECT_FALSE(module->accumulateCell(0, 4, 0, 0, grid.chunk, grid.acc, 1.0, grid.row,
                                      selector(false, false, false), 1, 1, true));
  EXPECT_EQ(log.count("Access out of bounds in data acquisition. This should never happen."), 1u);
}

/// A transform of `values` bins as the FFT worker leaves it, bin b holding b + 1.
FFTMetaData transform(int32_t complexMode, uint64_t fftLength, uint64_t values, uint64_t decimation = 1) {
  FFTMetaData f;
  f.complexMode = complexMode;
  f.fftLength = fftLength;
  f.decimation = decimation;
  // The time base and a grid step of one tick together make samples 1 ms apart, from which the bin
  // width follows as 1 / (fftLength * 1 ms).
  f.timebase = 1e-3;
  f.gridStep = 1;
  f.centerFrequency = 1000.0;
  f.nenbw = 1.5;
  for (uint64_t b = 0; b < values; ++b) {
    // With no imaginary part, the absolute value of a bin is b + 1 itself, and the expected rows
    // can be worked out by hand.
    f.spectrum.emplace_back(static_cast<double>(b + 1), 0.0);
  }
  return f;
}

impl::DataAcquisitionModuleSigInfo spectrumSelector(int32_t operation) {
  impl::DataAcquisitionModuleSigInfo info("xiy");
  // Marks the signal as a spectrum; whether it is handled as a pair or as a real signal comes from
  // the transform's complexMode, not from here.
  info.isFft = true;
  info.fftOperation = operation;
  return info;
}

TEST_F(DataAcquisitionFixture, SpectrumColumnsPutZeroHertzMidRowForAPairAndFirstOtherwise) {
  struct Case {
    const char* name;
    FFTMetaData f;
    uint64_t cols;
    std::vector<double> row;
    double colDelta, colOffset;
  };
  // Bin b holds b + 1; 1 / (8 points * 1 ms) is 125 Hz per bin.
  const std::vector<Case> cases = {
      {"pair", transform(1, 8, 8), 7, {6, 7, 8, 1, 2, 3, 4}, 125.0, -375.0},
      {"real", transform(0, 8, 5), 5, {1, 4, 6, 8, 10}, 125.0, 0.0},
      // Frequency deviation: each bin times its frequency, doubled above 0 Hz.
      {"df", transform(3, 8, 5), 5, {0, 500, 1500, 3000, 5000}, 125.0, 0.0},
      // A preview of 4 points among 8 columns writes every second column.
      {"preview", transform(0, 4, 3, 2), 5, {1, 0, 4, 0, 6}, 125.0, 0.0},
  };
  for (const Case& c : cases) {
    CellGrid grid(1, c.cols);
    // Replaces the four column times of the grid, since these rows have up to seven columns.
    grid.row.timestamps.assign(8, 0);
    const GridRowHeader header = module->writeSpectrumRow(grid.row, spectrumSelector(impl::FFT_OPERATION_ABS),
                                                          c.f, grid.acc, grid.chunk, true);
    // All cells are collected, including those the preview skips, which keep their initial 0.
    std::vector<double> written;
    for (const auto& s : grid.chunk.samples) {
      written.push_back(s.value);
    }
    EXPECT_EQ(written, c.row) << c.name;
    EXPECT_DOUBLE_EQ(header.colDelta, c.colDelta) << c.name;
    EXPECT_DOUBLE_EQ(header.colOffset, c.colOffset) << c.name;
    EXPECT_DOUBLE_EQ(header.center, 1000.0);
    EXPECT_DOUBLE_EQ(header.nenbw, 1.5);
    EXPECT_TRUE(std::isnan(header.filterTimeConstant)) << "no demodulator filter";
  }
}

TEST_F(DataAcquisitionFixture, AFilterOutputIsTheLowpassResponseOrNaNWithoutTimeConstant) {
  FFTMetaData f = transform(1, 8, 8);
  f.filterOrder = 2;
  f.window = 7;
  // The same transform is evaluated with and without a time constant; the second pass must give
  // NaN in every column rather than a curve for a made-up filter.
  for (const double tc : {1e-3, gridNaN}) {
    f.filterTimeConstant = tc;
    CellGrid grid(1, 7);
    grid.row.timestamps.assign(8, 0);
    const GridRowHeader header = module->writeSpectrumRow(
        grid.row, spectrumSelector(impl::FFT_OPERATION_FILTER), f, grid.acc, grid.chunk, true);
    for (size_t c = 0; c < 7; ++c) {
      // Column 3 is 0 Hz, as for every pair of this size, and the row runs from -375 Hz to 375 Hz.
      const double frequency = (static_cast<double>(c) - 3.0) * 125.0;
      const double x = 2.0 * M_PI * frequency * tc;
      const double value = grid.chunk.samples[c].value;
      if (std::isnan(tc)) {
        EXPECT_TRUE(std::isnan(value)) << c;
      } else {
        // Each filter order contributes a factor 1 / sqrt(1 + x * x), so order 2 gives 1 / (1 + x
        // * x). At 375 Hz and 1 ms, x is about 2.356 and the response about 0.153.
        EXPECT_NEAR(value, 1.0 / (1.0 + x * x), 1e-15) << c;
      }
    }
    // The header follows the time constant too: without one the flags are 0 and the order is
    // reported as 1, although the transform still carries order 2.
    EXPECT_EQ(header.moduleFlags, std::isnan(tc) ? 0u : 3u);
    EXPECT_EQ(header.filterOrder, std::isnan(tc) ? 1u : 2u);
  }
}

TEST(DataAcquisitionFilterCurves, CurvesAreKeptPerFilterAndDroppedWithTheBinWidth) {
  TransferFunctionRepo repo;
  // Ten hertz per bin, a time constant of 1 ms, order 3 and four bins. The last bin lies at 30 Hz,
  // where (1 + x * x) to the power -1.5 is about 0.949.
  const FilterResponse& first = repo.curve(10.0, 1e-3, 3, 4);
  EXPECT_EQ(first.magnitude.size(), 4u);
  EXPECT_DOUBLE_EQ(first.magnitude[0], 1.0);
  EXPECT_NEAR(first.magnitude[3], std::pow(1.0 + std::pow(2 * M_PI * 30.0 * 1e-3, 2), -1.5), 1e-15);
  repo.curve(10.0, 2e-3, 3, 4);
  EXPECT_EQ(repo.entries.size(), 2u);
  // Comparing addresses shows that the stored curve itself is returned, and that adding the second
  // filter did not move it.
  EXPECT_EQ(&repo.curve(10.0, 1e-3, 3, 4), &first) << "computed once";
  // A new bin width makes the stored curves useless, so both are dropped and only the new one
  // remains. The reference taken at the start must not be used from here on.
  repo.curve(20.0, 1e-3, 3, 4);
  EXPECT_EQ(repo.entries.size(), 1u);
  EXPECT_DOUBLE_EQ(repo.binWidth, 20.0);
}

/// A finished job of one row of x for the demodulator, its values 1 to cols.
MetaDataQueues::Job gridJob(uint64_t timestamp, uint32_t cols, uint32_t triggerValue = 0) {
  auto job = std::make_shared<TriggerMetaData>();
  job->timestamp = timestamp;
  job->triggerValue = triggerValue;
  job->gridStep = 10;
  // One row of values with a time for each column, ten ticks apart to match gridStep. Every job
  // carries the same values 1 to cols, so the mean over repetitions equals a single row.
  auto row = std::make_shared<NodeTrigMetaData>(1, cols);
  for (uint32_t c = 0; c < cols; ++c) {
    row->timestamps[c] = timestamp + 10 * c;
    row->values[0][c] = c + 1;
  }
  // The job is filed under the node path alone; the ".x" is part of the subscription and of the
  // result's key.
  job->nodes.emplace(gridDemod, row);
  return job;
}

TEST_F(DataAcquisitionFixture, GridsCloseAfterTheirRowsAndTheMeasurementAfterCount) {
  struct Case {
    const char* name;
    AcquisitionSettings settings;
    size_t jobs;
    size_t chunks;
    size_t left;
    bool finished;
  };
  // With count 2, four of the five jobs fill two grids of two rows and the fifth stays in the
  // queue. Two rows repeated twice also take four jobs, here for a single grid. Overwrite fills
  // its grid three times but keeps one chunk, and a history length of 0 keeps one chunk just as 1
  // does.
  const std::vector<Case> cases = {
      {"count 2", {{"grid/rows", int64_t{2}}, {"count", int64_t{2}}}, 5, 2, 1, true},
      {"overwrite",
       {{"grid/rows", int64_t{2}}, {"endless", int64_t{1}}, {"grid/overwrite", int64_t{1}}},
       6,
       1,
       0,
       false},
      {"history 3", {{"endless", int64_t{1}}, {"historylength", int64_t{3}}}, 6, 3, 0, false},
      {"history 1", {{"endless", int64_t{1}}, {"historylength", int64_t{1}}}, 6, 1, 0, false},
      {"history 0", {{"endless", int64_t{1}}, {"historylength", int64_t{0}}}, 6, 1, 0, false},
      {"repetitions",
       {{"grid/rows", int64_t{2}}, {"grid/repetitions", int64_t{2}}, {"count", int64_t{1}}},
       5,
       1,
       1,
       true},
  };
  for (const Case& c : cases) {
    module = boost::make_shared<AcquisitionHarness>(&failures, simulator.port());
    set({{"device", std::string("dev8")}, {"grid/cols", int64_t{4}}, {"grid/mode", int64_t{2}}});
    set(c.settings);
    // The subscription has to be in place before results are collected, because a job without a
    // subscriber is dropped.
    module->handleSubscribe(gridDemod + ".x", false);
    module->clearFinished();
    for (size_t i = 0; i < c.jobs; ++i) {
      module->fftQueues->pushOutput(gridJob(1000 * (i + 1), 4));
    }
    // One call works through the whole output queue and stops as soon as the measurement is
    // finished, which is why jobs can be left over.
    module->collectResults();
    EXPECT_EQ(module->finished(), c.finished) << c.name;
    EXPECT_EQ(module->fftQueues->output.size(), c.left) << c.name;
    const qvNode::Ptr_t& node = module->results.at(gridDemod + ".x");
    // The assertion ends the test before the header of a chunk that does not exist could be
    // dereferenced.
    ASSERT_EQ(node->chunkCount(), c.chunks) << c.name;
    const ChunkHeader& header = *node->chunkHeader(0);
    EXPECT_EQ(header.gridcols, 4u);
    EXPECT_EQ(header.flags & ChunkHeader::flagFinished, 1u) << c.name;
  }
}

/// The values of the x grid's newest chunk.
std::vector<double> gridValues(AcquisitionHarness& module) {
  std::vector<double> values;
  for (const auto& s :
       qvData<CoreDouble>::sameType(module.results.at(gridDemod + ".x"))->lastDataChunk()->samples) {
    values.push_back(s.value);
  }
  return values;
}

TEST_F(DataAcquisitionFixture, WithRowRepetitionALaterRowShowsOnlyCompleteCells) {
  set({{"device", std::string("dev8")},
       {"grid/cols", int64_t{2}},
       {"grid/rows", int64_t{2}},
       {"grid/repetitions", int64_t{2}},
       {"grid/rowrepetition", int64_t{1}},
       {"count", int64_t{1}}});
  module->handleSubscribe(gridDemod + ".x", false);
  module->clearFinished();
  // Each row is repeated twice before the next begins. The first row is shown at once; job 2 is
  // the first repetition of row 1, whose cells stay 0 until job 3 completes them.
  const std::vector<std::vector<double>> shown = {{1, 2, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}, {1, 2, 1, 2}};
  for (size_t i = 0; i < shown.size(); ++i) {
    module->fftQueues->pushOutput(gridJob(1000 * (i + 1), 2));
    module->collectResults();
    EXPECT_EQ(gridValues(*module), shown[i]) << "job " << i;
    // Job 1 completes row 0 and moves on to row 1, job 2 stays there, and job 3 closes the grid,
    // which returns the row to 0.
    EXPECT_EQ(module->currentRow, i < 1 ? 0u : (i < 3 ? 1u : 0u)) << "job " << i;
  }
  EXPECT_TRUE(module->finished());
}

TEST_F(DataAcquisitionFixture, APreviewRowIsMarkedAndCountsAsPartOfARow) {
  set({{"device", std::string("dev8")}, {"grid/cols", int64_t{4}}, {"grid/rows", int64_t{2}}});
  module->handleSubscribe(gridDemod + ".x", false);
  module->clearFinished();
  MetaDataQueues::Job job = gridJob(1000, 4);
  NodeTrigMetaData& row = *job->nodes.at(gridDemod);
  row.preview = true;
  // One sample out of four columns gives the row fraction of 0.25 checked below.
  row.sampleCount = 1;
  module->fftQueues->pushOutput(job);
  module->collectResults();
  const ChunkHeader& header = *module->results.at(gridDemod + ".x")->lastChunkHeader();
  EXPECT_NE(header.flags & (1u << 12), 0u);
  EXPECT_DOUBLE_EQ(module->rowFraction, 0.25);
  // A preview adds to the fraction only. Counting it as a completed row would leave a gap where
  // the real row belongs.
  EXPECT_EQ(module->rowsCompleted, 0u);
  EXPECT_EQ(module->currentRow, 0u) << "the row is written again by the trigger itself";
}

TEST_F(DataAcquisitionFixture, AnAwgTriggerValueChoosesTheRow) {
  set({{"device", std::string("dev8")},
       {"grid/cols", int64_t{4}},
       {"grid/rows", int64_t{4}},
       {"awgcontrol", int64_t{1}}});
  module->handleSubscribe(gridDemod + ".x", false);
  module->clearFinished();
  // The row number sits in the trigger value from bit 18 upwards. 7 is beyond the four rows and
  // wraps to row 3, so samples 12 to 15 hold 1 to 4 and the rest stay 0.
  module->fftQueues->pushOutput(gridJob(1000, 4, 7u << 18));
  module->collectResults();
  const auto& samples =
      qvData<CoreDouble>::sameType(module->results.at(gridDemod + ".x"))->lastDataChunk()->samples;
  ASSERT_EQ(samples.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(samples[i].value, i >= 12 ? static_cast<double>(i - 11) : 0.0) << i << ": row 7 mod 4";
  }
}

TEST_F(DataAcquisitionFixture, AJobOfAPathNobodySubscribesIsDroppedAndTheRestWait) {
  set({{"device", std::string("dev8")}, {"grid/cols", int64_t{4}}});
  // Nothing is subscribed before this, unlike in the other grid tests.
  module->clearFinished();
  module->fftQueues->pushOutput(gridJob(1000, 4));
  module->fftQueues->pushOutput(gridJob(2000, 4));
  module->collectResults();
  // The call ends after dropping the first job, so the second is still queued, and no result node
  // was created for the path.
  EXPECT_EQ(module->fftQueues->output.size(), 1u);
  EXPECT_TRUE(module->results.empty());
}

} // namespace
} // namespace testing
} // namespace vextro
