// Segment assembly: blocks joined channel-major, lost and foreign blocks,
// and blocks that carry fewer samples than they announce.

#include "ScopeTestBlocks.hpp"

#include "CoreModule/Scope/ScopeSegmentAssembler.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace vextro {
namespace testing {
namespace {

// Keeps a copy of every complete segment.
class SegmentCollector : public ScopeProcessorBase {
public:
  // The collector keeps a reference to the caller's vector, so that vector has to outlive it. The
  // bench members go straight to the base class.
  SegmentCollector(ScopeProcessorBench& bench, std::vector<qvScopeWave>& segments)
      : ScopeProcessorBase(bench.values, bench.node, bench.tracker, bench.names), m_segments(segments) {}
  void reset() override { ++resets; }
  // Builds a chunk with one wave that takes its metadata from the block. The extra reference in
  // lastChunk keeps the chunk readable after the assembler gives the segment up, which is how the
  // tests inspect segments that were never delivered.
  ScopeChunkPtr beginSegment(const qvScopeWave& block) override {
    auto chunk = boost::make_shared<ScopeNode::Chunk_t>();
    chunk->samples.emplace_back();
    chunk->samples.back().copyMetadata(block);
    lastChunk = chunk;
    return chunk;
  }
  // Stores a copy of the wave, so later changes to the chunk do not reach the collected segments.
  void segmentComplete(const ScopeChunkPtr& chunk) override { m_segments.push_back(chunk->samples.back()); }

