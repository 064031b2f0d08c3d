/*
 * Feeds hand-built scope records to the frame tracker through a poll harness, without a network,
 * and checks the blocks that come out. A ScopeShotPlan describes a shot, shotRecord() turns a run
 * of its frames into a record payload, and words() gives the decoded values to expect. The tests
 * cover complete shots, gaps, padding, block limits, timeouts and unusable or corrupted records.
 * In many of them what one record does depends on those received before it, since the tracker
 * keeps an unfinished shot open between polls.
 */
#include "LogCapture.hpp"
#include "ScopeEventRecord.hpp"
#include "ScopeFrameTestData.hpp"
#include "ScopeFramesPollHarness.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace vextro {
namespace {

using testing::Bytes;
using testing::Delivered;
using testing::PollHarness;
using testing::ScopeShotPlan;

const std::string wavePath = "/dev1/scopes/0/wave";

/// A shot whose trigger and pre-trigger make the first returned sample the
/// first one kept: no padding, no skip.
ScopeShotPlan shot(uint16_t version, uint16_t control, uint32_t frames, uint32_t samplesPerFrame,
                   uint32_t sequence = 1) {
  // With 4 frames of 16 samples over two channels, length is 4 * 16 / 2 = 32 per channel,
  // triggerBeforeLast is 8 and preTrigger is 32 - 9 = 23. The trigger then sits at index 31 - 8 =
  // 23, so the shot starts at index 0.
  ScopeShotPlan s;
  s.version = version;
  s.control = control;
  s.sequence = sequence;
  s.rate = 1;
  s.framesPerShot = frames;
  s.samplesPerFrame = samplesPerFrame;
  // Both low control bits set means two channels that share the frame's samples; any other value
  // counts as one channel.
  const uint32_t ch = (control & 3) == 3 ? 2 : 1;
  s.length = frames * samplesPerFrame / ch;
  s.triggerBeforeLast = s.length / 4;
  s.preTrigger = static_cast<int32_t>(s.length - (s.triggerBeforeLast + 1));
  s.gain0 = 1.5f;
  s.gain1 = 0.75f;
  // The seed depends on sequence and version, so the samples are the same on each run while shots
  // of different sequence differ and cannot be mistaken for each other.
  std::mt19937 rng(sequence * 31 + version);
  // The version modulo 4 picks the sample width: 3 gives 24 bits, 2 gives 16 and the rest 12. The
  // values span the full signed range, such as -2048 to 2047 for 12 bits.
  const int32_t range = version % 4 == 3 ? (1 << 24) : version % 4 == 2 ? (1 << 16) : (1 << 12);
  for (uint64_t i = 0; i < uint64_t(frames) * samplesPerFrame; ++i) {
    s.raw.push_back(static_cast<int32_t>(rng() % range) - range / 2);
  }
  return s;
}

// Expected output for `count` raw samples from index `first`. Both count single values and not
// samples per channel, so a two-channel shot of length 32 has 64 words. The range must lie within
// s.raw.
std::vector<int32_t> words(const ScopeShotPlan& s, size_t first, size_t count) {
  std::vector<int32_t> w;
  for (size_t i = first; i < first + count; ++i) {
    w.push_back(testing::scopeSampleWord(testing::encodingOf(s), s.raw[i]));
  }
  return w;
}

class ScopeFramesTrackerTest : public ::testing::Test {
protected:
  testing::LogCapture log{logging::trace};
};

TEST_F(ScopeFramesTrackerTest, TwelveBitTwoChannelShotDecodesToItsSourceSamples) {
  const ScopeShotPlan s = shot(1, 0x3, 4, 16);
  PollHarness h;
  // A shot that still waits for frames yields nothing, so the block must appear with the fourth
  // frame and not before.
  for (uint32_t i = 0; i < 3; ++i) {
    h.receive(testing::shotRecord(wavePath, s, i, 1));
    EXPECT_TRUE(h.drain().empty()) << "frame " << i;
  }
  h.receive(testing::shotRecord(wavePath, s, 3, 1));
  const std::vector<Delivered> out = h.drain();
  ASSERT_EQ(out.size(), 1u);
  const Delivered& d = out[0];
  EXPECT_EQ(d.path, wavePath);
  EXPECT_EQ(d.valueType, VT_SCOPE_WAVE);
  EXPECT_EQ(d.samplecount, 32u);
  EXPECT_EQ(d.blockmarker, 1);
  EXPECT_EQ(d.flags, 0);
  EXPECT_EQ(d.sampleformat, 4);
  EXPECT_EQ(d.datatransfermode, 0);
  EXPECT_EQ(d.blocknumber, 0u);
  EXPECT_FLOAT_EQ(d.scaling0, 1.5f / 32768);
  EXPECT_FLOAT_EQ(d.scaling1, 0.75f / 32768);
  EXPECT_EQ(d.timestamp, s.lastTS + 2); // one sample period past the last sample
  EXPECT_EQ(d.samples, words(s, 0, 64));
  EXPECT_EQ(h.queued(), 0u);
  // The log captures from trace level up, so an undamaged shot must pass without a single message.
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(ScopeFramesTrackerTest, EveryPackingAndLayoutKeepsTheSamples) {
  struct Case {
    uint16_t version;
    uint16_t control;
    QVAPIVersion_enum level;
    uint32_t valueType;
    uint8_t sampleformat;
  };
  // Versions 2 and 6 carry 16-bit samples, 5 carries 12-bit and 3 and 7 carry 24-bit. Sample
  // format 5 goes with the 24-bit packing and 4 with the others, while versions from 5 up give
  // VT_SCOPE_WAVE_EX, even at QV_API_LEVEL0.
  const Case cases[] = {
      {2, 0x1, QV_API_LEVEL4, VT_SCOPE_WAVE, 4},    {3, 0x3, QV_API_LEVEL4, VT_SCOPE_WAVE, 5},
      {5, 0x3, QV_API_LEVEL6, VT_SCOPE_WAVE_EX, 4}, {7, 0x2, QV_API_LEVEL0, VT_SCOPE_WAVE_EX, 5},
      {6, 0x3, QV_API_LEVEL5, VT_SCOPE_WAVE_EX, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const ScopeShotPlan s = shot(c.version, c.control, 3, 24);
    PollHarness h(c.level);
    // Records of two frames and then one show that the split of a shot into records does not
    // matter: 3 frames of 24 samples still join to 72 words.
    h.receive(testing::shotRecord(wavePath, s, 0, 2));
    h.receive(testing::shotRecord(wavePath, s, 2, 1));
    const std::vector<Delivered> out = h.drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].valueType, c.valueType);
    EXPECT_EQ(out[0].sampleformat, c.sampleformat);
    EXPECT_EQ(out[0].samples, words(s, 0, 72));
  }
}

TEST_F(ScopeFramesTrackerTest, LostFrameEndsTheBlockAndZerosCompleteTheShot) {
  const ScopeShotPlan s = shot(1, 0x3, 4, 16, 1);
  const ScopeShotPlan next = shot(1, 0x3, 4, 16, 2);
  PollHarness h;
  h.receive(testing::shotRecord(wavePath, s, 0, 1));
  h.receive(testing::shotRecord(wavePath, s, 1, 1));
  // Frame 2 is left out, so frame 3 breaks the sequence. The block closes with frames 0 and 1,
  // which hold 32 words or 16 samples per channel, and blockmarker stays 0 because the shot is not
  // complete.
  h.receive(testing::shotRecord(wavePath, s, 3, 1));
  std::vector<Delivered> out = h.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].blockmarker, 0);
  EXPECT_EQ(out[0].flags, 0);
  EXPECT_EQ(out[0].datatransfermode, 1);
  EXPECT_EQ(out[0].samplecount, 16u);
  EXPECT_EQ(out[0].samples, words(s, 0, 32));
  EXPECT_EQ(log.count("Detected scope frame counter continuity violation. Frames will be ignored."), 1u);

  // The next sequence number shows that the old shot is over. Its missing 16 samples per channel
  // come out first as 32 zero words in block 1, then the new shot starts again at block 0.
  for (uint32_t i = 0; i < 4; ++i) {
    h.receive(testing::shotRecord(wavePath, next, i, 1));
  }
  out = h.drain();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].blocknumber, 1u);
  EXPECT_EQ(out[0].blockmarker, 1);
  EXPECT_EQ(out[0].flags, 1);
  EXPECT_EQ(out[0].samplecount, 16u);
  EXPECT_EQ(out[0].samples, std::vector<int32_t>(32, 0));
  EXPECT_EQ(out[1].blocknumber, 0u);
  EXPECT_EQ(out[1].flags, 0);
  EXPECT_EQ(out[1].samples, words(next, 0, 64));
}

