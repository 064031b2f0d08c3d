// Spectrum and advisor result waves, and the node form of an advisor wave.

#include "CoreNode/CoreAdvisorWave.hpp"
#include "CoreNode/CoreSpectrumWave.hpp"
#include "CoreNode/qvData.hpp"

#include "LogCapture.hpp"
#include "MappedRegions.hpp"
#include "NodeTestSupport.hpp"
#include "QVException.hpp"
#include "TestCommon.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace vextro {
namespace {

using testing::keys;
using testing::LogCapture;

// Zero columns are compared with this constant byte by byte, because -0.0 == 0.0 holds and a plain
// comparison would accept a negative zero.
constexpr double positiveZero = 0.0;

// NaN is unequal to itself, so a NaN column can't be checked with EXPECT_EQ. An empty column also
// passes here, which is why the tests check the size separately.
template <class Column> bool allNaN(const Column& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

TEST(CoreSpectrumWaveTest, ZoomFftSpectrumHasFiveNaNColumns) {
  const CoreSpectrumWave wave(SPECTRUM_RESULT_ZOOMFFT, 8);
  EXPECT_EQ(keys(wave.doubleColumns), (std::vector<std::string>{"filter", "grid", "r", "x", "y"}));
  // The column size comes from the constructor's second argument, so 8 samples give five columns
  // of 8 NaNs, and samplecount below must agree.
  for (const auto& column : wave.doubleColumns) {
    EXPECT_EQ(column.second.size(), 8u) << column.first;
    EXPECT_TRUE(allNaN(column.second)) << column.first;
  }
  EXPECT_TRUE(wave.unsignedColumns.empty());
  EXPECT_EQ(wave.samplecount, 8u);
  EXPECT_EQ(wave.sampleformat, 1);
  EXPECT_EQ(wave.timestamp, 0u);
  EXPECT_EQ(wave.flags + wave.spectrummode + wave.window, 0);
  for (double field : {wave.bandwidth, wave.rate, wave.center, wave.resolution, wave.aliasingreject,
                       wave.nenbw, wave.overlap}) {
    EXPECT_EQ(field, 0.0);
  }
}

TEST(CoreSpectrumWaveTest, OtherTypesAreRefused) {
  // The accepted type is stored as sampleformat 1, so 0 and 2 are its direct neighbours. The cast
  // is needed to pass plain numbers as the enum type.
  for (int type : {0, 2}) {
    QV_EXPECT_THROW_MESSAGE(CoreSpectrumWave(static_cast<SpectrumResultType_enum>(type), 8), QVAPIException,
                            "Unknown type for spectrum wave.");
  }
}

TEST(CoreSpectrumWaveTest, MissingColumnGivesNaNSpare) {
  CoreSpectrumWave wave(SPECTRUM_RESULT_ZOOMFFT, 4);
  LogCapture cap(logging::trace);
  EXPECT_EQ(&wave.getVector("r"), &wave.doubleColumns.at("r"));
  // The cast makes this lookup run on a const object, while the hit on "r" above runs on a mutable
  // one. A miss doesn't throw: it logs and hands back a spare as long as samplecount.
  const std::vector<double>& spare = static_cast<const CoreSpectrumWave&>(wave).getVector("nosuch");
  EXPECT_EQ(spare.size(), 4u);
  EXPECT_TRUE(allNaN(spare));
  EXPECT_EQ(cap.count("Signal 'nosuch' not found."), 1u);
}

TEST(CoreAdvisorWaveTest, BuiltFromThreeVectors) {
  const AdvisorColumn grid = {1, 10, 100};
  const AdvisorColumn x = {0.5, 0.25, 0.125};
  const AdvisorColumn y = {-1, -2, -3};
  const CoreAdvisorWave wave(ADVISOR_RESULT_TIME, 7, grid, x, y);
  // The sample count is taken from the vectors, here 3, and the timestamp stays 0 because this
  // constructor takes none.
  EXPECT_EQ(wave.samplecount, 3u);
  EXPECT_EQ(wave.flags, 7);
  EXPECT_EQ(wave.sampleformat, ADVISOR_RESULT_TIME);
  EXPECT_EQ(wave.timestamp, 0u);
  EXPECT_EQ(keys(wave.columns), (std::vector<std::string>{"grid", "x", "y"}));
  EXPECT_EQ(wave.columns.at("grid"), grid);
  EXPECT_EQ(wave.columns.at("x"), x);
  EXPECT_EQ(wave.columns.at("y"), y);

  // Three empty vectors have equal lengths and are accepted. The named columns still exist, so a
  // later lookup of "x" succeeds on an empty wave.
  const CoreAdvisorWave empty(ADVISOR_RESULT_FREQUENCY, 0, {}, {}, {});
  EXPECT_EQ(empty.samplecount, 0u);
  EXPECT_EQ(keys(empty.columns), (std::vector<std::string>{"grid", "x", "y"}));
}

TEST(CoreAdvisorWaveTest, VectorsOfDifferentLengthsAreRefused) {
  const AdvisorColumn three = {1, 2, 3};
  const AdvisorColumn two = {1, 2};
  // The three calls move the odd length around: 3,2,2 then 3,3,2 then 2,3,3. Comparing only x with
  // y would miss the first and third, and comparing only grid with x would miss the second.
  QV_EXPECT_THROW_MESSAGE(CoreAdvisorWave(ADVISOR_RESULT_FREQUENCY, 0, three, two, two), QVAPIException,
                          "Illegal size of vectors in CoreAdvisorWave.");
  QV_EXPECT_THROW_MESSAGE(CoreAdvisorWave(ADVISOR_RESULT_FREQUENCY, 0, three, three, two), QVAPIException,
                          "Illegal size of vectors in CoreAdvisorWave.");
  QV_EXPECT_THROW_MESSAGE(CoreAdvisorWave(ADVISOR_RESULT_FREQUENCY, 0, two, three, three), QVAPIException,
                          "Illegal size of vectors in CoreAdvisorWave.");
}

TEST(CoreAdvisorWaveTest, DefaultAndCountConstructionHoldTheThreeColumns) {
  const CoreAdvisorWave empty;
  EXPECT_EQ(keys(empty.columns), (std::vector<std::string>{"grid", "x", "y"}));
  for (const auto& column : empty.columns) {
    EXPECT_TRUE(column.second.empty());
  }
  EXPECT_EQ(empty.samplecount + empty.timestamp + empty.flags + empty.sampleformat, 0u);

  // Here the count comes second and the flags third, whereas the constructor from vectors takes
  // the flags second.
  const CoreAdvisorWave counted(ADVISOR_RESULT_TIME, 4, 2);
  for (const auto& column : counted.columns) {
    EXPECT_EQ(column.second.size(), 4u);
    EXPECT_TRUE(allNaN(column.second));
  }
  EXPECT_EQ(counted.flags, 2);
}

TEST(CoreAdvisorWaveTest, MissingColumnGivesTheSameNaNSpare) {
  CoreAdvisorWave wave(ADVISOR_RESULT_FREQUENCY, 5, 0);
  LogCapture cap(logging::trace);
  AdvisorColumn& spare = wave.getVector("nosuch");
  EXPECT_EQ(spare.size(), 5u);
  EXPECT_TRUE(allNaN(spare));
  EXPECT_EQ(cap.count("Signal 'nosuch' not found."), 1u);
  // A second missing name returns the same object, so a write through one spare reference is
  // visible through the other.
  EXPECT_EQ(&wave.getVector("other"), &spare);
  EXPECT_EQ(&wave.getVector("x"), &wave.columns.at("x"));
}

TEST(CoreAdvisorWaveTest, AssignmentReplacesEveryField) {
  CoreAdvisorWave wave(ADVISOR_RESULT_FREQUENCY, 3, 1);
  // The target differs from the source in each checked field before the assignment: timestamp 5
  // against 0, 3 samples against 1, flags 1 against 9, and another type. A field left out of the
  // assignment therefore keeps a wrong value.
  wave.timestamp = 5;
  const CoreAdvisorWave other(ADVISOR_RESULT_TIME, 9, {1}, {2}, {3});
  wave = other;
  EXPECT_EQ(wave.timestamp, 0u);
  EXPECT_EQ(wave.samplecount, 1u);
  EXPECT_EQ(wave.flags, 9);
  EXPECT_EQ(wave.sampleformat, ADVISOR_RESULT_TIME);
  EXPECT_EQ(wave.columns, other.columns);

  const auto before = wave.columns;
  // Self-assignment goes through a reference, so it happens without the literal form that some
  // compilers warn about. An operator that cleared its columns before copying would lose them
  // here.
  const CoreAdvisorWave& self = wave;
  wave = self;
  EXPECT_EQ(wave.columns, before);
}

TEST(CoreAdvisorWaveTest, NodeHoldsOneFlaggedChunkWithACopy) {
  const CoreAdvisorWave parameter;
  const auto node = advisorWaveNode(parameter);
  // The typed pointer is tested before use, since a node of another type would leave nothing to
  // dereference.
  auto typed = qvData<CoreAdvisorWave>::sameType(node);
  ASSERT_TRUE(typed);
  EXPECT_TRUE(typed->timestamped());
  EXPECT_EQ(typed->timeBase(), qvNode::defaultTimeBase);
  EXPECT_TRUE(typed->origin().empty());
  ASSERT_EQ(typed->chunkCount(), 1u);
  const auto& chunk = typed->lastDataChunk();
  // This must be a fatal check, because samples[0] is indexed without a bounds check below.
  ASSERT_EQ(chunk->samples.size(), 1u);
  EXPECT_EQ(keys(chunk->samples[0].columns), (std::vector<std::string>{"grid", "x", "y"}));
  EXPECT_TRUE(chunk->samples[0].columns.at("x").empty());

  ChunkHeader expected;
  expected.flags = 0x10;
  const ChunkHeader& header = *chunk->header;
  EXPECT_EQ(header.flags, expected.flags);
  EXPECT_EQ(header.createdtimestamp, 0u);
  EXPECT_EQ(header.changedtimestamp, 0u);
  EXPECT_EQ(header.status, 0u);
  EXPECT_TRUE(header.name.empty());

  // Two nodes share nothing with each other or with the parameter.
  const auto second = qvData<CoreAdvisorWave>::sameType(advisorWaveNode(parameter));
  chunk->samples[0].columns.at("x").push_back(1.0);
  // The second node already exists when the first one is altered, so a column map or header shared
  // by both would show the push_back or the cleared flags.
  chunk->header->flags = 0;
  EXPECT_TRUE(second->lastDataChunk()->samples[0].columns.at("x").empty());
  EXPECT_EQ(second->lastDataChunk()->header->flags, 0x10u);
  EXPECT_TRUE(parameter.columns.at("x").empty());
}

// Short columns and columns long enough to ask for huge pages.
TEST(CoreAdvisorWaveTest, ZeroAndCopiedColumns) {
  // The longest case is 1048576 doubles of 8 bytes, or 8 MiB. Length 0 covers the column that has
  // no buffer to fill or copy.
  for (const size_t length : {size_t{0}, size_t{3}, size_t{1} << 20}) {
    const AdvisorColumn zeros = zeroColumn(length);
    ASSERT_EQ(zeros.size(), length);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(),
                            [](double v) { return std::memcmp(&v, &positiveZero, sizeof v) == 0; }));
    AdvisorColumn values(length);
    // Distinct values (-2.5, -1.5, -0.5 for length 3) make a block copied to the wrong place show
    // up.
    std::iota(values.begin(), values.end(), -2.5);
    const AdvisorColumn copy = copiedColumn(values);
    EXPECT_EQ(copy, values);
    // Two empty vectors may both report the same data pointer, so separate buffers can be demanded
    // only when there are elements.
    EXPECT_TRUE(length == 0 || copy.data() != values.data());
  }
}

