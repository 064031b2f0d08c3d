/*
 * Checks how one row of evenly spaced columns is filled from a node's samples, and how the origin
 * and step of those columns follow from delay and duration. A test builds a node from chunks,
 * describes the columns in a ResamplerSetup and calls resampleOnce, which makes a row of fitting
 * shape and lets the node accept the resampler. Samples already lying on the columns are copied;
 * otherwise values are interpolated, taken from the nearest sample or averaged. Columns without
 * data must end as NaN with time 0, also when a used row is filled again.
 */
#include "CoreModule/DataAcquisition/DataResampler.hpp"

#include "CoreNode/qvData.hpp"
#include "CoreNode/qvNodeNone.hpp"

#include "../../CoreNode/NodeTestSupport.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vextro {
namespace {

using testing::bufferNode;
using testing::LogCapture;

// The module appends the number of samples and of columns to this text, as in "2, cols: 4", so
// tests add these before counting.
const char* const missedSamplesText = "Missed samples in on grid sampling. Number of samples: ";
const char* const outOfBoundText = "Out of bound access in exact mode due to sudden step size change. "
                                   "This should never happen as the chunk should be removed in this case.";

std::vector<CoreDouble> resamplerDoubles(const std::vector<std::pair<tickType, double>>& points) {
  std::vector<CoreDouble> samples;
  for (const auto& p : points) {
    samples.push_back(CoreDouble{p.first, p.second});
  }
  return samples;
}

// The defaults ask for signal 0 in four columns at ticks 0, 10, 20 and 30, with linear
// interpolation (mode 2). The spacing given to bufferNode decides together with the step whether
// samples can be copied.
struct ResamplerSetup {
  std::vector<uint64_t> indices{0};
  tickType origin = 0;
  uint64_t step = 10;
  uint64_t cols = 4;
  int32_t mode = 2;
  bool preview = false;
};

// The row and the frequency the resampler writes to. It is handed both by reference, so this
// object has to live until the node has accepted the resampler.
struct ResampledRow {
  NodeTrigMetaData row;
  double frequency;
};

// Constructing the resampler checks the row's shape; the samples are read in accept, where the
// node's type selects the handling. Nothing is returned, the results are in out afterwards.
void resampleInto(ResampledRow& out, qvNode& node, const ResamplerSetup& s) {
  DataResampler resampler(out.row, s.indices, s.origin, s.step, s.cols, s.mode, out.frequency, s.preview);
  node.accept(resampler);
}

ResampledRow resampleOnce(qvNode& node, const ResamplerSetup& s) {
  // The row gets one value list per signal index and one entry per column. Any other shape would
  // be refused by the resampler's constructor.
  ResampledRow out{NodeTrigMetaData(s.indices.size(), s.cols), 0.0};
  resampleInto(out, node, s);
  return out;
}

// A row as the module takes it again for a later trigger: the fields of a
// new row, the columns holding what the earlier trigger left.
ResampledRow resampleIntoUsedRow(qvNode& node, const ResamplerSetup& s) {
  ResampledRow out{NodeTrigMetaData(s.indices.size(), s.cols), 0.0};
  // Neither 777 nor -3.25 is expected in any case, so a column the resampler fails to write shows
  // up at once.
  std::fill(out.row.timestamps.begin(), out.row.timestamps.end(), tickType{777});
  for (auto& values : out.row.values) {
    std::fill(values.begin(), values.end(), -3.25);
  }
  resampleInto(out, node, s);
  return out;
}

// Takes the shared pointer that bufferNode returns, while the overload above serves nodes held in
// other ways.
ResampledRow resampleOnce(const std::shared_ptr<qvNode>& node, const ResamplerSetup& s) {
  return resampleOnce(*node, s);
}

void expectRowValues(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t c = 0; c < expected.size(); ++c) {
    // NaN compares unequal to itself, so a column expected to be empty needs its own check.
    if (std::isnan(expected[c])) {
      EXPECT_TRUE(std::isnan(actual[c])) << "column " << c << ": " << actual[c];
    } else {
      EXPECT_DOUBLE_EQ(actual[c], expected[c]) << "column " << c;
    }
  }
}

const double resamplerNaN = std::numeric_limits<double>::quiet_NaN();

