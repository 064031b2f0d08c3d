/*
 * Checks how createDataChunkResampled() puts timestamped samples onto a grid of rows and columns.
 * A test builds a source node from literal samples, describes the call in a Grid, runs it through
 * resample() and then reads the newest chunk of the target and the counters in ChunkMetaData.
 * Target node and ChunkMetaData belong together: a later call continues the grid that both
 * describe, so tests of repeated calls pass the same pair again. The tests cover the direct copy
 * for matching spacing, the general path with nearest, linear and mean values, the start of a new
 * grid, the element types and the refused calls.
 */
#include "CoreNode/ChunkMetaData.hpp"
#include "CoreNode/qvData.hpp"

#include "LogCapture.hpp"
#include "NodeTestSupport.hpp"
#include "NumpyOracle.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace vextro {
namespace {

using testing::bufferNode;
using testing::LogCapture;

// Both paths can produce the same cells, so the tests count this log message to learn which one
// ran. It has to match the logged text.
const char* const fastPathText = "Ultra fast grid assignment possible";

struct Point {
  tickType t;
  double v;
};
using Chunks = std::vector<std::vector<Point>>;

std::vector<CoreDouble> doubles(const std::vector<Point>& points) {
  std::vector<CoreDouble> samples;
  for (const Point& p : points) {
    samples.push_back(CoreDouble{p.t, p.v});
  }
  return samples;
}

// Each inner list becomes one chunk. The fast path tests pass a minDelta equal to the grid's
// delta; GeneralPathColumns passes 1 with wider columns and so stays off that path.
std::shared_ptr<qvData<CoreDouble>> doubleBuffer(const Chunks& chunks, uint64_t minDelta) {
  std::vector<std::vector<CoreDouble>> samples;
  for (const auto& points : chunks) {
    samples.push_back(doubles(points));
  }
  return bufferNode(samples, minDelta);
}

// One call's arguments, defaults for a single forward row replaced on first write.
struct Grid {
  tickType start = 0;
  tickType delta = 10;
  size_t cols = 1;
  // 1 takes the nearest sample; 2 interpolates linearly, or takes a mean where enough samples fall
  // into a column.
  uint32_t mode = 2;
  // Decides what a second write to a cell does: 0 replaces the value, 1 averages it with the one
  // already there.
  uint32_t operation = 0;
  // True starts a new grid even if the shape is unchanged.
  bool newChunk = false;
  // Counted from 0, and must be less than rows.
  size_t row = 0;
  size_t rows = 1;
  // 0 fills a row forward, 1 in reverse, 2 alternates: row 0 forward, row 1 in reverse.
  uint32_t direction = 0;
  tickType trigger = 0;
};

// Returns true if the call started a new grid and false if it wrote into the existing one. The
// trigger comes before the column count in the call, unlike the order of the fields in Grid.
template <class T> bool resample(qvData<T>& node, const qvNode& source, ChunkMetaData& meta, const Grid& g) {
  return node.createDataChunkResampled(&source, meta, g.start, g.delta, g.trigger, g.cols, g.mode,
                                       g.operation, g.newChunk, g.row, g.rows, g.direction);
}

// Cells as points; an unwritten cell keeps timestamp 0 and NaN.
std::vector<Point> cells(const qvData<CoreDouble>& node) {
  std::vector<Point> points;
  for (const auto& s : node.lastDataChunk()->samples) {
    points.push_back({s.timestamp, s.value});
  }
  return points;
}

void expectCells(const std::vector<Point>& actual, const std::vector<Point>& expected,
                 const std::string& label) {
  // A failed ASSERT leaves only this helper, which is enough to keep the loop from indexing past
  // the shorter vector; the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].t, expected[i].t) << label << " cell " << i;
    // NaN is unequal even to itself, so an unwritten cell needs isnan() instead of a comparison.
    if (std::isnan(expected[i].v)) {
      EXPECT_TRUE(std::isnan(actual[i].v)) << label << " cell " << i << ": " << actual[i].v;
    } else {
      EXPECT_DOUBLE_EQ(actual[i].v, expected[i].v) << label << " cell " << i;
    }
  }
}