TEST_F(ScopeFramesTrackerTest, MissingFirstFramesBecomeLeadingZeros) {
  const ScopeShotPlan s = shot(2, 0x1, 4, 8);
  PollHarness h;
  // Only frames 2 and 3 arrive. At 8 samples a frame, the two lost ones become 16 zeros in front
  // of samples 16 to 31, all in one block whose flags are 1 because part of it is filled in.
  h.receive(testing::shotRecord(wavePath, s, 2, 2));
  const std::vector<Delivered> out = h.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].flags, 1);
  EXPECT_EQ(out[0].blockmarker, 1);
  std::vector<int32_t> expected(16, 0);
  const std::vector<int32_t> tail = words(s, 16, 16);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(out[0].samples, expected);
}

TEST_F(ScopeFramesTrackerTest, ShotLargerThanOneBlockContinuesInRisingBlocks) {
  // 60 frames of 40000 12-bit samples over two channels: 2.4 M samples, more
  // than the 2097108 sample words of one record.
  const ScopeShotPlan s = shot(1, 0x3, 60, 40000);
  PollHarness h;
  for (uint32_t i = 0; i < 60; i += 4) {
    h.receive(testing::shotRecord(wavePath, s, i, 4));
  }
  const std::vector<Delivered> out = h.drain();
  ASSERT_EQ(out.size(), 2u);
  std::vector<int32_t> joined;
  for (size_t b = 0; b < out.size(); ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(out[b].blocknumber, b);
    EXPECT_EQ(out[b].datatransfermode, 1);
    EXPECT_EQ(out[b].blockmarker, b + 1 == out.size() ? 1 : 0);
    EXPECT_EQ(out[b].flags, 0);
    EXPECT_EQ(out[b].samplecount * 2, out[b].samples.size());
    joined.insert(joined.end(), out[b].samples.begin(), out[b].samples.end());
  }
  // Blocks are cut between frames: 2097108 / 40000 allows 52 whole frames, which are 13 records of
  // 4, and the remaining 8 frames go to the second block.
  EXPECT_EQ(out[0].samples.size(), 52u * 40000);
  EXPECT_TRUE(joined == words(s, 0, s.raw.size()));
}