// Step and spacing are both 10 and the origin 100 falls on a sample, so the values are copied. The
// sample at 90 lies before the first column and 140 after the last one at 130; the row runs across
// the border of the two chunks.
TEST(DataResampler, SamplesOnTheGridAreCopied) {
  auto node = bufferNode<CoreDouble>(
      {resamplerDoubles({{90, 9}, {100, 1}, {110, 2}}), resamplerDoubles({{120, 3}, {130, 4}, {140, 5}})},
      10);
  LogCapture log;
  ResamplerSetup s;
  s.origin = 100;
  const ResampledRow r = resampleOnce(node, s);
  EXPECT_TRUE(r.row.onGrid);
  EXPECT_EQ(r.row.sampleCount, 4u);
  EXPECT_EQ(r.row.timestamps, (std::vector<tickType>{100, 110, 120, 130}));
  expectRowValues(r.row.values[0], {1, 2, 3, 4});
  EXPECT_TRUE(log.messages().empty());
}

// Two samples for four columns leave the last two empty. A finished row reports this in the log,
// but a preview is expected to be incomplete and stays silent.
TEST(DataResampler, ShortExactCopyWarnsUnlessPreview) {
  auto node = bufferNode<CoreDouble>({resamplerDoubles({{100, 1}, {110, 2}})}, 10);
  for (bool preview : {false, true}) {
    LogCapture log;
    ResamplerSetup s;
    s.origin = 100;
    s.preview = preview;
    const ResampledRow r = resampleOnce(node, s);
    EXPECT_TRUE(r.row.onGrid);
    EXPECT_EQ(r.row.preview, preview);
    EXPECT_EQ(r.row.sampleCount, 2u);
    expectRowValues(r.row.values[0], {1, 2, resamplerNaN, resamplerNaN});
    EXPECT_EQ(log.count(std::string(missedSamplesText) + "2, cols: 4"), preview ? 0u : 1u);
  }
}

TEST(DataResampler, RateChangeResamplesSamplesOnTheGrid) {
  auto node = bufferNode<CoreDouble>(
      {resamplerDoubles({{100, 1}, {110, 2}}), resamplerDoubles({{120, 3}, {130, 4}, {140, 5}})}, 10);
  // A rate change in a chunk rules out the copy although every sample lies on a column.
  // Interpolating at the samples gives the same values, so the onGrid flag is what shows the other
  // path was taken.
  node->chunks().front()->rate_change = true;
  ResamplerSetup s;
  s.origin = 100;
  const ResampledRow r = resampleOnce(node, s);
  EXPECT_FALSE(r.row.onGrid);
  EXPECT_EQ(r.row.sampleCount, 4u);
  EXPECT_EQ(r.row.timestamps, (std::vector<tickType>{100, 110, 120, 130}));
  expectRowValues(r.row.values[0], {1, 2, 3, 4});
}

TEST(DataResampler, SurplusSamplesInExactCopyAreDroppedWithAnError) {
  // Spacing 5 in the older chunk while the newest says 10: every sample takes
  // a column until none is left.
  auto node = bufferNode<CoreDouble>(
      {resamplerDoubles({{100, 0}, {105, 1}, {110, 2}, {115, 3}, {120, 4}}), resamplerDoubles({{140, 9}})},
      10);
  LogCapture log(logging::debug);
  ResamplerSetup s;
  s.origin = 100;
  s.cols = 3;
  const ResampledRow r = resampleOnce(node, s);
  EXPECT_TRUE(r.row.onGrid);
  // Samples 115 and 120 are counted although the three columns were already taken by 100, 105 and
  // 110. The out of bound error appears once for both of them.
  EXPECT_EQ(r.row.sampleCount, 5u);
  EXPECT_EQ(r.row.timestamps, (std::vector<tickType>{100, 105, 110}));
  expectRowValues(r.row.values[0], {0, 1, 2});
  EXPECT_EQ(log.count(outOfBoundText), 1u);
  EXPECT_EQ(log.count(std::string(missedSamplesText) + "5, cols: 3"), 1u);
}

// With no chunk there is no spacing to compare, so the row is marked as not on the grid and keeps
// zero times and NaN values.
TEST(DataResampler, NodeWithoutChunksLeavesTheRowEmpty) {
  const ResampledRow r = resampleOnce(std::make_shared<qvData<CoreDouble>>(true), ResamplerSetup());
  EXPECT_FALSE(r.row.onGrid);
  EXPECT_EQ(r.row.sampleCount, 0u);
  EXPECT_EQ(r.row.timestamps, std::vector<tickType>(4, 0));
  expectRowValues(r.row.values[0], {resamplerNaN, resamplerNaN, resamplerNaN, resamplerNaN});
}

