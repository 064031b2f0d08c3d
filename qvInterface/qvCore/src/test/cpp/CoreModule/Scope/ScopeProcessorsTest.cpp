// The processors behind the assembler: pass-through history, averaging
// over shots, trigger alignment, segment sequencing and spectra.

#include "ResidentBytes.hpp"
#include "ScopeTestBlocks.hpp"

#include "CoreModule/Scope/ScopeSegmentAssembler.hpp"
#include "FFT/FFTWindowCache.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>

namespace vextro {
namespace testing {
namespace {

// Runs one scope processor behind a segment assembler and shows the record it produced last. A
// test sets the mode and weight in the constructor and further settings in bench.values, then
// feeds blocks; each goes through the assembler to the processor, which writes into bench.node.
// The assembler is made at the first feed and kept, so averages, sequence checks and record counts
// carry over from block to block. Tests look at the node's chunks for the history and at the
// assembler's processor for progress and counts.
struct ProcessorRun {
  explicit ProcessorRun(int32_t mode, int64_t weight = 10) {
    bench.values.mode = mode;
    bench.values.averagerWeight = weight;
  }
  void feed(const qvScopeWave& block) {
    // Made at the first block and not in the constructor, so settings a test changes after
    // construction are in place when the processor is made.
    if (!assembler) {
      assembler = std::make_unique<ScopeSegmentAssembler>(bench.processor());
    }
    assembler->addBlock(block);
  }
  std::vector<float> record(size_t from = 0, size_t n = SIZE_MAX) const {
    const auto& v = bench.lastRecord().waveFloat;
    // Returns up to n values starting at from, which must not lie beyond the end. n is cut to the
    // size before the addition because from + SIZE_MAX would wrap: with 6 values and from 4, the
    // end is min(6, 4 + 6) = 6.
    return std::vector<float>(v.begin() + from, v.begin() + std::min(v.size(), from + std::min(n, v.size())));
  }