TEST_F(ScopeFramesTrackerTest, PreTriggerBeforeTheFirstSampleIsPaddedAndLateStartIsSkipped) {
  ScopeShotPlan s = shot(2, 0x1, 2, 8);
  // The length stays at 16, so the three leading zeros push the last three returned samples out
  // and 13 remain.
  s.preTrigger += 3; // three samples before the first returned one
  PollHarness h;
  h.receive(testing::shotRecord(wavePath, s, 0, 2));
  std::vector<Delivered> out = h.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].flags, 1);
  EXPECT_EQ(out[0].samplecount, 16u);
  std::vector<int32_t> expected(3, 0);
  const std::vector<int32_t> kept = words(s, 0, 13);
  expected.insert(expected.end(), kept.begin(), kept.end());
  EXPECT_EQ(out[0].samples, expected);
  EXPECT_TRUE(log.contains("(pre-)trigger position precedes the first returned sample by 3 samples!"));

  ScopeShotPlan late = shot(2, 0x1, 2, 8, 2);
  // The shot now asks for samples 5 to 20, but the frames end at 15. The 11 samples at hand are
  // delivered at once, and the 5 missing at the end stay open until the next shot.
  late.preTrigger -= 5; // the shot starts five samples into the returned ones
  h.receive(testing::shotRecord(wavePath, late, 0, 2));
  out = h.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].flags, 0);
  EXPECT_EQ(out[0].samples, words(late, 5, 11));

  // The next shot's first record first completes this one with zeros.
  const ScopeShotPlan next = shot(2, 0x1, 2, 8, 3);
  h.receive(testing::shotRecord(wavePath, next, 0, 2));
  out = h.drain();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].flags, 1);
  EXPECT_EQ(out[0].blocknumber, 1u);
  EXPECT_EQ(out[0].samples, std::vector<int32_t>(5, 0));
  EXPECT_EQ(out[1].samples, words(next, 0, 16));
}