const Point unwritten{0, qvNaN};

TEST(GridResampleTest, FastPathPutsEverySampleIntoItsColumn) {
  struct Case {
    const char* label;
    std::vector<Point> samples;
    size_t row;
    size_t rows;
    uint32_t direction;
    std::vector<Point> grid;
    std::vector<uint32_t> counts;
  };
  // With start 100 and delta 10 these samples fall exactly on columns 0 to 3. In a reversed row of
  // four columns, column c goes to cell 3 - c, so the sample at 130 comes first.
  const std::vector<Point> four = {{100, 1.0}, {110, 2.0}, {120, 3.0}, {130, 4.0}};
  const std::vector<Case> cases = {
      {"forward", four, 0, 1, 0, four, {1, 1, 1, 1}},
      {"reverse", four, 0, 1, 1, {{130, 4.0}, {120, 3.0}, {110, 2.0}, {100, 1.0}}, {1, 1, 1, 1}},
      {"missing sample",
       {{100, 1.0}, {120, 3.0}, {130, 4.0}},
       0,
       1,
       0,
       {{100, 1.0}, unwritten, {120, 3.0}, {130, 4.0}},
       {1, 0, 1, 1}},
      {"bidirectional row 0",
       four,
       0,
       2,
       2,
       [&] {
         // Two rows of four columns make eight cells stored row after row; the second row stays
         // unwritten until a call names it. In the next case the sample at 100 lands in cell 4 + 3
         // = 7.
         auto g = four;
         g.resize(8, unwritten);
         return g;
       }(),
       {1, 1, 1, 1, 0, 0, 0, 0}},
      {"bidirectional row 1",
       four,
       1,
       2,
       2,
       {unwritten, unwritten, unwritten, unwritten, {130, 4.0}, {120, 3.0}, {110, 2.0}, {100, 1.0}},
       {0, 0, 0, 0, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    // The minDelta of 10 equals the grid's delta, as the fast path needs. A column without a
    // sample is left unwritten there with count 0, not interpolated.
    const auto source = doubleBuffer({c.samples}, 10);
    qvData<CoreDouble> node(true);
    ChunkMetaData meta;
    // Has to exist before the call to catch its message. Trace level lets lower severities through
    // too, so the check for exactly one record also rules out additional output.
    LogCapture cap(logging::trace);
    Grid g;
    g.start = 100;
    g.cols = 4;
    g.row = c.row;
    g.rows = c.rows;
    g.direction = c.direction;
    g.trigger = 77;
    EXPECT_TRUE(resample(node, *source, meta, g)) << c.label;
    EXPECT_EQ(cap.count(fastPathText), 1u) << c.label;
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].severity, logging::status);
    ASSERT_EQ(node.chunkCount(), 1u);
    expectCells(cells(node), c.grid, c.label);
    EXPECT_EQ(meta.counts, c.counts) << c.label;
    EXPECT_EQ(meta.maxCount, 1u) << c.label;
    EXPECT_EQ(meta.rowValues, std::vector<uint64_t>(c.rows, 0)) << c.label;
    EXPECT_EQ(node.lastDataChunk()->trigger, 77u) << c.label;
  }
}