TEST(CoreAdvisorWaveTest, AFreedLongColumnLeavesNoHugePageAdviceOnTheHeap) {
  // Buffers below 32 MiB from the heap, which keeps freed room up to
  // 64 MiB: glibc's thresholds once an earlier large buffer was freed.
  // A sanitizer's allocator takes no such settings and has no such heap.
  if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1) {
    GTEST_SKIP() << "the heap is not glibc's";
  }
  // The trim threshold has to exceed the column's size, or freeing the column could give the top
  // of the heap back to the system and leave no room to reuse.
  ASSERT_EQ(mallopt(M_TRIM_THRESHOLD, 64 << 20), 1);
  // 2097152 doubles take 16 MiB, which is below both the 32 MiB mmap threshold and the 64 MiB trim
  // threshold.
  const size_t length = size_t{2} << 20;
  { const AdvisorColumn column = zeroColumn(length); }
  // Heap memory that takes the freed column's room.
  const std::vector<char> later(length * sizeof(double) - 4096, 'x');
  // Huge page advice belongs to an address range and outlives the allocation that asked for it.
  // The later buffer is 4096 bytes smaller than the column so that it fits into the freed room,
  // and the regions under it must no longer carry the advice.
  for (const testing::MappedRegion& region : testing::regionsOverlapping(later.data(), later.size())) {
    EXPECT_FALSE(region.hugePageAdvised())
        << std::hex << region.begin << "-" << region.end << ": " << region.flags;
  }
}