  int resets = 0;
  // Null until beginSegment runs, which lets a test prove that a block was refused before a chunk
  // was made.
  ScopeChunkPtr lastChunk;

private:
  std::vector<qvScopeWave>& m_segments;
};

// Member order matters: collector is built from bench and segments, and assembler takes over
// collector. Destruction runs in reverse, so the collector goes before the vector it refers to.
struct AssemblyRun {
  ScopeProcessorBench bench;
  std::vector<qvScopeWave> segments;
  // A plain pointer for looking at the collector; the assembler's unique_ptr owns and deletes it.
  SegmentCollector* collector = new SegmentCollector(bench, segments);
  ScopeSegmentAssembler assembler{std::unique_ptr<ScopeProcessorBase>(collector)};
};

// Returns n values rising by one from first, so a sample's value tells its position. The values
// must stay within int16_t; n = 0 gives an empty vector.
std::vector<int16_t> ramp(int16_t first, size_t n) {
  std::vector<int16_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(ScopeSegmentAssembler, BlocksJoinIntoOneChannelMajorSegment) {
  AssemblyRun run;
  // Two channels: each block holds its channel 0 samples, then channel 1.
  auto twoChannels = [](int16_t first, size_t n) {
    auto a = ramp(first, n);
    // The offset of 10000 keeps the channels apart: the second block holds 1000..1999 followed by
    // 11000..11999.
    auto b = ramp(static_cast<int16_t>(first + 10000), n);
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The total of 2500 is per channel and is reached as 1000 + 1000 + 500. The result stays false
  // until the block marked as last arrives.
  EXPECT_FALSE(run.assembler.addBlock(scopeBlock(0, false, 2500, twoChannels(0, 1000), 2)));
  EXPECT_FALSE(run.assembler.addBlock(scopeBlock(1, false, 2500, twoChannels(1000, 1000), 2)));
  EXPECT_TRUE(run.assembler.addBlock(scopeBlock(2, true, 2500, twoChannels(2000, 500), 2)));
  ASSERT_EQ(run.segments.size(), 1u);
  const qvScopeWave& s = run.segments[0];
  // Appending whole blocks would put 10000 right after 999. Channel-major order needs 0..2499
  // complete before 10000..12499.
  std::vector<int16_t> expected = ramp(0, 2500);
  const auto second = ramp(10000, 2500);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(std::vector<int16_t>(s.wave16.begin(), s.wave16.end()), expected);
  // Counted per channel, so 2500 although wave16 holds 5000 values.
  EXPECT_EQ(s.samplecount, 2500u);
  EXPECT_EQ(s.flags, 0u);
}

TEST(ScopeSegmentAssembler, MissingBlockInvalidatesTheSegment) {
  AssemblyRun run;
  LogCapture log;
  run.assembler.addBlock(scopeBlock(0, false, 2500, ramp(0, 1000)));
  // Block 1 is left out. The last block still returns true, so the return value alone does not say
  // that a segment was delivered.
  EXPECT_TRUE(run.assembler.addBlock(scopeBlock(2, true, 2500, ramp(2000, 500))));
  EXPECT_TRUE(run.segments.empty());
  EXPECT_EQ(run.collector->lastChunk->samples.back().flags & 4, 4);
  // The 500 samples after the gap are not counted; the count stays at what block 0 brought.
  EXPECT_EQ(run.collector->lastChunk->samples.back().samplecount, 1000u);
  EXPECT_EQ(log.count("Inconsistent segment assembly detected, ignoring segment."), 1u);
}

TEST(ScopeSegmentAssembler, InterleavedBlocksAreStoredPerChannel) {
  AssemblyRun run;
  // Pairs of channel 0 and channel 1. Sample i of channel c moves from index 2 * i + c to 3 * c +
  // i, so 101 goes from index 3 to index 4.
  const std::vector<int16_t> interleaved = {0, 100, 1, 101, 2, 102};
  EXPECT_TRUE(run.assembler.addBlock(scopeBlock(0, true, 3, interleaved, 2, true)));
  ASSERT_EQ(run.segments.size(), 1u);
  const qvScopeWave& s = run.segments[0];
  EXPECT_EQ(std::vector<int16_t>(s.wave16.begin(), s.wave16.end()),
            (std::vector<int16_t>{0, 1, 2, 100, 101, 102}));
  // The stored wave must describe its new per-channel order, not the layout in which the block
  // arrived.
  EXPECT_EQ(s.sampleformat, 0u);
}

TEST(ScopeSegmentAssembler, ContinuationWithoutStartIsIgnored) {
  AssemblyRun run;
  LogCapture log;
  // With no segment open, continuations are dropped without a log message, and even the one marked
  // as last returns false.
  EXPECT_FALSE(run.assembler.addBlock(scopeBlock(1, false, 2000, ramp(0, 1000))));
  EXPECT_FALSE(run.assembler.addBlock(scopeBlock(2, true, 2000, ramp(0, 1000))));
  EXPECT_TRUE(run.segments.empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST(ScopeSegmentAssembler, ForeignContinuationsDropTheSegment) {
  struct Case {
    const char* what;
    void (*change)(qvScopeWave&);
  };
  const Case cases[] = {
      {"sequence", [](qvScopeWave& w) { w.sequencenumber = 8; }},
      {"dt", [](qvScopeWave& w) { w.dt *= 2; }},
      {"totalsamples", [](qvScopeWave& w) { w.totalsamples = 3000; }},
      {"totalsegments", [](qvScopeWave& w) { w.totalsegments = 2; }},
      {"channels", [](qvScopeWave& w) { w.channelenable[1] = 1; }},
  };
  for (const Case& c : cases) {
    // A fresh run and log per case, so the counts of one below belong to this case alone.
    AssemblyRun run;
    LogCapture log;
    run.assembler.addBlock(scopeBlock(0, false, 2000, ramp(0, 1000)));
    // Unchanged, this block would complete the segment with 1000 + 1000 samples, so the refusal
    // comes from the one altered field.
    qvScopeWave next = scopeBlock(1, true, 2000, ramp(1000, 1000));
    c.change(next);
    EXPECT_FALSE(run.assembler.addBlock(next)) << c.what;
    EXPECT_TRUE(run.segments.empty()) << c.what;
    EXPECT_EQ(
        log.count("Detected non-matching sequence in continuation scope block. Lost data? Skip until next "
                  "segment."),
        1u)
        << c.what;
    // The next segment starts clean.
    EXPECT_TRUE(run.assembler.addBlock(scopeBlock(0, true, 5, ramp(0, 5)))) << c.what;
    // Exactly one segment also shows that the dropped one was not delivered late.
    EXPECT_EQ(run.segments.size(), 1u) << c.what;
  }
}

TEST(ScopeSegmentAssembler, CopiesOnlyWhatTheBlockCarries) {
  AssemblyRun run;
  // Announces 1000 samples on each of two channels but carries 1500.
  qvScopeWave block = scopeBlock(0, true, 1000, ramp(0, 1500), 2);
  // Set explicitly so that the header announces 2 * 1000 values while the payload holds 1500.
  block.samplecount = 1000;
  EXPECT_TRUE(run.assembler.addBlock(block));
  ASSERT_EQ(run.segments.size(), 1u);
  // Unlike a segment with a missing block, this one is delivered, and the flag marks it as
  // incomplete.
  EXPECT_EQ(run.segments[0].flags & 4, 4);
  EXPECT_EQ(run.segments[0].wave16[999], 999);
  EXPECT_EQ(run.segments[0].wave16[1499], 1499);
  // Channel 1 starts at index 1000 and has data up to 1499; the first value the block did not
  // carry reads zero.
  EXPECT_EQ(run.segments[0].wave16[1500], 0);
}

TEST(ScopeSegmentAssembler, RefusedBlocks) {
  AssemblyRun run;
  LogCapture log;
  qvScopeWave none = scopeBlock(0, true, 4, ramp(0, 4));
  none.sampleformat = 3;
  EXPECT_FALSE(run.assembler.addBlock(none));
  EXPECT_EQ(log.count("Unknown scope sample format 3"), 1u);
  // Three samples fit the total of 4, but the next three make 6, which invalidates the segment at
  // its last block.
  run.assembler.addBlock(scopeBlock(0, false, 4, ramp(0, 3)));
  EXPECT_TRUE(run.assembler.addBlock(scopeBlock(1, true, 4, ramp(3, 3))));
  EXPECT_EQ(
      log.count("Actual number of samples in scope blocks exceeds 'totalSamples'. Invalidating scope shot."),
      1u);
  EXPECT_TRUE(run.segments.empty());
}

// An 88-byte record claiming 4 channels of 2^28 samples once sized a 2 GB
// segment before any sample arrived.
TEST(ScopeSegmentAssembler, HeadersClaimingMoreThanAShotCostTheSegment) {
  struct Case {
    uint32_t channels;
    uint64_t totalsamples;
    std::string logged;
  };
  // Samples per channel and channel count are limited separately: the second case is one sample
  // over, the third has few samples but one channel too many. The last uses the largest field
  // values, whose product does not fit in 64 bits.
  const Case cases[] = {
      {4, uint64_t{1} << 28,
       "Scope segment of 268435456 samples on 4 channels exceeds the maximum of 67108864 samples on 4 "
       "channels. Lost data? Skip until next segment."},
      {1, (uint64_t{1} << 26) + 1,
       "Scope segment of 67108865 samples on 1 channels exceeds the maximum of 67108864 samples on 4 "
       "channels. Lost data? Skip until next segment."},
      {5, 4,
       "Scope segment of 4 samples on 5 channels exceeds the maximum of 67108864 samples on 4 channels. "
       "Lost data? Skip until next segment."},
      {UINT32_MAX, UINT64_MAX,
       "Scope segment of 18446744073709551615 samples on 4294967295 channels exceeds the maximum of "
       "67108864 samples on 4 channels. Lost data? Skip until next segment."},
  };
  for (const Case& c : cases) {
    AssemblyRun run;
    LogCapture log;
    qvScopeWave block = scopeBlock(0, false, c.totalsamples, ramp(0, 8));
    // Overwritten after the block is built, so the header's claim grows while the payload stays at
    // 8 samples.
    block.enabledchannels = c.channels;
    EXPECT_FALSE(run.assembler.addBlock(block));
    // The refusal comes before beginSegment, so no chunk exists for the claimed size.
    EXPECT_EQ(run.collector->lastChunk, nullptr);
    // The same header now arrives as a final continuation. It is skipped quietly, which keeps the
    // message count at one for both calls.
    block.blocknumber = 1;
    block.blockmarker = 1;
    EXPECT_FALSE(run.assembler.addBlock(block));
    EXPECT_EQ(log.count(c.logged), 1u) << c.logged;
    EXPECT_TRUE(run.assembler.addBlock(scopeBlock(0, true, 5, ramp(0, 5))));
    EXPECT_EQ(run.segments.size(), 1u);
  }
}

// The segment grows with the samples that arrive: a block announcing all
// 2^26 samples while carrying 8 costs the segment, not 128 MB.
TEST(ScopeSegmentAssembler, BlocksAnnouncingFarMoreThanTheyCarryCostTheSegment) {
  AssemblyRun run;
  LogCapture log;
  // A total of exactly 2^26 is still within the limit, so the header passes and the shortfall in
  // samples is what gets refused.
  qvScopeWave block = scopeBlock(0, true, uint64_t{1} << 26, ramp(0, 8));
  block.samplecount = 1u << 26;
  EXPECT_FALSE(run.assembler.addBlock(block));
  // The chunk was begun, so lastChunk can be dereferenced, but no storage was filled for the
  // announced samples.
  EXPECT_TRUE(run.collector->lastChunk->samples.back().wave16.empty());
  EXPECT_EQ(log.count("Scope blocks announce more samples than they carry. Lost data? Skip until next segment."),
            1u);
  EXPECT_TRUE(run.assembler.addBlock(scopeBlock(0, true, 5, ramp(0, 5))));
  EXPECT_EQ(run.segments.size(), 1u);
}

// The block without samples once offset a null pointer (UBSan).
TEST(ScopeSegmentAssembler, InterleavedBlocksWithoutSamplesCopyNothing) {
  AssemblyRun run;
  // A total of zero is complete with its last block and delivers an empty segment.
  EXPECT_TRUE(run.assembler.addBlock(scopeBlock(0, true, 0, {}, 2, true)));
  // An empty first block still opens the segment; block 1 then supplies all three samples per
  // channel.
  EXPECT_FALSE(run.assembler.addBlock(scopeBlock(0, false, 3, {}, 2, true)));
  EXPECT_TRUE(run.assembler.addBlock(scopeBlock(1, true, 3, {0, 100, 1, 101, 2, 102}, 2, true)));
  ASSERT_EQ(run.segments.size(), 2u);
  EXPECT_TRUE(run.segments[0].wave16.empty());
  EXPECT_EQ(std::vector<int16_t>(run.segments[1].wave16.begin(), run.segments[1].wave16.end()),
            (std::vector<int16_t>{0, 1, 2, 100, 101, 102}));
}

TEST(ScopeSegmentAssembler, ChangedStreamSettingsResetTheProcessor) {
  AssemblyRun run;
  run.assembler.addBlock(scopeBlock(0, true, 4, ramp(0, 4)));
  EXPECT_EQ(run.collector->resets, 0);
  qvScopeWave slower = scopeBlock(0, true, 4, ramp(0, 4));
  // A different dt in a block that starts a segment is a new setting, not lost data: the processor
  // is reset and the segment is kept. In a continuation the same change drops the segment.
  slower.dt *= 2;
  run.assembler.addBlock(slower);
  EXPECT_EQ(run.collector->resets, 1);
  EXPECT_EQ(run.segments.size(), 2u);
}

} // namespace
} // namespace testing
} // namespace vextro