TEST_F(ScopeFramesTrackerTest, SingleFrameShotsAreHandedOutOnThePollPass) {
  // With no frames per shot and length 0, each frame stands alone. shot() makes no samples for 0
  // frames, so raw is filled by hand, and preTrigger is set to 0 because the formula would give
  // -1.
  ScopeShotPlan s = shot(2, 0x1, 0, 8);
  s.length = 0;
  s.preTrigger = 0;
  s.raw.resize(8, 7);
  PollHarness h;
  h.receive(
      testing::scopeRecordPayload(wavePath, 2, 60e6, testing::shotFrameSize(s), {testing::shotFrame(s, 0)}));
  std::vector<Delivered> out = h.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].datatransfermode, 3);
  EXPECT_EQ(out[0].blockmarker, 1);
  // The timestamp here is that of the last sample itself, not one sample period later as for a
  // shot of several frames.
  EXPECT_EQ(out[0].timestamp, s.lastTS);
  EXPECT_EQ(out[0].samples, words(s, 0, 8));
}

TEST_F(ScopeFramesTrackerTest, ContinuationTimeoutHandsOutWhatArrived) {
  const ScopeShotPlan s = shot(2, 0x1, 4, 8);
  PollHarness h(QV_API_LEVEL4, std::chrono::milliseconds(1));
  h.receive(testing::shotRecord(wavePath, s, 0, 2));
  // With a timeout of 1 ms the first drain may already hand out the pending samples, or the one
  // after the sleep does. Both results are joined so that the test holds either way.
  std::vector<Delivered> out = h.drain();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::vector<Delivered> later = h.drain();
  out.insert(out.end(), later.begin(), later.end());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].samples, words(s, 0, 16));
  EXPECT_EQ(out[0].blockmarker, 0);
  EXPECT_EQ(log.count("Scope continuation was not received within timeout (10s), returning pending samples."),
            1u);
  // The tracker must be back at the start of a shot, or the next record would be taken as a
  // continuation of the one given up.
  EXPECT_EQ(h.tracker(wavePath).state(), ScopeFramesTracker::ShotStart);
  EXPECT_EQ(h.queued(), 0u);
}

// The two streams differ in packing, channel count and sequence, so any state shared between the
// paths would show up as a continuity break or wrong samples. Blocks come out in the order in
// which the shots are completed.
TEST_F(ScopeFramesTrackerTest, StreamsOfTwoPathsInterleaveIndependently) {
  const ScopeShotPlan a = shot(1, 0x3, 3, 16, 1);
  const ScopeShotPlan b = shot(3, 0x1, 3, 8, 5);
  const std::string other = "/dev1/scopes/1/wave";
  PollHarness h;
  for (uint32_t i = 0; i < 3; ++i) {
    h.receive(testing::shotRecord(wavePath, a, i, 1));
    h.receive(testing::shotRecord(other, b, i, 1));
  }
  const std::vector<Delivered> out = h.drain();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].path, wavePath);
  EXPECT_EQ(out[0].samples, words(a, 0, 48));
  EXPECT_EQ(out[1].path, other);
  EXPECT_EQ(out[1].samples, words(b, 0, 24));
  EXPECT_EQ(h.queued(), 0u);
}