TEST(GridResampleTest, FastPathCopiesBitExactly) {
  std::mt19937_64 random(99);
  std::vector<CoreDouble> samples(5000);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Random bit patterns include NaNs and denormal numbers, which arithmetic on the value could
    // alter. The fixed seed makes each run use the same data.
    const uint64_t bits = random();
    samples[i].timestamp = 1000 + 7 * i;
    std::memcpy(&samples[i].value, &bits, sizeof bits);
  }
  const auto source = bufferNode<CoreDouble>({samples}, 7);
  qvData<CoreDouble> node(true);
  ChunkMetaData meta;
  LogCapture cap(logging::trace);
  Grid g;
  g.start = 1000;
  g.delta = 7;
  g.cols = samples.size();
  resample(node, *source, meta, g);
  EXPECT_EQ(cap.count(fastPathText), 1u);
  const auto& grid = node.lastDataChunk()->samples;
  ASSERT_EQ(grid.size(), samples.size());
  // Compares bytes because == would fail for NaN. Timestamps are covered as well: column j lies at
  // 1000 + 7 * j, just where sample j was taken.
  EXPECT_EQ(std::memcmp(grid.data(), samples.data(), samples.size() * sizeof(CoreDouble)), 0);
}

// A sample after the last column but before the grid's end belongs to no
// cell; it must not land in the next row.
TEST(GridResampleTest, FastPathSkipsASampleBeyondTheRow) {
  // The sample at 115 lies 1.5 columns from the start; rounded up, that is index 2, the first cell
  // of row 1. It must not overwrite column 1 either. The second chunk begins at 120, where this
  // row ends, and contributes nothing.
  const auto source = doubleBuffer({{{100, 1.0}, {110, 2.0}, {115, 9.0}}, {{120, 3.0}, {130, 4.0}}}, 10);
  qvData<CoreDouble> node(true);
  ChunkMetaData meta;
  Grid g;
  g.start = 100;
  g.cols = 2;
  g.rows = 2;
  LogCapture cap(logging::trace);
  resample(node, *source, meta, g);
  EXPECT_EQ(cap.count(fastPathText), 1u);
  expectCells(cells(node), {{100, 1.0}, {110, 2.0}, unwritten, unwritten}, "two rows");
  EXPECT_EQ(meta.counts, (std::vector<uint32_t>{1, 1, 0, 0}));
}

TEST(GridResampleTest, GeneralPathColumns) {
  struct Case {
    const char* label;
    Chunks source;
    tickType start;
    tickType delta;
    size_t cols;
    uint32_t mode;
    std::vector<Point> grid;
  };
  // In most of these sources the value equals the timestamp, so a linear result is simply the time
  // of the column.
  const Chunks ramp = {{{0, 0.0}, {10, 10.0}, {20, 20.0}, {30, 30.0}}};
  Chunks perTick(1);
  for (tickType t = 0; t <= 20; ++t) {
    perTick[0].push_back({t, static_cast<double>(t)});
  }
  Chunks everyOther(1);
  for (tickType t = 0; t <= 40; t += 2) {
    everyOther[0].push_back({t, static_cast<double>(t)});
  }
  // Worked means: the column at 10 with delta 10 covers the samples from 5 to 14; without the
  // first two, 7 to 14 average to 10.5. With a sample at every other tick and delta 8, the column
  // at 10 visits 6, 8, 10 and 12 and averages 10 and 12 to 11. Values are not extrapolated: with
  // data from 20 to 30, the columns at 1, 11 and 31 stay unwritten, and 21 gives 2.1.
  const std::vector<Case> cases = {
      {"linear", ramp, 5, 10, 2, 2, {{5, 5.0}, {15, 15.0}}},
      {"nearest, ties to the earlier", ramp, 5, 10, 2, 1, {{5, 0.0}, {15, 10.0}}},
      {"hole",
       {{{0, 0.0}, {10, 10.0}, {40, 40.0}, {50, 50.0}}},
       5,
       10,
       5,
       2,
       {{5, 5.0}, unwritten, unwritten, unwritten, {45, 45.0}}},
      {"edges of the data",
       {{{20, 2.0}, {30, 3.0}}},
       1,
       10,
       4,
       2,
       {unwritten, unwritten, {21, 2.1}, unwritten}},
      {"mean leaves the first two visited samples out", perTick, 10, 10, 1, 2, {{10, 10.5}}},
      {"mean of two", everyOther, 10, 8, 3, 2, {{10, 11.0}, {18, 19.0}, {26, 27.0}}},
      {"across a chunk boundary",
       {{{0, 0.0}, {10, 10.0}}, {{20, 20.0}, {30, 30.0}}},
       5,
       10,
       3,
       2,
       {{5, 5.0}, {15, 15.0}, {25, 25.0}}},
      {"hole between chunks",
       {{{0, 0.0}, {8, 8.0}}, {{100, 100.0}, {110, 110.0}}},
       5,
       10,
       3,
       2,
       {{5, 5.0}, unwritten, unwritten}},
  };
  for (const Case& c : cases) {
    const auto source = doubleBuffer(c.source, 1);
    qvData<CoreDouble> node(true);
    ChunkMetaData meta;
    LogCapture cap(logging::trace);
    Grid g;
    g.start = c.start;
    g.delta = c.delta;
    g.cols = c.cols;
    g.mode = c.mode;
    EXPECT_TRUE(resample(node, *source, meta, g)) << c.label;
    EXPECT_EQ(cap.count(fastPathText), 0u) << c.label;
    expectCells(cells(node), c.grid, c.label);
    for (size_t i = 0; i < c.grid.size(); ++i) {
      // An unwritten cell is recognised by its timestamp 0; none of the cases has a column at 0,
      // so the two cannot be confused.
      EXPECT_EQ(meta.counts[i], c.grid[i].t == 0 ? 0u : 1u) << c.label << " count " << i;
    }
  }
}