TEST(DataResampler, ZeroStepLeavesTheRowEmpty) {
  // Spacing not known (0) equals the step: the alignment test must not divide.
  auto node = bufferNode<CoreDouble>({resamplerDoubles({{100, 1}, {110, 2}})}, 0);
  ResamplerSetup s;
  s.step = 0;
  s.origin = 100;
  const ResampledRow r = resampleOnce(node, s);
  EXPECT_FALSE(r.row.onGrid);
  EXPECT_EQ(r.row.sampleCount, 0u);
  expectRowValues(r.row.values[0], {resamplerNaN, resamplerNaN, resamplerNaN, resamplerNaN});
}

TEST(DataResampler, LinearAndNearestBetweenNeighbours) {
  // Columns at 0, 5, ..., 35 over samples 10 apart; nothing before the first
  // sample or after the last is extrapolated.
  auto node = bufferNode<CoreDouble>(
      {resamplerDoubles({{5, 0}, {15, 10}}), resamplerDoubles({{25, 30}, {34, 40}})}, 0);
  // Modes 2 and 4 interpolate, modes 1 and 3 take the nearest sample. Column 30 lies 5 after
  // sample 25 and 4 before sample 34: the first gives 30 + 10 * 5 / 9, the second takes 40.
  struct Case {
    int32_t mode;
    std::vector<double> values;
  };
  // Columns 10 and 20 lie halfway: the nearest sample is the earlier one.
  for (const Case& c : {Case{2, {resamplerNaN, 0, 5, 10, 20, 30, 30 + 10 * 5.0 / 9, resamplerNaN}},
                        Case{4, {resamplerNaN, 0, 5, 10, 20, 30, 30 + 10 * 5.0 / 9, resamplerNaN}},
                        Case{1, {resamplerNaN, 0, 0, 10, 10, 30, 40, resamplerNaN}},
                        Case{3, {resamplerNaN, 0, 0, 10, 10, 30, 40, resamplerNaN}}}) {
    ResamplerSetup s;
    s.step = 5;
    s.cols = 8;
    s.mode = c.mode;
    const ResampledRow r = resampleOnce(node, s);
    EXPECT_FALSE(r.row.onGrid);
    EXPECT_EQ(r.row.sampleCount, 6u);
    // The first and last columns have no sample on one side, so they keep time 0 and are left out
    // of the sample count of 6. For the first column this equals its real time.
    EXPECT_EQ(r.row.timestamps, (std::vector<tickType>{0, 5, 10, 15, 20, 25, 30, 0}));
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    expectRowValues(r.row.values[0], c.values);
  }
}

TEST(DataResampler, AveragesFromTheThirdSampleWithinHalfAStep) {
  // Column 100, half step 5: 96 and 97 are the first two after the cursor at
  // 90, 98 and 99 are averaged, then 103 below 105 joins them.
  auto node = bufferNode<CoreDouble>(
      {resamplerDoubles({{90, 0}, {96, 1}, {97, 2}, {98, 3}, {99, 4}, {103, 5}, {106, 6}})}, 0);
  ResamplerSetup s;
  s.origin = 100;
  s.cols = 1;
  const ResampledRow r = resampleOnce(node, s);
  EXPECT_EQ(r.row.sampleCount, 1u);
  // The column carries the time of the first averaged sample, not its own time 100. The value is
  // (3 + 4 + 5) / 3 = 4, and the three samples count as one.
  EXPECT_EQ(r.row.timestamps, std::vector<tickType>{98});
  expectRowValues(r.row.values[0], {4});
}