// Each case spoils one property of an otherwise plain record and expects no output and exactly one
// warning. The record must also leave the queue, since one left at the front would hold up those
// behind it.
TEST_F(ScopeFramesTrackerTest, RecordsThatCannotBeUsedAreDroppedWithAWarning) {
  struct Case {
    const char* name;
    Bytes payload;
    std::string message;
  };
  const ScopeShotPlan s = shot(2, 0x1, 2, 8);
  ScopeFrameHeader none = testing::shotFrameHeader(s, 0);
  none.dataSizeInDWords = 0;
  Bytes noSamples = testing::encodeScopeFrameHeader(none, 2);
  noSamples.resize(testing::shotFrameSize(s), 0);
  // One sample above the maximum of 67108864 is enough to be refused, which pins the limit itself.
  ScopeShotPlan absurd = s;
  absurd.length = ScopeFramesTracker::maxShotLength + 1;
  ScopeFrameHeader late = testing::shotFrameHeader(s, 0);
  // One tick past the last sample is the smallest trigger position that lies beyond the shot.
  late.triggerTS = late.lastTS + 1;
  Bytes lateFrame = testing::encodeScopeFrameHeader(late, 2);
  lateFrame.resize(testing::shotFrameSize(s), 0);
  // A version 2 frame of 68 bytes is a 52-byte header and eight 16-bit samples, so 51 bytes miss a
  // full header by one. The case without frames passes 3 as the announced count, which the warning
  // repeats.
  const Case cases[] = {
      {"short frame", testing::scopeRecordPayload(wavePath, 2, 1e9, 51, {Bytes(51)}),
       "Too short scope frame. 1 frames will be ignored."},
      {"empty frame", testing::scopeRecordPayload(wavePath, 5, 1e9, 76, {Bytes(76), Bytes(76)}),
       "Detected empty scope frame. 2 frames will be ignored."},
      {"no encoding", testing::scopeRecordPayload(wavePath, 4, 1e9, 80, {Bytes(80)}),
       "Illegal length of scope frame. 1 frames will be ignored."},
      {"frames announced but absent", testing::scopeRecordPayload(wavePath, 2, 1e9, 68, {}, 3),
       "Incomplete scope record. 3 frames will be ignored."},
      {"trigger after the last sample", testing::scopeRecordPayload(wavePath, 2, 1e9, 68, {lateFrame}),
       "Trigger position is beyond the scope shot last sample! Considering frame as invalid."},
      {"no samples per frame", testing::scopeRecordPayload(wavePath, 2, 1e9, 68, {noSamples}),
       "Scope frame announces 0 samples, a block holds 2097108. Considering frame as invalid."},
      {"absurd length", testing::shotRecord(wavePath, absurd, 0, 1),
       "Requested scope shot length 67108865 exceeds the maximum of 67108864 samples. Considering frame as "
       "invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log outlives the loop pass, so it is cleared and the harness built anew; the count of 1
    // then belongs to the current case alone.
    log.clear();
    PollHarness h;
    h.receive(c.payload);
    EXPECT_TRUE(h.drain().empty());
    EXPECT_EQ(log.count(c.message), 1u);
    EXPECT_EQ(h.queued(), 0u);
  }
}

TEST_F(ScopeFramesTrackerTest, AnnouncedSizesNeverReachPastTheBytes) {
  const ScopeShotPlan s = shot(2, 0x1, 4, 8);
  // Every frame carries twice the samples its header announces; only the
  // announced 8 are taken.
  std::vector<Bytes> frames;
  for (uint32_t i = 0; i < 4; ++i) {
    frames.push_back(testing::shotFrame(s, i));
    // Eight 16-bit samples take 16 bytes, so the extra 16 double the frame's data. The filler 0x7F
    // would decode to 0x7F7F and stand out if it were taken as samples.
    frames.back().resize(frames.back().size() + 16, 0x7F);
  }
  const uint16_t frameSize = static_cast<uint16_t>(frames[0].size());
  PollHarness h;
  // Announces 1000 frames but carries 2.
  h.receive(testing::scopeRecordPayload(wavePath, 2, 60e6, frameSize, {frames[0], frames[1]}, 1000));
  // Frames 2 and 3 continue the shot without a gap only if the first record was counted as the 2
  // frames it carries and not the 1000 it announces.
  h.receive(testing::scopeRecordPayload(wavePath, 2, 60e6, frameSize, {frames[2], frames[3]}));
  std::vector<Delivered> out = h.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].samples, words(s, 0, 32));
  EXPECT_EQ(out[0].flags, 0);
}