TEST(GridResampleTest, LinearAgreesWithNumpyInterpOnJitteredData) {
  std::mt19937_64 random(5);
  std::uniform_int_distribution<int> jitter(-15, 15);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Chunks chunks(3);
  std::vector<double> times;
  std::vector<double> values;
  for (size_t i = 0; i < 3000; ++i) {
    // Adding 15 shifts the jitter to 0 to 30, so nothing negative is cast to the unsigned tick
    // type. Neighbours stay 70 to 130 ticks apart and in rising order, which np.interp requires.
    const tickType t = 100000 + 100 * i + static_cast<tickType>(jitter(random) + 15);
    const double v = value(random);
    chunks[i / 1000].push_back({t, v});
    times.push_back(static_cast<double>(t));
    values.push_back(v);
  }
  Grid g;
  g.start = 100000 + 60;
  // A column of 97 against a sample spacing of about 100 shifts the position between neighbours
  // from column to column, so many different fractions are tried. Three samples span at least 140
  // ticks and cannot share a column, which keeps the mean out of this comparison.
  g.delta = 97;
  g.cols = 3000;
  std::vector<double> columnTimes;
  for (size_t j = 0; j < g.cols; ++j) {
    columnTimes.push_back(static_cast<double>(g.start + j * g.delta));
  }
  const auto source = doubleBuffer(chunks, 100);
  qvData<CoreDouble> node(true);
  ChunkMetaData meta;
  resample(node, *source, meta, g);

  // By default np.interp repeats the end values outside the data; NaN on both sides matches the
  // cells that resampling leaves unwritten.
  const auto expected = testing::numpyEvaluate("np.interp(a[2], a[0], a[1], left=np.nan, right=np.nan)",
                                               {times, values, columnTimes});
  std::vector<double> actual;
  for (const auto& cell : node.lastDataChunk()->samples) {
    actual.push_back(cell.value);
  }
  testing::expectNear(actual, expected, 1e-12);
  for (size_t j = 0; j < g.cols; ++j) {
    if (!std::isnan(expected[j])) {
      EXPECT_EQ(node.lastDataChunk()->samples[j].timestamp, g.start + j * g.delta);
    }
  }
}