TEST(DataResampler, GapOfTwiceTheSmallestSpacingIsLoss) {
  auto node = bufferNode<CoreDouble>({resamplerDoubles({{0, 0}, {10, 1}, {20, 2}, {30, 3}}),
                                      resamplerDoubles({{70, 7}, {80, 8}, {90, 9}, {100, 10}})},
                                     0);
  LogCapture log(logging::debug);
  ResamplerSetup s;
  s.cols = 10;
  const ResampledRow r = resampleOnce(node, s);
  // Column 30 lies on a sample, but its neighbours are 30 and 70.
  expectRowValues(r.row.values[0],
                  {0, 1, 2, resamplerNaN, resamplerNaN, resamplerNaN, resamplerNaN, 7, 8, 9});
  EXPECT_EQ(r.row.timestamps, (std::vector<tickType>{0, 10, 20, 0, 0, 0, 0, 70, 80, 90}));
  EXPECT_EQ(r.row.sampleCount, 6u);
  // Columns 30, 40, 50 and 60 are each counted as a loss, but reported together in one line. The
  // smallest spacing is 10, and the gap from 30 to 70 is 40.
  EXPECT_EQ(log.count("DataResampler detected sample loss 4 times."), 1u);
}

// The samples at 0 and 100 are ten times as far apart as the two after them, yet column 50 is
// interpolated to 5. The smaller spacing comes later and does not count against the pair before
// it.
TEST(DataResampler, FirstNeighbourPairIsNeverLoss) {
  auto node = bufferNode<CoreDouble>({resamplerDoubles({{0, 0}, {100, 10}, {110, 11}})}, 0);
  ResamplerSetup s;
  s.cols = 3;
  s.step = 50;
  const ResampledRow r = resampleOnce(node, s);
  expectRowValues(r.row.values[0], {0, 5, 10});
}

// The value lists follow the order of the requested indices, not the order of the numbers. The
// indices are therefore asked for in falling order, and a sample on the single column makes the
// expected values exact.
TEST(DataResampler, ValuesOfEachSignalIndex) {
  ResamplerSetup s;
  s.origin = 100;
  s.cols = 1;
  s.step = 10;
  {
    auto node = bufferNode<CoreComplex>({{CoreComplex{100, 3, 4}}}, 10);
    // For complex samples 0 and 1 are the real and imaginary part, 2 the magnitude and 3 the
    // angle. With 3 and 4 the magnitude is 5.
    s.indices = {3, 2, 1, 0};
    const ResampledRow r = resampleOnce(node, s);
    expectRowValues(r.row.values[0], {std::atan2(4.0, 3.0)});
    expectRowValues(r.row.values[1], {5});
    expectRowValues(r.row.values[2], {4});
    expectRowValues(r.row.values[3], {3});
  }
  {
    auto node = bufferNode<qvAuxInSample>({{qvAuxInSample{100, 1.5, -2.5}}}, 10);
    s.indices = {1, 0};
    const ResampledRow r = resampleOnce(node, s);
    expectRowValues(r.row.values[0], {-2.5});
    expectRowValues(r.row.values[1], {1.5});
  }
  {
    // Integer and DIO values go to every signal index alike.
    auto integers = bufferNode<CoreInteger>({{CoreInteger{100, -7}}}, 10);
    // All 32 bits are set, so the value must be converted as unsigned; as a signed number it would
    // arrive as -1.
    auto dio = bufferNode<qvDioSample>({{qvDioSample{100, 4294967295u}}}, 10);
    s.indices = {0, 5};
    expectRowValues(resampleOnce(integers, s).row.values[1], {-7});
    expectRowValues(resampleOnce(dio, s).row.values[1], {4294967295.0});
  }
  {
    qvDemodSample sample;
    sample.timestamp = 100;
    sample.x = 3;
    sample.y = 4;
    // 786433 is 3 * 262144 + 1. Index 118, the one ".trigawgseq" is described with, must give the
    // 3 and leave out the 1 in the lowest bit.
    sample.trigger = 786433;
    auto node = bufferNode<qvDemodSample>({{sample}}, 10);
    s.indices = {2, 118};
    const ResampledRow r = resampleOnce(node, s);
    expectRowValues(r.row.values[0], {5});
    expectRowValues(r.row.values[1], {3});
  }
}