TEST_F(ScopeFramesTrackerTest, RecordOfAnotherFrameSizeIsSkippedWithinTheShot) {
  const ScopeShotPlan s = shot(2, 0x1, 4, 8);
  Bytes odd = testing::shotFrame(s, 2);
  // Four extra bytes make frame 2 differ in size from the shot's other frames. It is skipped,
  // which leaves a gap, so frame 3 then causes the continuity warning as well and just the 16
  // samples of frames 0 and 1 come out.
  odd.resize(odd.size() + 4, 0);
  PollHarness h;
  h.receive(testing::shotRecord(wavePath, s, 0, 2));
  h.receive(testing::scopeRecordPayload(wavePath, 2, 60e6, static_cast<uint16_t>(odd.size()), {odd}));
  h.receive(testing::shotRecord(wavePath, s, 3, 1));
  const std::vector<Delivered> out = h.drain();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].samples, words(s, 0, 16));
  EXPECT_EQ(
      log.count("Non-matching frame size detected during scope block decoding. 1 frames will be ignored."),
      1u);
  EXPECT_EQ(log.count("Detected scope frame counter continuity violation. Frames will be ignored."), 1u);
}

TEST_F(ScopeFramesTrackerTest, RecordTooLargeForAnyBlockIsDroppedWithoutStalling) {
  // 24-bit samples fill a block at 1048554 words; 28 frames of 40000 exceed it.
  const ScopeShotPlan s = shot(3, 0x1, 28, 40000);
  PollHarness h;
  std::vector<Bytes> frames;
  for (uint32_t i = 0; i < 28; ++i) {
    frames.push_back(testing::shotFrame(s, i));
  }
  Bytes one = testing::scopeRecordPayload(wavePath, 3, 60e6, testing::shotFrameSize(s), frames);
  // The frame numbers run backwards, so the record's span wraps around.
  ScopeShotPlan stream = shot(2, 0x1, 0, 8, 9);
  stream.length = 0;
  stream.preTrigger = 0;
  // Frame 5 takes its samples from raw index 40 to 47, so raw needs all 6 * 8 values although just
  // two frames are sent.
  stream.raw.resize(6 * 8, 1);
  Bytes backwards =
      testing::scopeRecordPayload(wavePath, 2, 60e6, testing::shotFrameSize(stream),
                                  {testing::shotFrame(stream, 5), testing::shotFrame(stream, 2)});
  h.receive(one);
  h.receive(backwards);
  // What is delivered does not matter here; the test rests on the two warnings and on both records
  // having left the queue.
  h.drain();
  EXPECT_EQ(log.count("Packet is not fitting to the block. 28 frames will be ignored."), 1u);
  EXPECT_EQ(log.count("Packet is not fitting to the block. 2 frames will be ignored."), 1u);
  EXPECT_EQ(h.queued(), 0u);
}

// Corrupted records of every kind: the tracker logs and loses data but never
// stalls poll, and no record claims more than the event holds.
TEST_F(ScopeFramesTrackerTest, CorruptedStreamsNeverStallOrOverflow) {
  std::mt19937 rng(11);
  // One harness serves all 300 rounds, so the tracker meets each record in whatever state the
  // damaged ones before it left. The fixed seed makes a failure repeatable.
  PollHarness h;
  for (int round = 0; round < 300; ++round) {
    const uint16_t version = static_cast<uint16_t>(1 + rng() % 7);
    // Sequence numbers are only 0 to 2, so neighbouring rounds often look like parts of the same
    // shot and reach the continuation paths too.
    ScopeShotPlan s = shot(version, static_cast<uint16_t>(rng() % 4), 1 + rng() % 6, 8 * (1 + rng() % 4),
                           static_cast<uint32_t>(rng() % 3));
    const uint32_t first = rng() % s.framesPerShot;
    Bytes payload = testing::shotRecord(wavePath, s, first, 1 + rng() % (s.framesPerShot - first));
    for (int flips = rng() % 6; flips > 0; --flips) {
      // Overwriting starts behind the first 8 bytes and the path, so the record still names
      // wavePath and the damage falls on the fields and frames after it.
      payload[8 + wavePath.size() + rng() % (payload.size() - 8 - wavePath.size())] =
          static_cast<uint8_t>(rng());
    }
    h.receive(std::move(payload));
    for (const Delivered& d : h.drain()) {
      EXPECT_LE(d.samples.size(), 2097108u);
    }
  }
}

// Polls until a pass yields nothing, at most `limit` passes.
std::vector<Delivered> pollUntilDry(PollHarness& h, int limit) {
  std::vector<Delivered> out;
  const auto event = std::make_unique<QVEvent>();
  for (int i = 0; i < limit && h.poll(*event); ++i) {
    out.push_back(testing::readRecord(*event));
  }
  return out;
}