TEST(CoreAdvisorWaveTest, NodeCopiesEveryFieldOfALongWave) {
  AdvisorColumn grid(size_t{1} << 20);
  std::iota(grid.begin(), grid.end(), 0.0);
  AdvisorColumn x(grid.size(), qvNaN);
  // Only the last element is a number, so the test can check both ends of x without comparing
  // whole NaN columns, which would never be equal.
  x.back() = -1.0;
  CoreAdvisorWave wave(ADVISOR_RESULT_TIME, 7, grid, x, AdvisorColumn(grid.size(), 0.5));
  wave.timestamp = 11;
  wave.spareDouble = {4.0};
  wave.spareUnsigned = {5};
  // A fourth column of length 2, unlike the sample count, shows that the copy follows the column
  // map and not three fixed names or one common length.
  wave.columns.emplace("phase", AdvisorColumn{1.0, 2.0});

  const auto node = qvData<CoreAdvisorWave>::sameType(advisorWaveNode(wave));
  ASSERT_TRUE(node);
  // The reference points into the node's chunk, so node must stay alive while copy is used. Using
  // at(0) raises on an empty chunk instead of reading past it.
  const CoreAdvisorWave& copy = node->lastDataChunk()->samples.at(0);
  EXPECT_EQ(copy.timestamp, 11u);
  EXPECT_EQ(copy.samplecount, grid.size());
  EXPECT_EQ(copy.flags, 7);
  EXPECT_EQ(copy.sampleformat, ADVISOR_RESULT_TIME);
  EXPECT_EQ(copy.spareDouble, wave.spareDouble);
  EXPECT_EQ(copy.spareUnsigned, wave.spareUnsigned);
  EXPECT_EQ(keys(copy.columns), (std::vector<std::string>{"grid", "phase", "x", "y"}));
  EXPECT_EQ(copy.columns.at("grid"), grid);
  EXPECT_EQ(copy.columns.at("phase"), (AdvisorColumn{1.0, 2.0}));
  EXPECT_TRUE(std::isnan(copy.columns.at("x").front()));
  EXPECT_EQ(copy.columns.at("x").back(), -1.0);
  EXPECT_EQ(copy.columns.at("y"), wave.columns.at("y"));
  // Equal contents aren't enough: the buffers must differ, or a change to the wave would reach the
  // node.
  EXPECT_NE(copy.columns.at("grid").data(), wave.columns.at("grid").data());
}

} // namespace
} // namespace vextro