// The exception has to come out through the node's accept to the caller. Each index is one the
// type does not have: auxiliary inputs end at 1 and complex samples at 3. The message for the wave
// type does not name the index.
TEST(DataResampler, IllegalSignalIndexThrows) {
  ResamplerSetup s;
  s.origin = 100;
  s.cols = 1;
  qvDemodSample demodSample;
  demodSample.timestamp = 100;
  auto demod = bufferNode<qvDemodSample>({{demodSample}}, 10);
  auto aux = bufferNode<qvAuxInSample>({{qvAuxInSample{100, 1, 2}}}, 10);
  auto complex = bufferNode<CoreComplex>({{CoreComplex{100, 1, 2}}}, 10);
  qvPwaWave wave;
  wave.timestamp = 100;
  auto pwa = bufferNode<qvPwaWave>({{wave}}, 10);
  s.indices = {10};
  QV_EXPECT_THROW_MESSAGE(resampleOnce(demod, s), QVAPIException, "Illegal signal index 10.");
  QV_EXPECT_THROW_MESSAGE(resampleOnce(pwa, s), QVAPIException, "Illegal signal index.");
  s.indices = {2};
  QV_EXPECT_THROW_MESSAGE(resampleOnce(aux, s), QVAPIException, "Illegal signal index 2.");
  s.indices = {4};
  QV_EXPECT_THROW_MESSAGE(resampleOnce(complex, s), QVAPIException, "Illegal signal index 4.");
}

// Strings and tree changes have times but no number to put in a row. Their columns at 0, 5 and 10
// still get a time and are counted, while the values stay NaN.
TEST(DataResampler, TypesWithoutValuesPlaceColumnTimes) {
  ResamplerSetup s;
  s.step = 5;
  s.cols = 3;
  auto strings = bufferNode<CoreString>({{CoreString{0, "a"}, CoreString{10, "b"}, CoreString{20, "c"}}}, 0);
  auto changes = bufferNode<qvTreeChanged>(
      {{qvTreeChanged{0, 1, "a"}, qvTreeChanged{10, 2, "b"}, qvTreeChanged{20, 3, "c"}}}, 0);
  for (const std::shared_ptr<qvNode>& node : std::vector<std::shared_ptr<qvNode>>{strings, changes}) {
    const ResampledRow r = resampleOnce(node, s);
    EXPECT_EQ(r.row.timestamps, (std::vector<tickType>{0, 5, 10}));
    EXPECT_EQ(r.row.sampleCount, 3u);
    expectRowValues(r.row.values[0], {resamplerNaN, resamplerNaN, resamplerNaN});
  }
  // No timestamps at all: nothing happens.
  qvData<std::string> texts(false);
  qvNodeNone none;
  for (qvNode* node : std::vector<qvNode*>{&texts, &none}) {
    const ResampledRow r = resampleOnce(*node, s);
    // The row reads as on the grid here, unlike for a node without chunks, where the resampler
    // sets the flag to false.
    EXPECT_TRUE(r.row.onGrid);
    EXPECT_EQ(r.row.timestamps, std::vector<tickType>(3, 0));
  }
}

// The empty first chunk must be passed over. The 2000 expected is the frequency of b, not the 1000
// of a, the first sample of the next chunk. Doubles carry no frequency and leave it at 0.
TEST(DataResampler, FrequencyOfTheFirstChunkWithSamples) {
  qvDemodSample a;
  a.timestamp = 10;
  a.frequency = 1000;
  qvDemodSample b = a;
  b.timestamp = 20;
  b.frequency = 2000;
  auto demod = bufferNode<qvDemodSample>({{}, {a, b}, {b}}, 0);
  EXPECT_EQ(resampleOnce(demod, ResamplerSetup()).frequency, 2000.0);
  CoreImpedanceSample z;
  z.timestamp = 10;
  z.frequency = 3000;
  auto impedance = bufferNode<CoreImpedanceSample>({{z}}, 0);
  EXPECT_EQ(resampleOnce(impedance, ResamplerSetup()).frequency, 3000.0);
  auto doubles = bufferNode<CoreDouble>({resamplerDoubles({{10, 1}})}, 0);
  EXPECT_EQ(resampleOnce(doubles, ResamplerSetup()).frequency, 0.0);
}

std::vector<CoreDouble> meanSamples() {
  // Column 110 passes 104, 106 and 107 and averages from 108 on.
  return resamplerDoubles({{100, 0}, {104, 1}, {106, 2}, {107, 3}, {108, 4}});
}