// Each floating-point field is a different multiple of base, so swapped or forgotten fields show
// up. dio and trigger come from the marker instead, because they are taken from one sample and not
// interpolated.
qvDemodSample demod(tickType t, double base, uint32_t marker) {
  qvDemodSample s;
  s.timestamp = t;
  s.x = base;
  s.y = 2 * base;
  s.frequency = 3 * base;
  s.phase = 4 * base;
  s.auxin0 = 5 * base;
  s.auxin1 = 6 * base;
  s.dio = marker;
  s.trigger = marker + 1000;
  return s;
}

void expectDemod(const qvDemodSample& s, tickType t, double base, uint32_t marker, const std::string& label) {
  EXPECT_EQ(s.timestamp, t) << label;
  EXPECT_DOUBLE_EQ(s.x, base) << label;
  EXPECT_DOUBLE_EQ(s.y, 2 * base) << label;
  EXPECT_DOUBLE_EQ(s.frequency, 3 * base) << label;
  EXPECT_DOUBLE_EQ(s.phase, 4 * base) << label;
  EXPECT_DOUBLE_EQ(s.auxin0, 5 * base) << label;
  EXPECT_DOUBLE_EQ(s.auxin1, 6 * base) << label;
  EXPECT_EQ(s.dio, marker) << label;
  EXPECT_EQ(s.trigger, marker + 1000) << label;
}

TEST(GridResampleTest, DemodulatorSamples) {
  std::vector<qvDemodSample> perTick;
  for (tickType t = 0; t <= 20; ++t) {
    perTick.push_back(demod(t, static_cast<double>(t), static_cast<uint32_t>(t)));
  }
  const std::vector<qvDemodSample> pair = {demod(0, 0.0, 1), demod(10, 10.0, 2)};
  struct Case {
    const char* label;
    std::vector<qvDemodSample> samples;
    tickType start;
    uint32_t mode;
    double base;
    uint32_t marker;
  };
  // The mean covers the samples 7 to 14, hence 10.5 with marker 7. At 5, linear gives half of 10
  // and the marker of the sample at 0. At 6 the sample at 10 is nearer, 4 ticks against 6, but the
  // cell still carries the column's time.
  const std::vector<Case> cases = {
      {"mean; dio and trigger of the first sample in it", perTick, 10, 2, 10.5, 7},
      {"linear; dio and trigger of the left neighbour", pair, 5, 2, 5.0, 1},
      {"nearest takes the later sample", pair, 6, 1, 10.0, 2},
  };
  for (const Case& c : cases) {
    const auto source = bufferNode<qvDemodSample>({c.samples}, 1);
    qvData<qvDemodSample> node(true);
    ChunkMetaData meta;
    Grid g;
    g.start = c.start;
    g.mode = c.mode;
    resample(node, *source, meta, g);
    expectDemod(node.lastDataChunk()->samples.at(0), c.start, c.base, c.marker, c.label);
  }
}

TEST(GridResampleTest, RepeatedRowIsReplacedOrAveraged) {
  const auto first = doubleBuffer({{{0, 0.0}, {10, 10.0}}}, 1);
  // At column 5 the first source gives 5 and this one 7, being 2 ticks past its sample of value 5
  // at 3. Replacing leaves 7, averaging leaves (5 + 7) / 2 = 6. The count rises to 2 either way.
  const auto second = doubleBuffer({{{3, 5.0}, {13, 15.0}}}, 1);
  for (uint32_t operation : {0u, 1u}) {
    qvData<CoreDouble> node(true);
    ChunkMetaData meta;
    Grid g;
    g.start = 5;
    g.operation = operation;
    EXPECT_TRUE(resample(node, *first, meta, g));
    EXPECT_FALSE(resample(node, *second, meta, g));
    ASSERT_EQ(node.chunkCount(), 1u);
    const CoreDouble& cell = node.lastDataChunk()->samples.at(0);
    EXPECT_EQ(cell.value, operation == 0 ? 7.0 : 6.0) << operation;
    EXPECT_EQ(cell.timestamp, 5u);
    EXPECT_EQ(meta.counts, std::vector<uint32_t>{2});
    EXPECT_EQ(meta.maxCount, 2u);
  }
}

