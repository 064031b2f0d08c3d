// The processors behind the assembler: pass-through history, averaging
// over shots, trigger alignment, segment sequencing and spectra.

#include "ScopeTestBlocks.hpp"

#include "CoreModule/Scope/ScopeSegmentAssembler.hpp"
#include "FFT/FFTWindowCache.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vextro {
namespace testing {
namespace {

struct ProcessorRun {
  explicit ProcessorRun(int32_t mode, int64_t weight = 10) {
    bench.values.mode = mode;
    bench.values.averagerWeight = weight;
  }
  void feed(const qvScopeWave& block) {
    if (!assembler) {
      assembler = std::make_unique<ScopeSegmentAssembler>(bench.processor());
    }
    assembler->addBlock(block);
  }
  std::vector<float> record(size_t from = 0, size_t n = SIZE_MAX) const {
    const auto& v = bench.lastRecord().waveFloat;
    return std::vector<float>(v.begin() + from, v.begin() + std::min(v.size(), from + std::min(n, v.size())));
  }

  ScopeProcessorBench bench;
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
    EXPECT_EQ(run.assembler->processor().recordCount(), 3);
    EXPECT_EQ(run.assembler->processor().progress(), 1.0);
  }
}

TEST(ScopePassThrough, MultiBlockSegmentsGetTheExternalScaling) {
  ProcessorRun run(0);
  run.bench.values.externalScaling = 2.0;
  run.feed(scopeBlock(0, true, 4, int16Ramp(4)));
  EXPECT_TRUE(std::isnan(run.bench.lastRecord().channelscaling[0]));
  run.feed(scopeBlock(0, false, 4, int16Ramp(2)));
  EXPECT_EQ(run.assembler->processor().progress(), 1.0);
  run.feed(scopeBlock(1, true, 4, int16Ramp(2)));
  EXPECT_FLOAT_EQ(run.bench.lastRecord().channelscaling[0], 2.0f / 32768.0f);
}

TEST(ScopeMovingAverage, BlendsEachShotIntoTheAverage) {
  ProcessorRun run(1, 10);
  run.feed(floatSegment({1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(run.record(), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  run.feed(floatSegment({2.0f, 2.0f, std::nanf("")}));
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
    s.triggertimestamp = s.firstsampletimestamp + 8 * 2 + 4; // half a sample after sample 2
    run.feed(s);
    // A straight line stays one under both interpolations, extrapolated at
    // the end.
    EXPECT_EQ(run.record(), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f})) << resampling;
    EXPECT_EQ(run.bench.lastRecord().firstsampletimestamp, 8004u);
    EXPECT_EQ(run.bench.lastRecord().timestamp, s.timestamp + 4);

    ProcessorRun before(1, 10);
    before.bench.values.resamplingMode = resampling;
    qvScopeWave q = floatSegment(ramp);
    q.triggertimestamp = q.firstsampletimestamp + 8 * 2 - 3; // 3/8 of a sample before sample 2
    before.feed(q);
    const auto r = before.record();
    // Monotone data give monotone values between their neighbours.
    for (size_t j = 1; j < r.size(); ++j) {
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
  run.feed(floatSegment({5, 6}, 2, 3));
  EXPECT_EQ(log.count("Segments lost: received segment 2, expected 1"), 1u);
  const qvScopeWave& w = run.bench.lastRecord();
  EXPECT_EQ(w.flags & 1, 1u);
  EXPECT_EQ(w.totalsamples, 6u);
  EXPECT_EQ(run.record(), (std::vector<float>{1, 2, 0, 0, 5, 6}));
  EXPECT_EQ(run.bench.node->chunks().back()->header->flags & 1, 1u);
  EXPECT_EQ(run.assembler->processor().recordCount(), 1);
  EXPECT_EQ(run.bench.node->chunks().back()->header->gridrows, 3u);
}

TEST(ScopeMovingAverage, LastReplaceReusesTheRecord) {
  ProcessorRun run(1, 0);
  run.bench.values.lastReplace = true;
  run.feed(floatSegment({1, 2}));
  run.feed(floatSegment({3, 4}));
  EXPECT_EQ(run.bench.node->chunkCount(), 1u);
  EXPECT_EQ(run.record(), (std::vector<float>{3, 4}));
  EXPECT_EQ(run.assembler->processor().recordCount(), 2);
}

TEST(ScopeMovingAverage, SegmentWithoutRecordIsSkippedUntilTheNextShot) {
  ProcessorRun run(1, 0);
  LogCapture log;
  run.feed(floatSegment({1, 2}, 0, 2));
  run.bench.node->resize(0); // a read took the record
  run.feed(floatSegment({3, 4}, 1, 2));
  EXPECT_EQ(run.bench.node->chunkCount(), 0u);
  EXPECT_EQ(log.count("No scope record for segment 1, skipping until next record."), 1u);
  run.feed(floatSegment({5, 6}, 0, 2));
  EXPECT_EQ(run.bench.node->chunkCount(), 1u);
}

TEST(ScopeMovingAverage, SegmentsWithDeviceFlagsAreSkipped) {
  ProcessorRun run(1, 0);
  LogCapture log;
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
TEST(ScopeInPlace, RecordsClaimingMoreThanAShotAreSkipped) {
  struct Case {
    int32_t mode;
    uint32_t segments;
    std::string logged;
  };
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
    EXPECT_EQ(log.count(c.logged), 2u) << c.logged;
    EXPECT_EQ(run.bench.node->chunkCount(), 0u);
    run.feed(floatSegment({1, 2, 3, 4}));
    EXPECT_EQ(run.bench.node->chunkCount(), 1u);
    EXPECT_EQ(run.assembler->processor().recordCount(), 1);
  }
}

TEST(ScopeFFT, SpectrumOfTheFirstPowerOfTwoSamples) {
  ProcessorRun run(3, 0);
  std::vector<float> sine(1000);
  for (size_t t = 0; t < sine.size(); ++t) {
    sine[t] = static_cast<float>(std::sin(2.0 * M_PI * 8.0 * static_cast<double>(t) / 512.0));
  }
  run.feed(floatSegment(sine));
  const qvScopeWave& w = run.bench.lastRecord();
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
  const double bw = 0.5 / 256.0 / (8.0 / 64.0); // rectangular: 1 bin
  EXPECT_NEAR(power.record()[8], 1.0 / bw, 1e-3 / bw);
}

TEST(ScopeFFT, UnknownWindowThrows) {
  ProcessorRun run(3, 0);
  run.bench.values.fftWindow = 4;
  try {
    run.feed(floatSegment(std::vector<float>(16, 1.0f)));
    FAIL() << "no exception";
  } catch (const QVAPIException& e) {
    EXPECT_STREQ(e.what(), "Unknown FFT window function.");
  }
  // The segment is dropped: no record of zeros is left behind.
  EXPECT_EQ(run.bench.node->chunkCount(), 0u);
  run.bench.values.fftWindow = 1;
  run.feed(floatSegment(std::vector<float>(16, 1.0f)));
  ASSERT_EQ(run.bench.node->chunkCount(), 1u);
  EXPECT_EQ(run.bench.node->chunks().back()->header->flags & 1, 1u);
}

} // namespace
} // namespace testing
} // namespace vextro