// Each case is resampled twice, into a new row and into one filled with old values, and both must
// come out the same. This lets the module take a row again without clearing it first, so every
// path that leaves a column empty has to write NaN and 0 itself.
TEST(DataResampler, ColumnsWithoutDataGetNaNAndZeroWhateverTheRowHeld) {
  struct Case {
    std::string name;
    std::shared_ptr<qvNode> node;
    ResamplerSetup setup;
    std::vector<tickType> timestamps;
    std::vector<std::vector<double>> values;
    uint64_t sampleCount;
    bool onGrid;
  };
  const double n = resamplerNaN;
  // A sample at 130 after one at 108 is a loss, as the smallest spacing before it is 1. Without it
  // the data simply ends. Both break off the mean begun at 108, so the column keeps that time and
  // counts for nothing: NaN, and a sample count of 1 from column 100.
  auto withRightNeighbour = meanSamples();
  withRightNeighbour.push_back(CoreDouble{130, 5});
  // Seven columns from 100 to 160 meet samples at 120, 130 and 140. Column 140 stays empty
  // although a sample lies on it, because resampling needs a later neighbour.
  ResamplerSetup twoSignals;
  twoSignals.indices = {1, 0};
  twoSignals.origin = 100;
  twoSignals.cols = 7;
  ResamplerSetup gapped;
  gapped.cols = 10;
  // Spacing and step agree here, so the samples are copied. Column 120, between samples 110 and
  // 130, is left empty and not interpolated, just like 90 and 140 at the ends.
  ResamplerSetup offGrid;
  offGrid.origin = 90;
  offGrid.cols = 6;
  ResamplerSetup mean;
  mean.origin = 100;
  mean.cols = 3;
  // A step of 0 gives no columns to place, and the row must still be cleared.
  ResamplerSetup noStep;
  noStep.step = 0;
  ResamplerSetup strings;
  // Samples at 120 and 130 fall on the third and fourth of five columns, but the fourth has no
  // later sample, which leaves one column time.
  strings.origin = 100;
  strings.cols = 5;
  const std::vector<Case> cases = {
      {"holes at the start and the end",
       bufferNode<qvAuxInSample>({{qvAuxInSample{120, 2, -2}, qvAuxInSample{130, 3, -3}, qvAuxInSample{140, 4, -4}}},
                                 0),
       twoSignals,
       {0, 0, 120, 130, 0, 0, 0},
       {{n, n, -2, -3, n, n, n}, {n, n, 2, 3, n, n, n}},
       2,
       false},
      {"a gap in the middle",
       bufferNode<CoreDouble>({resamplerDoubles({{0, 0}, {10, 1}, {20, 2}, {30, 3}}),
                               resamplerDoubles({{70, 7}, {80, 8}, {90, 9}, {100, 10}})},
                              0),
       gapped,
       {0, 10, 20, 0, 0, 0, 0, 70, 80, 90},
       {{0, 1, 2, n, n, n, n, 7, 8, 9}},
       6,
       false},
      {"holes of the exact copy",
       bufferNode<CoreDouble>({resamplerDoubles({{100, 1}, {110, 2}, {130, 4}})}, 10),
       offGrid,
       {0, 100, 110, 0, 130, 0},
       {{n, 1, 2, n, 4, n}},
       3,
       true},
      {"a mean cut short by a loss keeps its first sample's time",
       bufferNode<CoreDouble>({withRightNeighbour}, 0),
       mean,
       {100, 108, 0},
       {{0, n, n}},
       1,
       false},
      {"a mean cut short by the data's end keeps its first sample's time",
       bufferNode<CoreDouble>({meanSamples()}, 0),
       mean,
       {100, 108, 0},
       {{0, n, n}},
       1,
       false},
      {"no chunks", std::make_shared<qvData<CoreDouble>>(true), ResamplerSetup(), {0, 0, 0, 0}, {{n, n, n, n}}, 0,
       false},
      {"chunks without samples", bufferNode<CoreDouble>({{}, {}}, 0), ResamplerSetup(), {0, 0, 0, 0},
       {{n, n, n, n}}, 0, false},
      {"no step", bufferNode<CoreDouble>({resamplerDoubles({{0, 1}, {10, 2}})}, 0), noStep, {0, 0, 0, 0},
       {{n, n, n, n}}, 0, false},
      {"column times of a type without values",
       bufferNode<CoreString>({{CoreString{120, "a"}, CoreString{130, "b"}}}, 0),
       strings,
       {0, 0, 120, 0, 0},
       {{n, n, n, n, n}},
       1,
       false},
      {"no timestamps", std::make_shared<qvData<std::string>>(false), ResamplerSetup(), {0, 0, 0, 0},
       {{n, n, n, n}}, 0, true},
      {"no node", std::make_shared<qvNodeNone>(), ResamplerSetup(), {0, 0, 0, 0}, {{n, n, n, n}}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResampledRow fresh = resampleOnce(*c.node, c.setup);
    EXPECT_EQ(fresh.row.timestamps, c.timestamps);
    // The loop below goes through both lists by position, so their number must agree first.
    ASSERT_EQ(fresh.row.values.size(), c.values.size());
    for (size_t j = 0; j < c.values.size(); ++j) {
      expectRowValues(fresh.row.values[j], c.values[j]);
    }
    EXPECT_EQ(fresh.row.sampleCount, c.sampleCount);
    EXPECT_EQ(fresh.row.onGrid, c.onGrid);
    // The very bits of a new row, NaN included.
    const ResampledRow used = resampleIntoUsedRow(*c.node, c.setup);
    EXPECT_EQ(used.row.timestamps, fresh.row.timestamps);
    for (size_t j = 0; j < c.values.size(); ++j) {
      // The bytes are compared because NaN is unequal to itself and a NaN with other bits would
      // pass a test for NaN.
      EXPECT_EQ(std::memcmp(used.row.values[j].data(), fresh.row.values[j].data(), c.setup.cols * sizeof(double)),
                0)
          << "signal " << j;
    }
    EXPECT_EQ(used.row.sampleCount, fresh.row.sampleCount);
    EXPECT_EQ(used.row.onGrid, fresh.row.onGrid);
  }
}

// The row holds one signal and three columns. Two signals, or four columns, would write past its
// lists, so the constructor refuses both before a sample is read.
TEST(DataResampler, RowOfAnotherShapeIsRefused) {
  NodeTrigMetaData row(1, 3);
  double frequency = 0;
  const std::vector<uint64_t> two{0, 1};
  EXPECT_THROW(DataResampler(row, two, 0, 10, 3, 2, frequency, false), QVInternalException);
  const std::vector<uint64_t> one{0};
  EXPECT_THROW(DataResampler(row, one, 0, 10, 4, 2, frequency, false), QVInternalException);
}

TEST(ResampleGrid, StartAndStepFromDelayAndDuration) {
  const tickType trigger = 100000000;
  const double timebase = 1.0 / 210e6; // 4101.5625 ticks per column of 0.01 s / 512
  struct Case {
    double delay, duration, timebase;
    uint64_t cols;
    int32_t mode;
    uint64_t step;
    int64_t offset;
  };
  // A delay of 0.001 s is 51.2 columns. Modes 1 and 2 keep the fraction, 51.2 * 4101 = 209971
  // ticks cut off. Mode 4 rounds to whole columns, 51 * 4101, and 0.00099 s, which is 50.688
  // columns, rounds up to the same 51. No duration, no time base, less than one tick per column, a
  // NaN delay or one too large for ticks all give step 0.
  for (const Case& c :
       {Case{-0.001, 0.01, timebase, 512, 4, 4101, -51 * 4101},
        Case{-0.001, 0.01, timebase, 512, 2, 4101, -209971},
        Case{-0.001, 0.01, timebase, 512, 1, 4101, -209971},
        Case{0.001, 0.01, timebase, 512, 2, 4101, 209971},
        Case{0.00099, 0.01, timebase, 512, 4, 4101, 51 * 4101}, Case{-0.001, 0.0, timebase, 512, 2, 0, 0},
        Case{-0.001, 0.01, 0.0, 512, 2, 0, 0}, Case{-0.001, 1e-9, timebase, 512, 2, 0, 0},
        Case{resamplerNaN, 0.01, timebase, 512, 2, 0, 0}, Case{-1e300, 0.01, timebase, 512, 4, 0, 0},
        Case{1e300, 0.01, timebase, 512, 2, 0, 0}}) {
    const ResampleGrid grid = resampleGrid(trigger, c.delay, c.duration, c.timebase, c.cols, c.mode);
    SCOPED_TRACE("delay " + std::to_string(c.delay) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(grid.gridStep, c.step);
    // Without a step the origin has no meaning and is not checked.
    if (c.step != 0) {
      // The cast to a signed number turns an origin before the trigger into a negative offset.
      EXPECT_EQ(static_cast<int64_t>(grid.gridOrigin - trigger), c.offset);
    }
  }
}

} // namespace
} // namespace vextro