TEST(GridResampleTest, WhenANewGridStarts) {
  const auto source = doubleBuffer({{{0, 0.0}, {10, 10.0}, {20, 20.0}, {30, 30.0}}}, 1);
  qvData<CoreDouble> node(true);
  ChunkMetaData meta;
  Grid g;
  g.start = 5;
  g.cols = 2;
  g.rows = 3;
  EXPECT_TRUE(resample(node, *source, meta, g));
  g.row = 1;
  EXPECT_FALSE(resample(node, *source, meta, g)) << "same shape continues";
  EXPECT_EQ(node.chunkCount(), 1u);
  EXPECT_EQ(meta.counts, (std::vector<uint32_t>{1, 1, 1, 1, 0, 0}));

  g.newChunk = true;
  EXPECT_TRUE(resample(node, *source, meta, g)) << "asked for";
  EXPECT_EQ(node.chunkCount(), 2u);
  // The counters start again with the new grid: only row 1, cells 2 and 3, has been written to it.
  EXPECT_EQ(meta.counts, (std::vector<uint32_t>{0, 0, 1, 1, 0, 0}));

  // As many cells in another shape: a grid of its own.
  g.newChunk = false;
  // Three by two makes six cells, just as two by three did, so comparing the cell count alone
  // would continue the old grid with wrong row boundaries.
  g.cols = 3;
  g.rows = 2;
  g.row = 0;
  EXPECT_TRUE(resample(node, *source, meta, g));
  EXPECT_EQ(node.chunkCount(), 3u);
  EXPECT_EQ(meta.counts, (std::vector<uint32_t>{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(meta.maxCount, 1u);
  EXPECT_EQ(meta.rowValues, (std::vector<uint64_t>{0, 0}));

  g.cols = 4;
  EXPECT_TRUE(resample(node, *source, meta, g)) << "another cell count";
  EXPECT_EQ(node.chunkCount(), 4u);
}

TEST(GridResampleTest, IntegerAndHoldTypes) {
  // Halfway between 0 and 3 is 1.5, which becomes 2, and -1.5 becomes -2: halves round away from
  // zero.
  for (const auto& c : std::vector<std::pair<int64_t, int64_t>>{{3, 2}, {-3, -2}}) {
    const auto source = bufferNode<CoreInteger>({{CoreInteger{0, 0}, CoreInteger{10, c.first}}}, 1);
    qvData<CoreInteger> node(true);
    ChunkMetaData meta;
    Grid g;
    g.start = 5;
    resample(node, *source, meta, g);
    EXPECT_EQ(node.lastDataChunk()->samples.at(0).value, c.second) << c.first;
    EXPECT_EQ(node.lastDataChunk()->samples.at(0).timestamp, 5u);
  }
  for (uint32_t mode : {1u, 2u}) {
    const auto source = bufferNode<CoreComplex>({{CoreComplex{0, 1.0, 2.0}, CoreComplex{10, 5.0, 6.0}}}, 1);
    qvData<CoreComplex> node(true);
    ChunkMetaData meta;
    Grid g;
    g.start = 5;
    g.mode = mode;
    resample(node, *source, meta, g);
    const CoreComplex& cell = node.lastDataChunk()->samples.at(0);
    // CoreComplex is held, not interpolated: in both modes the cell is a copy of the left sample
    // including its own timestamp 0, not the column's 5. The value 1.0 shows that the cell was
    // written.
    EXPECT_EQ(cell.timestamp, 0u);
    EXPECT_EQ(cell.real, 1.0);
    EXPECT_EQ(cell.imag, 2.0);
  }
}

// Neighbours at the ends of the 64-bit range: the difference between them
// does not fit 64 bits, and the rounded step may reach past the range.
TEST(GridResampleTest, IntegerInterpolationAtTheEndsOfTheRange) {
  constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
  constexpr int64_t highest = std::numeric_limits<int64_t>::max();
  // Single precision has 24 significant bits, so 2^25 - 1 cannot be represented and rounds to
  // 2^25.
  constexpr tickType wide = tickType{1} << 25;
  struct Case {
    const char* label;
    CoreInteger left;
    CoreInteger right;
    tickType start;
    int64_t expected;
  };
  // Lowest to highest spans 2^64 - 1; half of that rounds to 2^63, and -2^63 + 2^63 is 0. The
  // other way round, 2^63 - 1 - 2^63 gives -1. In the last case a full step of -2^63 from -1 would
  // pass the lowest value by one.
  const std::vector<Case> cases = {
      {"lowest to highest", {0, lowest}, {10, highest}, 5, 0},
      {"highest to lowest", {0, highest}, {10, lowest}, 5, -1},
      // (2^25 - 1) / 2^25 is 1 in single precision: the step reaches 2^63.
      {"step held at the highest value", {0, 0}, {wide, highest}, wide - 1, highest},
      {"step held at the lowest value", {0, -1}, {wide, lowest}, wide - 1, lowest},
  };
  for (const Case& c : cases) {
    const auto source = bufferNode<CoreInteger>({{c.left, c.right}}, 1);
    qvData<CoreInteger> node(true);
    ChunkMetaData meta;
    Grid g;
    g.start = c.start;
    resample(node, *source, meta, g);
    EXPECT_EQ(node.lastDataChunk()->samples.at(0).value, c.expected) << c.label;
    EXPECT_EQ(node.lastDataChunk()->samples.at(0).timestamp, c.start) << c.label;
  }
}

// Types without a mean take their mode's value where a mean would apply,
// and keep the first write where a repetition would be averaged.
TEST(GridResampleTest, TypesWithoutMeanKeepTheirData) {
  std::vector<CoreInteger> perTick;
  for (tickType t = 0; t <= 20; ++t) {
    perTick.push_back(CoreInteger{t, static_cast<int64_t>(t) * 3});
  }
  const auto source = bufferNode<CoreInteger>({perTick}, 1);
  qvData<CoreInteger> node(true);
  ChunkMetaData meta;
  Grid g;
  g.start = 10;
  g.operation = 1;
  resample(node, *source, meta, g);
  // A mean of the samples 7 to 14 would be 31.5; the cell holds 30, the value of the sample at 10.
  EXPECT_EQ(node.lastDataChunk()->samples.at(0).value, 30);
  EXPECT_EQ(node.lastDataChunk()->samples.at(0).timestamp, 10u);

  const auto later = bufferNode<CoreInteger>({{CoreInteger{0, 100}, CoreInteger{20, 100}}}, 1);
  resample(node, *later, meta, g);
  // An average with the later 100 would give 65. The value stays 30, yet the repetition is
  // counted.
  EXPECT_EQ(node.lastDataChunk()->samples.at(0).value, 30);
  EXPECT_EQ(meta.counts, std::vector<uint32_t>{2});
  EXPECT_EQ(meta.maxCount, 2u);
}

TEST(GridResampleTest, SourceWithoutChunksThrowsAfterStartingTheGrid) {
  const qvData<CoreDouble> source(true);
  qvData<CoreDouble> node(true);
  ChunkMetaData meta;
  Grid g;
  g.cols = 3;
  QV_EXPECT_THROW_MESSAGE(resample(node, source, meta, g), QVAPIException,
                          "Accessing last data chunk on empty data.");
  // The grid is set up before the source is read, so after this exception the node keeps a new
  // chunk of three cells and the counters are already sized for it.
  EXPECT_EQ(node.chunkCount(), 1u);
  EXPECT_EQ(node.lastDataChunk()->samples.size(), 3u);
  EXPECT_EQ(meta.counts.size(), 3u);
}

TEST(GridResampleTest, UntimedNodesAreLeftAlone) {
  ChunkMetaData meta;
  meta.counts = {4};
  meta.maxCount = 4;
  qvData<std::string> strings(false);
  const qvData<std::string> stringSource(false);
  EXPECT_FALSE(strings.createDataChunkResampled(&stringSource, meta, 0, 10, 0, 1, 2, 0, true, 0, 1, 0));
  qvData<unsigned long> numbers(false);
  // The null source, the delta of 0 and row 5 of 1 would each be refused for a timestamped node.
  // Here the call returns false before those checks and leaves the counters as they were.
  EXPECT_FALSE(numbers.createDataChunkResampled(nullptr, meta, 0, 0, 0, 1, 2, 0, true, 5, 1, 0));
  EXPECT_TRUE(strings.empty());
  EXPECT_TRUE(numbers.empty());
  EXPECT_EQ(meta.counts, std::vector<uint32_t>{4});
  EXPECT_EQ(meta.maxCount, 4u);
}

// Columns times rows beyond 64 bits would wrap to a small grid that the
// row's writes overrun.
TEST(GridResampleTest, RefusesAGridWhoseCellCountOverflows) {
  const auto source = doubleBuffer({{{0, 0.0}, {10, 10.0}}}, 0);
  qvData<CoreDouble> node(true);
  ChunkMetaData meta;
  Grid g;
  g.start = 5;
  // 2^63 columns times 2 rows is 2^64, which wraps to 0 in 64 bits. The check has to come before
  // the chunk is added, so node and counters are still empty afterwards.
  g.cols = size_t{1} << 63;
  g.rows = 2;
  QV_EXPECT_THROW_MESSAGE(resample(node, *source, meta, g), QVAPIException,
                          "Grid of 9223372036854775808 columns and 2 rows is too large.");
  EXPECT_TRUE(node.empty());
  EXPECT_TRUE(meta.counts.empty());
}

TEST(GridResampleTest, RefusesCallsOutsideTheGrid) {
  const auto source = doubleBuffer({{{0, 0.0}, {10, 10.0}}}, 0);
  const qvData<CoreInteger> otherType(true);
  struct Case {
    const char* label;
    const qvNode* source;
    tickType delta;
    size_t row;
    size_t rows;
    const char* message;
  };
  // Declared before the cases because the last one uses its address as source. One node serves
  // them all, since a refused call must leave it without chunks.
  qvData<CoreDouble> node(true);
  // Rows count from 0, so row 2 of 2 is the first one outside, and with no rows even row 0 is. A
  // null source and one of another element type get the same message.
  const std::vector<Case> cases = {
      {"delta 0", source.get(), 0, 0, 1, "Grid column spacing must be at least 1 tick."},
      {"row beyond rows", source.get(), 10, 2, 2, "Grid row 2 outside a grid of 2 rows."},
      {"no rows", source.get(), 10, 0, 0, "Grid row 0 outside a grid of 0 rows."},
      {"null source", nullptr, 10, 0, 1, "Nodes of different types cannot be transferred."},
      {"other element type", &otherType, 10, 0, 1, "Nodes of different types cannot be transferred."},
      {"itself", &node, 10, 0, 1, "A node cannot be resampled onto its own grid."},
  };
  for (const Case& c : cases) {
    ChunkMetaData meta;
    QV_EXPECT_THROW_MESSAGE(
        node.createDataChunkResampled(c.source, meta, 0, c.delta, 0, 2, 2, 0, true, c.row, c.rows, 0),
        QVAPIException, c.message);
    EXPECT_TRUE(node.empty()) << c.label;
    EXPECT_TRUE(meta.counts.empty()) << c.label;
  }
}

} // namespace
} // namespace vextro