// One frame of a two-frame shot, numbered near 2^24 and announcing 2 M
// samples while holding 8, with a pre-trigger before the data: the missing
// frames before it lie far beyond the 16 samples the shot asks for. Gap
// filling once stepped back and re-offered the record for every one of them
// within a single poll.
TEST_F(ScopeFramesTrackerTest, GapBeyondTheShotLengthCostsNoRepeatedOffers) {
  ScopeShotPlan s = shot(2, 0x1, 2, 8);
  ScopeFrameHeader header = testing::shotFrameHeader(s, 0);
  // The gap before frame 16777214 is far longer than the shot of 16 samples. The 1000000 announced
  // double words mean 2000000 16-bit samples, which still fit a block of 2097108, so the record is
  // not refused for its size alone.
  header.frameNumber = (1u << 24) - 2;
  header.length = 16;
  header.preTrigger = -1000;
  header.dataSizeInDWords = 1000000;
  Bytes frame = testing::encodeScopeFrameHeader(header, 2);
  frame.resize(frame.size() + 16, 0x55);
  PollHarness h;
  h.receive(testing::scopeRecordPayload(wavePath, 2, 60e6, static_cast<uint16_t>(frame.size()), {frame}));

  const std::vector<Delivered> out = pollUntilDry(h, 10);
  // Counting the offers is what catches repeated work within one poll, since the delivered zeros
  // alone would look the same.
  EXPECT_LE(h.offers(), 2u);
  EXPECT_EQ(h.queued(), 0u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].samples, std::vector<int32_t>(16, 0));
  EXPECT_EQ(out[0].flags, 1);
}

// A single-frame shot of 128 samples whose length and pre-trigger ask for
// zeros that fill a block almost to the end, so its own samples do not fit
// behind them. The record once ended its own shot, completed it with zeros
// and started it again, unconsumed: a new block on every poll, for ever.
TEST_F(ScopeFramesTrackerTest, SingleFrameShotOverflowingItsPaddingIsConsumedOnce) {
  const size_t capacity = scopeBlockCapacity(QV_API_LEVEL4, ScopeSampleEncoding::Word16);
  // With a capacity of 2097108 words the padding is 2097044, which leaves 64 words free for the
  // 128 samples. The zeros therefore go out as block 0 and the samples follow whole in block 1.
  const uint32_t padding = static_cast<uint32_t>(capacity - 64);
  ScopeShotPlan s = shot(2, 0x1, 1, 128);
  s.length = 4000000;
  s.triggerBeforeLast = 0;
  s.preTrigger = static_cast<int32_t>(128 + padding);
  PollHarness h;
  h.receive(testing::shotRecord(wavePath, s, 0, 1));

  const std::vector<Delivered> out = pollUntilDry(h, 10);
  EXPECT_EQ(h.queued(), 0u);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].samples, std::vector<int32_t>(padding, 0));
  EXPECT_EQ(out[0].flags, 1);
  EXPECT_EQ(out[1].samples, words(s, 0, 128));
  EXPECT_EQ(out[1].blocknumber, 1u);
}

TEST(ScopeLogThrottle, CountsWarningsWithinTheWindow) {
  ScopeLogThrottle throttle;
  // Times are passed in rather than read from a clock, so the test needs no waiting and steps
  // through the window exactly.
  const auto t0 = TimeTracker::clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(throttle.admit(t0), std::optional<std::string>(""));
  for (int i = 1; i < 10; ++i) {
    EXPECT_FALSE(throttle.admit(t0 + std::chrono::milliseconds(100 * i)));
  }
  // The count covers the nine refused calls since the last admitted one and starts again at zero:
  // the call at 7 s gives +1 at 12 s, and with none refused after that the suffix at 18 s is
  // empty.
  EXPECT_EQ(throttle.admit(t0 + std::chrono::seconds(6)), std::optional<std::string>(" (+9 similar)"));
  EXPECT_FALSE(throttle.admit(t0 + std::chrono::seconds(7)));
  EXPECT_EQ(throttle.admit(t0 + std::chrono::seconds(12)), std::optional<std::string>(" (+1 similar)"));
  EXPECT_EQ(throttle.admit(t0 + std::chrono::seconds(18)), std::optional<std::string>(""));
}

} // namespace
} // namespace vextro