  ScopeProcessorBench bench;
  // Declared after the bench whose processor it uses, so it is destroyed before it.
  std::unique_ptr<ScopeSegmentAssembler> assembler;
};

std::vector<int16_t> int16Ramp(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<int16_t>(i);
  }
  return v;
}

TEST(ScopePassThrough, KeepsTheLastRecordsOfTheHistory) {
  // Pairs of configured length and records expected after three shots. A length of 0 still keeps
  // the newest record.
  for (const auto& [history, kept] : {std::pair<uint64_t, size_t>{2, 2}, {1, 1}, {0, 1}}) {
    ProcessorRun run(0);
    run.bench.values.historyLength = history;
    for (int16_t shot = 0; shot < 3; ++shot) {
      qvScopeWave block = scopeBlock(0, true, 4, {shot, shot, shot, shot});
      block.sequencenumber = static_cast<uint32_t>(shot);
      run.feed(block);
    }
    ASSERT_EQ(run.bench.node->chunkCount(), kept) << history;
    for (const auto& chunk : run.bench.node->chunks()) {
      EXPECT_EQ(chunk->header->flags & 1, 1u);
    }
    EXPECT_EQ(run.bench.lastRecord().wave16[0], 2);
    EXPECT_EQ(run.bench.lastRecord().sequencenumber, 2u);
    // The count is of records finished, not of records held: three even where the history kept
    // one.
    EXPECT_EQ(run.assembler->processor().recordCount(), 3);
    EXPECT_EQ(run.assembler->processor().progress(), 1.0);
  }
}

TEST(ScopePassThrough, MultiBlockSegmentsGetTheExternalScaling) {
  ProcessorRun run(0);
  run.bench.values.externalScaling = 2.0;
  run.feed(scopeBlock(0, true, 4, int16Ramp(4)));
  EXPECT_TRUE(std::isnan(run.bench.lastRecord().channelscaling[0]));
  // First half of a segment of 4 samples. Progress still reads 1.0 from the complete segment
  // before, as this one has not ended.
  run.feed(scopeBlock(0, false, 4, int16Ramp(2)));
  EXPECT_EQ(run.assembler->processor().progress(), 1.0);
  run.feed(scopeBlock(1, true, 4, int16Ramp(2)));
  // The external scaling of 2 is spread over the 16-bit full scale, so a raw value of 32768 would
  // stand for 2.0.
  EXPECT_FLOAT_EQ(run.bench.lastRecord().channelscaling[0], 2.0f / 32768.0f);
}

TEST(ScopeMovingAverage, BlendsEachShotIntoTheAverage) {
  ProcessorRun run(1, 10);
  run.feed(floatSegment({1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(run.record(), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  run.feed(floatSegment({2.0f, 2.0f, std::nanf("")}));
  // Weight 10 gives the new shot the factor 2 / (10 + 1) and leaves 9 / 11 to the old average:
  // 4/11 + 9/11 = 13/11, about 1.18.
  const float expected = 2.0f * (2.0f / 11.0f) + 1.0f * (9.0f / 11.0f);
  const auto r = run.record();
  EXPECT_NEAR(r[0], expected, 1e-5 * expected);
  EXPECT_EQ(r[2], 1.0f); // NaN leaves the average
  const qvScopeWave& w = run.bench.lastRecord();
  EXPECT_EQ(w.channelmath[0], 1u);
  EXPECT_EQ(w.flags & 8, 8u);
  EXPECT_EQ(w.sampleformat, 2u);
  EXPECT_EQ(run.bench.node->chunkCount(), 2u);
  EXPECT_EQ(run.bench.node->chunks().back()->header->gridcols, 3u);
}

TEST(ScopeMovingAverage, WeightZeroOrOneDoesNotAverage) {
  for (const int64_t weight : {0, 1}) {
    ProcessorRun run(1, weight);
    run.feed(floatSegment({1.0f, 1.0f}));
    qvScopeWave second = floatSegment({2.0f, 3.0f});
    // Half a sample later; with alignment the values would be interpolated and the first timestamp
    // would move to 8004 instead of staying at 8000.
    second.triggertimestamp += 4; // no alignment without averaging
    run.feed(second);
    EXPECT_EQ(run.record(), (std::vector<float>{2.0f, 3.0f})) << weight;
    EXPECT_EQ(run.bench.lastRecord().channelmath[0], 0u);
    EXPECT_EQ(run.bench.lastRecord().firstsampletimestamp, 8000u);
  }
}

TEST(ScopeMovingAverage, ScalesSixteenBitSamplesWithExternalScaling) {
  for (const int32_t mode : {1}) {
    ProcessorRun run(mode, 0);
    run.bench.values.externalScaling = 2.0;
    run.feed(scopeBlock(0, true, 2, {16384, -16384}));
    // 16384 / 32768 x 2.0 = 1.0. The scaling is already in the float values, so the record must
    // report a channel scaling of 1 or a reader would apply it twice.
    EXPECT_EQ(run.record(), (std::vector<float>{1.0f, -1.0f}));
    EXPECT_EQ(run.bench.lastRecord().channelscaling[0], 1.0f);
    EXPECT_EQ(run.bench.lastRecord().channeloffset[0], 0.0);
  }
}

TEST(ScopeMovingAverage, AlignsToATriggerBetweenSamples) {
  const std::vector<float> ramp = {0, 1, 4, 9, 16};
  for (const int32_t resampling : {0, 1}) {
    ProcessorRun run(1, 10);
    run.bench.values.resamplingMode = resampling;
    qvScopeWave s = floatSegment({0, 1, 2, 3, 4});
    // Samples lie 8 ticks apart, so 20 ticks after the first is position 2.5. The grid moves by
    // half a sample to put a point on the trigger, and value j becomes j + 0.5.
    s.triggertimestamp = s.firstsampletimestamp + 8 * 2 + 4; // half a sample after sample 2
    run.feed(s);
    // A straight line stays one under both interpolations, extrapolated at
    // the end.
    EXPECT_EQ(run.record(), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f})) << resampling;
    // The timestamps move with the grid, by the same 4 ticks, so that each value keeps its true
    // time.
    EXPECT_EQ(run.bench.lastRecord().firstsampletimestamp, 8004u);
    EXPECT_EQ(run.bench.lastRecord().timestamp, s.timestamp + 4);

    ProcessorRun before(1, 10);
    before.bench.values.resamplingMode = resampling;
    qvScopeWave q = floatSegment(ramp);
    // 13 ticks after the first sample is position 1.625, nearest to sample 2, so this time the
    // grid moves back by 3 ticks.
    q.triggertimestamp = q.firstsampletimestamp + 8 * 2 - 3; // 3/8 of a sample before sample 2
    before.feed(q);
    const auto r = before.record();
    // Monotone data give monotone values between their neighbours.
    for (size_t j = 1; j < r.size(); ++j) {
      // Value j now lies at j - 3/8, between the samples j - 1 and j. Value 0 has no left
      // neighbour and is left out of the loop.
      EXPECT_GT(r[j], ramp[j - 1]);
      EXPECT_LT(r[j], ramp[j]);
    }
    EXPECT_EQ(before.bench.lastRecord().firstsampletimestamp, 8000u - 3);
  }
}

TEST(ScopeMovingAverage, SegmentsFillOneRecord) {
  ProcessorRun run(1, 0);
  LogCapture log;
  run.feed(floatSegment({1, 2}, 0, 3));
  EXPECT_DOUBLE_EQ(run.assembler->processor().progress(), 1.0 / 3.0);
  // Segment 1 is missing. Segment 2 must still land at its own place, values 4 and 5, and leave
  // zeros at 2 and 3.
  run.feed(floatSegment({5, 6}, 2, 3));
  EXPECT_EQ(log.count("Segments lost: received segment 2, expected 1"), 1u);
  const qvScopeWave& w = run.bench.lastRecord();
  EXPECT_EQ(w.flags & 1, 1u);
  EXPECT_EQ(w.totalsamples, 6u);
  EXPECT_EQ(run.record(), (std::vector<float>{1, 2, 0, 0, 5, 6}));
  // The last segment completes the record even though one was lost; the loss shows in bit 1 of the
  // sample's own flags, checked above.
  EXPECT_EQ(run.bench.node->chunks().back()->header->flags & 1, 1u);
  EXPECT_EQ(run.assembler->processor().recordCount(), 1);
  EXPECT_EQ(run.bench.node->chunks().back()->header->gridrows, 3u);
}

TEST(ScopeMovingAverage, LastReplaceReusesTheRecord) {
  ProcessorRun run(1, 0);
  run.bench.values.lastReplace = true;
  run.feed(floatSegment({1, 2}));
  run.feed(floatSegment({3, 4}));
  // Two shots without lastReplace would leave two records; here the second overwrites the first,
  // yet both are counted.
  EXPECT_EQ(run.bench.node->chunkCount(), 1u);
  EXPECT_EQ(run.record(), (std::vector<float>{3, 4}));
  EXPECT_EQ(run.assembler->processor().recordCount(), 2);
}

TEST(ScopeMovingAverage, SegmentWithoutRecordOpensOneFlagged) {
  ProcessorRun run(1, 0);
  LogCapture log;
  run.feed(floatSegment({1, 2}, 0, 2));
  // Emptying the node in the middle of a shot leaves the processor with a segment that has no
  // record to go to.
  run.bench.node->resize(0); // a read took the record
  run.feed(floatSegment({3, 4}, 1, 2));
  ASSERT_EQ(run.bench.node->chunkCount(), 1u);
  EXPECT_EQ(run.record(), (std::vector<float>{0, 0, 3, 4}));
  // Bit 1 marks the record as lacking a segment. The next shot starts at segment 0 and must come
  // without that bit.
  EXPECT_EQ(run.bench.lastRecord().flags, 9u);
  EXPECT_EQ(log.count("No scope record for segment 1, skipping until next record."), 0u);
  run.feed(floatSegment({5, 6}, 0, 2));
  EXPECT_EQ(run.bench.node->chunkCount(), 2u);
  EXPECT_EQ(run.bench.lastRecord().flags, 8u);
}

TEST(ScopeMovingAverage, ShotWithoutItsFirstSegmentLeavesTheCompleteRecord) {
  ProcessorRun run(1, 0);
  LogCapture log;
  // Segment and value pairs: a whole shot 0, 1, 2, then a second shot that lacks its segment 0.
  // Segment 1 after segment 2 has to open a new record, or it would overwrite the values of the
  // complete one.
  for (const auto& [segment, value] : {std::pair<uint32_t, float>{0, 1}, {1, 2}, {2, 3}, {1, 5}, {2, 6}}) {
    run.feed(floatSegment({value, value}, segment, 3));
  }
  EXPECT_EQ(log.count("Segments lost: received segment 1, expected 0"), 1u);
  ASSERT_EQ(run.bench.node->chunkCount(), 2u);
  EXPECT_EQ(run.bench.node->chunks().front()->samples.back().waveFloat, (ScopeBuffer<float>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(run.record(), (std::vector<float>{0, 0, 5, 5, 6, 6}));
  EXPECT_EQ(run.bench.lastRecord().flags, 9u);
  EXPECT_EQ(run.assembler->processor().recordCount(), 2);
}

TEST(ScopeMovingAverage, SegmentsWithDeviceFlagsAreSkipped) {
  ProcessorRun run(1, 0);
  LogCapture log;
  // Three bad segments in a row give one log line, so a lasting device fault does not flood the
  // log.
  for (int i = 0; i < 3; ++i) {
    qvScopeWave s = floatSegment({1, 2});
    s.flags = 2;
    run.feed(s);
  }
  EXPECT_EQ(log.count("Invalid scope segment - skipping"), 1u);
  EXPECT_EQ(run.bench.values.error, 2);
  EXPECT_TRUE(run.bench.values.errorChanged);
  EXPECT_EQ(run.assembler->processor().recordCount(), 0);
}

// A 384-byte record claiming 2^27 segments once sized a 2 GB record (and
// as large an averager) in the in-place processors.
// The sanitizer builds compile test programs unoptimised, and there the
// vector's element loops walk each of the 10^8 slots of a record that
// announces 16252929 segments: hours for the tests that keep such records.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SCOPE_TESTS_UNOPTIMISED_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SCOPE_TESTS_UNOPTIMISED_SANITIZED 1
#endif
#ifndef QV_SCOPE_TESTS_UNOPTIMISED_SANITIZED
#define QV_SCOPE_TESTS_UNOPTIMISED_SANITIZED 0
#endif
constexpr const char* announcedRecordsSkipped = "records of 10^8 slots are walked slot by slot unoptimised";

TEST(ScopeInPlace, RecordsClaimingMoreThanAShotAreSkipped) {
  struct Case {
    int32_t mode;
    uint32_t segments;
    std::string logged;
  };
  // The limit is 2^26 samples a channel. 2^27 segments of 4 samples make 2^29; in mode 3 the 4
  // samples become 2 bins, which still make 2^28. In the last case the product no longer fits into
  // 32 bits.
  const Case cases[] = {
      {1, 1u << 27,
       "Scope record of 134217728 segments of 4 samples exceeds the maximum of 67108864 samples per "
       "channel, skipping until next record."},
      {3, 1u << 27,
       "Scope record of 134217728 segments of 2 samples exceeds the maximum of 67108864 samples per "
       "channel, skipping until next record."},
      {1, UINT32_MAX,
       "Scope record of 4294967295 segments of 4 samples exceeds the maximum of 67108864 samples per "
       "channel, skipping until next record."},
  };
  for (const Case& c : cases) {
    ProcessorRun run(c.mode, 0);
    LogCapture log;
    run.feed(floatSegment({1, 2, 3, 4}, 0, c.segments));
    run.feed(floatSegment({1, 2, 3, 4}, 1, c.segments));
    // Both segments are refused, each with its own message, and neither leaves a record behind.
    EXPECT_EQ(log.count(c.logged), 2u) << c.logged;
    EXPECT_EQ(run.bench.node->chunkCount(), 0u);
    // A shot of ordinary size afterwards shows that the refusal leaves the processor usable.
    run.feed(floatSegment({1, 2, 3, 4}));
    EXPECT_EQ(run.bench.node->chunkCount(), 1u);
    EXPECT_EQ(run.assembler->processor().recordCount(), 1);
  }
}

// A 392-byte record: two channels, one segment of 4 samples, 16 252 929
// segments announced. Its record is the announced 65 011 716 values a
// channel, zeros past the segment received, which cost no memory.
constexpr uint32_t announcedSegments = 16252929;

// Unused where the sanitizer builds leave out the tests of huge records.
[[maybe_unused]] qvScopeWave announcingSegment(uint32_t shot, uint32_t segment = 0) {
  qvScopeWave block = scopeBlock(0, true, 4, {16384, -16384, 8192, 0, 4096, 4096, -8192, 2048}, 2);
  // Just within the limit of 67108864 samples a channel, so such a record is accepted and not
  // skipped for its size.
  block.totalsegments = announcedSegments;
  block.segmentnumber = segment;
  block.sequencenumber = shot;
  return block;
}

TEST(ScopeInPlace, RecordsHaveTheAnnouncedShapeAndCostWhatArrived) {
#if QV_SCOPE_TESTS_UNOPTIMISED_SANITIZED
  GTEST_SKIP() << announcedRecordsSkipped;
#else
  constexpr size_t megabyte = 1000000;
  for (const int32_t mode : {1, 3}) {
    ProcessorRun run(mode, 10);
    LogCapture log;
    // Long enough for all 100 shots, so memory is measured with every record still held.
    run.bench.values.historyLength = 100;
    const size_t before = residentBytes();
    run.feed(announcingSegment(0));
    // The floats of one record span 2 x 65011716 x 4 bytes, about 520 MB, so growth below 10 MB
    // means that the zeros past the received segment are not backed by memory.
    ASSERT_LT(residentBytes() - before, 10 * megabyte) << mode;
    for (uint32_t shot = 1; shot < 100; ++shot) {
      run.feed(announcingSegment(shot));
      ASSERT_LT(residentBytes() - before, 100 * megabyte) << mode << " " << shot;
    }
    ASSERT_EQ(run.bench.node->chunkCount(), 100u);
    const qvScopeWave& w = run.bench.lastRecord();
    // Four samples stay four values in the average and become two bins in the spectrum.
    const uint64_t bins = mode == 1 ? 4 : 2;
    const uint64_t length = uint64_t{announcedSegments} * bins;
    EXPECT_EQ(w.segmentnumber, 0u);
    EXPECT_EQ(w.totalsamples, length);
    ASSERT_EQ(w.waveFloat.size(), 2 * length);
    const ChunkHeader& header = *run.bench.node->chunks().back()->header;
    EXPECT_EQ(header.gridrows, announcedSegments);
    EXPECT_EQ(header.gridcols, bins);
    // The byte count covers what was received, not what was announced: 32 bytes of values in mode
    // 1 and 16 in mode 3, beside the sample struct.
    EXPECT_EQ(header.chunksizebytes, sizeof(qvScopeWave) + 2 * bins * sizeof(float));
    // The same shot averaged over and over stays the shot.
    const std::vector<float> expected =
        mode == 1 ? std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f, 0.125f, 0.125f, -0.25f, 0.0625f}
                  // Two bins a channel: the mean and half of |X1|.
                  : std::vector<float>{0.0625f, 0.5f * std::hypot(0.25f, 0.5f), 0.015625f,
                                       0.5f * std::hypot(0.375f, 0.0625f)};
    for (size_t channel = 0; channel < 2; ++channel) {
      // Reads one value past the segment, so that the zero at the start of segment 1 is checked as
      // well.
      const auto r = run.record(channel * length, bins + 1);
      for (size_t j = 0; j < bins; ++j) {
        EXPECT_NEAR(r[j], expected[channel * bins + j], 1e-6) << mode << " " << j;
      }
      EXPECT_EQ(r[bins], 0.0f) << mode;
    }
    EXPECT_EQ(w.waveFloat.back(), 0.0f);
  }
#endif
}

TEST(ScopeInPlace, RecordsHoldEverySegmentAtItsPlace) {
  // Segments 0 to 4 of two channels: from the first segment on the record
  // lies channel-major, 5 x 2 values apart, zeros where no segment came yet.
  ProcessorRun run(1, 0);
  std::vector<float> expected(20, 0.0f);
  for (uint32_t s = 0; s < 5; ++s) {
    // Scaled by 1/32768 this gives (s + 1) / 32. Segment 2 carries 3072, or 0.09375, at places 4
    // and 5 of the first channel and, negated, at 14 and 15.
    const auto v = static_cast<int16_t>(1024 * (s + 1));
    qvScopeWave block = scopeBlock(0, true, 2, {v, v, static_cast<int16_t>(-v), static_cast<int16_t>(-v)}, 2);
    block.segmentnumber = s;
    block.totalsegments = 5;
    run.feed(block);
    for (size_t j = 0; j < 2; ++j) {
      expected[2 * s + j] = static_cast<float>(s + 1) / 32.0f;
      expected[10 + 2 * s + j] = -static_cast<float>(s + 1) / 32.0f;
    }
    EXPECT_EQ(run.bench.lastRecord().totalsamples, 10u) << s;
    // The whole record is compared after every segment, so a segment that moves or clears earlier
    // ones is noticed at once.
    EXPECT_EQ(run.record(), expected) << s;
    EXPECT_EQ(run.bench.node->chunks().back()->header->flags & 1, s == 4 ? 1u : 0u) << s;
  }
  // Exactly 2 x 10 values: the buffer has its final size and no spare room from growing.
  EXPECT_EQ(run.bench.lastRecord().waveFloat.capacity(), 20u);
  EXPECT_EQ(run.bench.node->chunks().back()->header->chunksizebytes,
            scopeChunkSizeBytes(*run.bench.node->chunks().back()));
}

TEST(ScopeInPlace, RecordsJoinedMidWayAreKeptFlagged) {
#if QV_SCOPE_TESTS_UNOPTIMISED_SANITIZED
  GTEST_SKIP() << announcedRecordsSkipped;
#else
  struct Case {
    std::vector<uint32_t> segments;
    std::string logged;
    /// Flags of the next shot's record: out of sequence after a record
    /// left incomplete.
    uint8_t nextFlags;
  };
  // The first case joins at the very last segment, which completes its record, so the next shot is
  // in order. The second stops at segment 16388, so the next shot's segment 0 breaks the sequence
  // and its record carries bit 1 too.
  const Case cases[] = {
      {{announcedSegments - 1}, "Segments lost: received segment 16252928, expected 0", 8},
      {{0, 16388}, "Segments lost: received segment 16388, expected 1", 9},
  };
  constexpr size_t megabyte = 1000000;
  constexpr uint64_t length = uint64_t{announcedSegments} * 4;
  for (const Case& c : cases) {
    // Weight 0 runs without the averager and weight 10 with it; the gap must read as zeros in the
    // record either way.
    for (const int64_t weight : {0, 10}) {
      ProcessorRun run(1, weight);
      LogCapture log;
      const size_t before = residentBytes();
      for (const uint32_t s : c.segments) {
        run.feed(announcingSegment(1, s));
      }
      EXPECT_LT(residentBytes() - before, 10 * megabyte) << c.logged;
      EXPECT_EQ(log.count(c.logged), 1u) << c.logged;
      ASSERT_EQ(run.bench.node->chunkCount(), 1u);
      const qvScopeWave& w = run.bench.lastRecord();
      EXPECT_EQ(w.flags & 1, 1u);
      EXPECT_EQ(w.totalsamples, length);
      EXPECT_EQ(w.segmentnumber, c.segments.back());
      for (const uint32_t s : c.segments) {
        EXPECT_EQ(run.record(4 * uint64_t{s}, 4), (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f})) << s;
        EXPECT_EQ(run.record(length + 4 * uint64_t{s}, 4), (std::vector<float>{0.125f, 0.125f, -0.25f, 0.0625f}))
            << s;
      }
      // The value just before the last segment received belongs to the gap.
      EXPECT_EQ(run.record(4 * uint64_t{c.segments.back()} - 1, 1), std::vector<float>{0.0f});
      // Once for each of the two channels.
      EXPECT_EQ(log.count("Averager: data continuity violation, filling missing data with NaNs"),
                weight > 1 ? 2u : 0u);
      // The next record is a normal one.
      run.feed(announcingSegment(2, 0));
      ASSERT_EQ(run.bench.node->chunkCount(), 2u);
      EXPECT_EQ(run.bench.lastRecord().flags, c.nextFlags);
      EXPECT_EQ(run.record(0, 4), (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f}));
    }
  }
#endif
}

TEST(ScopeInPlace, RecordsThatCannotBeMappedAreSkipped) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
  ProcessorRun run(1, 0);
  LogCapture log;
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
  // 256 MB of address space left: the 520 MB record cannot be mapped.
  rlimit tight = previous;
  // Lowers the soft limit alone, since an unprivileged process may raise that again up to the hard
  // limit.
  tight.rlim_cur = virtualBytes() + (size_t{256} << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  run.feed(announcingSegment(0));
  // Put back before anything is checked, so the log and the test framework do not run short of
  // address space themselves.
  ASSERT_EQ(setrlimit(RLIMIT_AS, &previous), 0);
  EXPECT_EQ(log.count("Scope record of 16252929 segments of 4 samples does not fit in memory, skipping until "
                      "next record."),
            1u);
  EXPECT_EQ(run.bench.node->chunkCount(), 0u);
  // With the old limit back the same shape can be mapped, so the failure must not have stuck.
  run.feed(announcingSegment(1));
  ASSERT_EQ(run.bench.node->chunkCount(), 1u);
  EXPECT_EQ(run.record(0, 4), (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f}));
#endif
}

TEST(ScopeChannelAverager, PositionsNoValueReachedAreNaN) {
  ScopeChannelAverager averager;
  // Weight 3 gives the factor 2 / (3 + 1) = 1/2.
  averager.updateWeight(3);
  averager.restartIfNeeded(8, true);
  std::vector<float> first{1.0f, std::nanf("")};
  // Starts at position 4, so 0 to 3 are passed over without a value, and position 5 gets a NaN.
  averager.blendRange(4, first.data(), 2);
  std::vector<float> second{3.0f, 3.0f, 3.0f, 5.0f, 4.0f, 4.0f};
  averager.blendRange(0, second.data(), 6);
  // Factor 1/2: position 4 blends, 5 (a NaN) and the gap take the input.
  EXPECT_EQ(second, (std::vector<float>{3.0f, 3.0f, 3.0f, 5.0f, 2.5f, 4.0f}));
  // Negative zero tells a position taken over from one added to a stored zero: -0.0 + 0.0 would
  // lose the sign. A NaN arriving at an unreached position stays NaN.
  std::vector<float> third{-0.0f, std::nanf("")};
  averager.blendRange(6, third.data(), 2);
  EXPECT_TRUE(std::signbit(third[0]));
  EXPECT_TRUE(std::isnan(third[1]));
}

TEST(ScopeHistory, BoundedInBytes) {
  // 1000 16-bit samples stay 2000 bytes a pass-through record and become
  // 4000 bytes of floats in the average; the bound holds two and a half.
  struct Case {
    int32_t mode;
    uint64_t sampleBytes;
  };
  for (const Case c : {Case{0, 2000}, Case{1, 4000}}) {
    ProcessorRun run(c.mode, 0);
    const uint64_t record = sizeof(qvScopeWave) + c.sampleBytes;
    run.bench.values.historyBytes = 5 * record / 2;
    for (uint32_t shot = 0; shot < 5; ++shot) {
      qvScopeWave block = scopeBlock(0, true, 1000, std::vector<int16_t>(1000, static_cast<int16_t>(shot)));
      block.sequencenumber = shot;
      run.feed(block);
    }
    // Two records fit into two and a half and a third does not, so from the third shot on the
    // oldest makes room.
    ASSERT_EQ(run.bench.node->chunkCount(), 2u) << c.mode;
    uint64_t held = 0;
    for (const auto& chunk : run.bench.node->chunks()) {
      held += chunk->header->chunksizebytes;
      EXPECT_EQ(chunk->header->chunksizebytes, record) << c.mode;
    }
    EXPECT_LE(held, run.bench.values.historyBytes);
    EXPECT_EQ(run.bench.lastRecord().sequencenumber, 4u);

    // A read takes the records; the count starts again from what is left.
    run.bench.node->resize(1);
    run.bench.values.historyBytes = record / 2;
    run.feed(scopeBlock(0, true, 1000, std::vector<int16_t>(1000, 5)));
    ASSERT_EQ(run.bench.node->chunkCount(), 1u) << c.mode; // the newest stays
    // Five shots before and one after; taking records out of the node does not lower the count.
    EXPECT_EQ(run.assembler->processor().recordCount(), 6);
  }
}

TEST(ScopeHistory, MultiBlockSegmentsCountAsTheyGrow) {
  ProcessorRun run(0);
  // Room for two sample structs and 2000 bytes of 16-bit values, that is 1000 values in all.
  run.bench.values.historyBytes = 2 * sizeof(qvScopeWave) + 2000;
  run.feed(scopeBlock(0, true, 500, std::vector<int16_t>(500, 1)));
  run.feed(scopeBlock(0, false, 1000, std::vector<int16_t>(250, 2)));
  // 1000 bytes in the first record and 500 in the second so far are within the bound.
  ASSERT_EQ(run.bench.node->chunkCount(), 2u);
  run.feed(scopeBlock(1, false, 1000, std::vector<int16_t>(500, 2)));
  // 1000 + 2 x 750 sample bytes: the first record goes while the second
  // grows.
  ASSERT_EQ(run.bench.node->chunkCount(), 1u);
  run.feed(scopeBlock(2, true, 1000, std::vector<int16_t>(250, 2)));
  // 250 + 500 + 250 samples: dropping the older record must not disturb the segment still being
  // put together.
  EXPECT_EQ(run.bench.lastRecord().wave16.size(), 1000u);
  EXPECT_EQ(run.bench.node->chunks().back()->header->flags & 1, 1u);
}

TEST(ScopeFFT, SpectrumOfTheFirstPowerOfTwoSamples) {
  ProcessorRun run(3, 0);
  std::vector<float> sine(1000);
  for (size_t t = 0; t < sine.size(); ++t) {
    // Eight full periods in 512 samples, so all the power falls into bin 8 and none leaks into its
    // neighbours.
    sine[t] = static_cast<float>(std::sin(2.0 * M_PI * 8.0 * static_cast<double>(t) / 512.0));
  }
  run.feed(floatSegment(sine));
  const qvScopeWave& w = run.bench.lastRecord();
  // 512 is the largest power of two within 1000 samples, and it gives 256 bins; the other 488
  // samples are not used.
  EXPECT_EQ(w.totalsamples, 256u);
  EXPECT_EQ(w.channelmath[0], 2u);
  const auto r = run.record();
  ASSERT_EQ(r.size(), 256u);
  EXPECT_NEAR(r[8], 1.0f, 1e-4);
  EXPECT_NEAR(r[7], 0.0f, 1e-4);
  EXPECT_NEAR(r[0], 0.0f, 1e-4);

  ProcessorRun power(3, 0);
  power.bench.values.fftPower = true;
  power.bench.values.fftSpectralDensity = true;
  power.feed(floatSegment(sine));
  // Width of a bin: 0.5 / 256 / 0.125 = 0.015625. The amplitude of 1 squared and divided by it
  // gives 64 in bin 8.
  const double bw = 0.5 / 256.0 / (8.0 / 64.0); // rectangular: 1 bin
  EXPECT_NEAR(power.record()[8], 1.0 / bw, 1e-3 / bw);
}

TEST(ScopeFFT, UnknownWindowThrows) {
  ProcessorRun run(3, 0);
  run.bench.values.fftWindow = 4;
  try {
    // The exception comes out through the assembler to the caller of feed.
    run.feed(floatSegment(std::vector<float>(16, 1.0f)));
    FAIL() << "no exception";
  } catch (const QVAPIException& e) {
    EXPECT_STREQ(e.what(), "Unknown FFT window function.");
  }
  // The segment is dropped: no record of zeros is left behind.
  EXPECT_EQ(run.bench.node->chunkCount(), 0u);
  // The same run goes on with another window: the throw must leave the assembler able to take the
  // next segment and complete its record.
  run.bench.values.fftWindow = 1;
  run.feed(floatSegment(std::vector<float>(16, 1.0f)));
  ASSERT_EQ(run.bench.node->chunkCount(), 1u);
  EXPECT_EQ(run.bench.node->chunks().back()->header->flags & 1, 1u);
}

} // namespace
} // namespace testing
} // namespace vextro
