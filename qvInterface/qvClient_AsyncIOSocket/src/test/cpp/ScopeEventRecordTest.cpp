/*
 * Checks how writeScopeRecord turns a decoded scope block into an event, comparing single fields
 * at their byte offsets. The API level picks one of three record layouts, and with it the value
 * type, the header size and the room left for samples. Most tests take the block from
 * twoChannelBlock, change the few fields they are about, write it into the fixture's event and
 * read the header back with at(). The samples lie in the same data area right behind the header,
 * so a test that cares about them fills scopeSampleArea before the write.
 */
#include "ScopeEventRecord.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vextro {
namespace {

// Copies the bytes because an offset need not be aligned for T. The width of T matters: adjacent
// one-byte fields read as one integer appear with the first byte lowest, as in 0x0101 for two
// enabled channels.
template <typename T> T at(const QVEvent& e, size_t offset) {
  T v;
  std::memcpy(&v, e.data + offset, sizeof v);
  return v;
}

// A block of a 4-frame, 12-bit, two-channel shot whose last frame was
// decoded: 2 x 8 samples per frame, length 16 per channel.
ScopeBlock twoChannelBlock() {
  ScopeBlock b;
  b.shot.valid = true;
  b.shot.encoding = ScopeSampleEncoding::Packed12;
  b.shot.sequence = 42;
  b.shot.rate = 2;
  b.shot.totalFrames = 4;
  b.shot.control = 0x3;
  b.shot.segment = 3;
  b.shot.triggerTS = 5000;
  b.shot.length = 16;
  b.shot.gain0 = 2.0f;
  b.shot.gain1 = 4.0f;
  b.shot.lastTS = 10000;
  b.shot.channelCount = 2;
  // Counts both channels together: 4 frames of 8 make the 32 samples of the block, which is 16 per
  // channel and matches length and samplesDelivered.
  b.shot.dataSizeInSamples = 8;
  b.version = 1;
  b.clock = 1e9;
  // Frames are numbered from 0, so 3 is the last of the 4.
  b.lastFrame = 3;
  b.samples = 32;
  b.samplesDelivered = 16;
  return b;
}

class ScopeEventRecordTest : public ::testing::Test {
protected:
  // Kept on the heap because the event contains its data area of about 4 MiB, too much for many
  // stacks.
  std::unique_ptr<QVEvent> event = std::make_unique<QVEvent>();
};

TEST(ScopeRecordLayout, LevelsChooseTypeHeaderAndCapacity) {
  struct Case {
    QVAPIVersion_enum level;
    QVValueType_enum type;
    size_t header;
    size_t capacity16;
    size_t capacity32;
  };
  // Header and samples share one data area of 4194304 bytes, so the capacity is what the header
  // leaves, divided by the sample size. For level 4 that is (4194304 - 88) / 2 = 2097108 samples
  // of 2 bytes, or 1048554 of 4 bytes. Packed 12-bit samples are unpacked to 2 bytes and packed
  // 24-bit samples to 4.
  const Case cases[] = {
      {QV_API_LEVEL0, VT_SCOPE_WAVE_EX, 376, 2096964, 1048482},
      {QV_API_LEVEL1, VT_SCOPE_WAVE_OLD, 24, 2097140, 1048570},
      {QV_API_LEVEL4, VT_SCOPE_WAVE, 88, 2097108, 1048554},
      {QV_API_LEVEL5, VT_SCOPE_WAVE_EX, 376, 2096964, 1048482},
      {QV_API_LEVEL6, VT_SCOPE_WAVE_EX, 376, 2096964, 1048482},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(scopeRecordLayout(c.level).valueType, c.type);
    EXPECT_EQ(scopeRecordLayout(c.level).headerSize, c.header);
    EXPECT_EQ(scopeBlockCapacity(c.level, ScopeSampleEncoding::Packed12), c.capacity16);
    EXPECT_EQ(scopeBlockCapacity(c.level, ScopeSampleEncoding::Word16), c.capacity16);
    EXPECT_EQ(scopeBlockCapacity(c.level, ScopeSampleEncoding::Packed24), c.capacity32);
  }
}

TEST(ScopeRecordLayout, InputByteCombinesSelectorAndExtension) {
  // Without an extension the selector is passed on as it is. With one, its low three bits stay,
  // bit 3 moves up to bit 4 and the low three bits of the extension go to bits 5 to 7: 9 with 1
  // gives 1 + 16 + 32 = 49. For 8 with 8 the extension bits fall away, but bit 3 still moves,
  // which gives 16.
  const std::tuple<unsigned, unsigned, unsigned> cases[] = {
      {5, 0, 5}, {15, 0, 15}, {5, 1, 37}, {9, 1, 49}, {15, 7, 247}, {8, 8, 16},
  };
  for (const auto& [s, e, expected] : cases) {
    EXPECT_EQ(scopeInputByte(s, e), expected) << s << " " << e;
  }
}

TEST_F(ScopeEventRecordTest, TwoChannelRecordReportsSamplesPerChannel) {
  ScopeBlock b = twoChannelBlock();
  // Gives each group of control bits its own value, so that a mixed-up shift shows: enables in
  // bits 0 and 1, then 2 in bits 2 and 3, 5 in bits 4 to 7, 6 in bits 8 to 11 and 9 in the top
  // four.
  b.shot.control = 0x3 | (0x5 << 4) | (0x6 << 8) | (0x2 << 2) | (0x9 << 12);
  ASSERT_EQ(writeScopeRecord(*event, QV_API_LEVEL4, "/dev1/scopes/0/wave", b), ScopeRecordResult::Written);
  EXPECT_EQ(event->valueType, VT_SCOPE_WAVE);
  EXPECT_EQ(event->count, 1u);
  EXPECT_STREQ(event->path, "/dev1/scopes/0/wave");
  EXPECT_EQ(event->value, event->data);
  EXPECT_EQ(event->length, 88u + 32 * 2);
  EXPECT_EQ(at<uint64_t>(*event, 8), 5000u);
  // The sample interval is 2^rate clock ticks: 4 / 1e9 s.
  EXPECT_DOUBLE_EQ(at<double>(*event, 16), 4e-9);
  EXPECT_EQ(at<uint32_t>(*event, 24), 0x0101u); // channelenable 1, 1, 0, 0
  EXPECT_EQ(event->data[28], 5);
  EXPECT_EQ(event->data[29], 6);
  EXPECT_EQ(event->data[32], 2);
  EXPECT_EQ(event->data[33], 9);
  EXPECT_EQ(at<uint32_t>(*event, 40), 0u);
  // The gain is spread over the full scale of a signed 16-bit sample, hence the division by 2^15.
  EXPECT_FLOAT_EQ(at<float>(*event, 44), 2.0f / 32768);
  EXPECT_FLOAT_EQ(at<float>(*event, 48), 4.0f / 32768);
  EXPECT_EQ(at<float>(*event, 52), 0.0f);
  EXPECT_EQ(at<uint32_t>(*event, 60), 42u);
  EXPECT_EQ(at<uint32_t>(*event, 64), 3u);
  EXPECT_EQ(at<uint32_t>(*event, 68), 0u);
  EXPECT_EQ(at<uint64_t>(*event, 72), 16u);
  EXPECT_EQ(event->data[80], 0); // datatransfermode
  EXPECT_EQ(event->data[81], 1); // blockmarker
  EXPECT_EQ(event->data[82], 0); // flags
  EXPECT_EQ(event->data[83], 4); // sampleformat
  // The 32 samples of the block divided by its two channels.
  EXPECT_EQ(at<uint32_t>(*event, 84), 16u);
}

TEST_F(ScopeEventRecordTest, TwentyFourBitDataScalesWithTwoToThe31) {
  ScopeBlock b = twoChannelBlock();
  b.shot.encoding = ScopeSampleEncoding::Packed24;
  // Only channel 2 is enabled. Its scaling must still appear in the second slot, with the first
  // one zero, although the data holds a single channel.
  b.shot.control = 0x2;
  b.shot.channelCount = 1;
  ASSERT_EQ(writeScopeRecord(*event, QV_API_LEVEL4, "/p", b), ScopeRecordResult::Written);
  EXPECT_EQ(event->data[83], 5);
  EXPECT_EQ(event->length, 88u + 32 * 4);
  EXPECT_EQ(at<uint32_t>(*event, 24), 0x0100u); // only channel 2
  EXPECT_EQ(at<float>(*event, 44), 0.0f);
  EXPECT_FLOAT_EQ(at<float>(*event, 48), 4.0f / 2147483648.0f);
  // With one channel the sample count is not halved.
  EXPECT_EQ(at<uint32_t>(*event, 84), 32u);
}

TEST_F(ScopeEventRecordTest, ChannelOneCountsAsEnabledWithoutEnables) {
  ScopeBlock b = twoChannelBlock();
  // Neither enable bit is set, yet both inputs are given, and the extension below sets a bandwidth
  // limit for both channels. Only what belongs to channel 1 may reach the record.
  b.shot.control = 0x0 | (0x7 << 4) | (0x3 << 8);
  b.shot.inputExtension = 0x1000 | 0x2000;
  b.shot.channelCount = 1;
  writeScopeRecord(*event, QV_API_LEVEL4, "/p", b);
  EXPECT_EQ(at<uint32_t>(*event, 24), 0x0001u);
  EXPECT_EQ(at<uint16_t>(*event, 28), 7u);      // channel 2's input not reported
  EXPECT_EQ(at<uint32_t>(*event, 36), 0x0001u); // bandwidth limit of channel 1 only
}

TEST_F(ScopeEventRecordTest, ModeMarkerAndFlagsFollowTheBlocksPlace) {
  struct Case {
    const char* name;
    uint32_t totalFrames;
    uint32_t blocksDelivered;
    int64_t lastFrame;
    uint64_t delivered;
    bool noLoss;
    uint8_t mode, marker, flags;
  };
  // The mode is 3 for a single-frame shot, 0 when one block holds the whole shot and 1 when it is
  // spread over several. The marker is 1 on the block that ends the shot, which is so when the
  // last frame is decoded or when the samples delivered reach the length, as with 16 of 16 at
  // frame 2. Loss sets the flag and leaves the other two alone.
  const Case cases[] = {
      {"single frame", 1, 0, 0, 16, true, 3, 1, 0},
      {"whole shot in one block", 4, 0, 3, 16, true, 0, 1, 0},
      {"first of several blocks", 4, 0, 1, 8, true, 1, 0, 0},
      {"later block", 4, 1, 3, 16, true, 1, 1, 0},
      {"length reached before the last frame", 4, 0, 2, 16, true, 0, 1, 0},
      {"frames missing, lossy", 4, 0, 1, 8, false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopeBlock b = twoChannelBlock();
    b.shot.totalFrames = c.totalFrames;
    b.blocksDelivered = c.blocksDelivered;
    b.lastFrame = c.lastFrame;
    b.samplesDelivered = c.delivered;
    b.noLoss = c.noLoss;
    ASSERT_EQ(writeScopeRecord(*event, QV_API_LEVEL4, "/p", b), ScopeRecordResult::Written);
    EXPECT_EQ(event->data[80], c.mode);
    EXPECT_EQ(event->data[81], c.marker);
    EXPECT_EQ(event->data[82], c.flags);
    EXPECT_EQ(at<uint32_t>(*event, 68), c.blocksDelivered);
  }
}

TEST_F(ScopeEventRecordTest, TimestampCountsBackFromTheShotsLastSample) {
  ScopeBlock b = twoChannelBlock(); // rate 2: 4 ticks per sample
  b.lastFrame = 1;                  // 2 frames of 8 samples follow: 8 per channel
  writeScopeRecord(*event, QV_API_LEVEL4, "/p", b);
  // Of the 8 samples per channel still to come, the last one lies at lastTS, so the first of them
  // is 7 intervals earlier: 10000 - 28 = 9972.
  EXPECT_EQ(at<uint64_t>(*event, 0), 10000u - (8 - 1) * 4);
  b.lastFrame = 3;
  // The cut-off also counts both channels, so 4 samples mean 2 per channel and one interval back
  // from the end.
  b.cutOff = 4;
  writeScopeRecord(*event, QV_API_LEVEL4, "/p", b);
  EXPECT_EQ(at<uint64_t>(*event, 0), 10000u - (2 - 1) * 4);
  b.cutOff = 0;
  writeScopeRecord(*event, QV_API_LEVEL4, "/p", b);
  // With nothing left after the block, the same formula gives -1 intervals, which puts the
  // timestamp one sample behind the last one.
  EXPECT_EQ(at<uint64_t>(*event, 0), 10000u + 4);
  // A shift this large must yield an interval of 0 ticks, not undefined behaviour, so the
  // timestamp is lastTS itself.
  b.shot.rate = 200; // shifted out entirely
  b.lastFrame = 1;
  writeScopeRecord(*event, QV_API_LEVEL4, "/p", b);
  EXPECT_EQ(at<uint64_t>(*event, 0), 10000u);
  // A single-frame shot does no counting back and takes the block's own timestamp.
  b.shot.totalFrames = 1;
  b.shotTimestamp = 777;
  writeScopeRecord(*event, QV_API_LEVEL4, "/p", b);
  EXPECT_EQ(at<uint64_t>(*event, 0), 777u);
}

TEST_F(ScopeEventRecordTest, ExtendedRecordAddsOffsetsAndSegmentsOfExtendedFrames) {
  // Dirties the header area first, so that a byte the writer leaves out is seen as 0xCD in the
  // loop below.
  std::memset(event->data, 0xCD, 376);
  ScopeBlock b = twoChannelBlock();
  b.shot.channelOffset0 = 0.25;
  b.shot.channelOffset1 = -0.5;
  b.shot.totalSegments = 6;
  b.version = 5;
  ASSERT_EQ(writeScopeRecord(*event, QV_API_LEVEL6, "/p", b), ScopeRecordResult::Written);
  EXPECT_EQ(event->valueType, VT_SCOPE_WAVE_EX);
  EXPECT_EQ(event->length, 376u + 64);
  EXPECT_EQ(at<uint32_t>(*event, 84), 16u);
  EXPECT_EQ(at<double>(*event, 88), 0.25);
  EXPECT_EQ(at<double>(*event, 96), -0.5);
  EXPECT_EQ(at<double>(*event, 104), 0.0);
  EXPECT_EQ(at<uint32_t>(*event, 120), 6u);
  for (size_t i = 124; i < 376; ++i) {
    ASSERT_EQ(event->data[i], 0) << i;
  }
  // The shot still holds offsets and segments, but frames of version 1 do not carry them, so the
  // record must show zeros.
  b.version = 1;
  writeScopeRecord(*event, QV_API_LEVEL5, "/p", b);
  EXPECT_EQ(at<double>(*event, 88), 0.0);
  EXPECT_EQ(at<uint32_t>(*event, 120), 0u);
}

TEST_F(ScopeEventRecordTest, OldRecordKeepsChannelOneOfTheFirstBlock) {
  ScopeBlock b = twoChannelBlock();
  b.samples = 8;
  b.shot.control = 0x3 | (0x4 << 12);
  b.shot.inputExtension = 0x1000;
  int16_t* s = reinterpret_cast<int16_t*>(scopeSampleArea(*event, QV_API_LEVEL1));
  for (int16_t i = 0; i < 8; ++i) {
    // The channels are interleaved: even places hold channel 1 as 100, 102, 104, 106, odd places
    // hold -1 for channel 2. The write closes the gaps in place, so the first four samples are
    // then channel 1 alone.
    s[i] = static_cast<int16_t>(i % 2 == 0 ? 100 + i : -1);
  }
  ASSERT_EQ(writeScopeRecord(*event, QV_API_LEVEL1, "/p", b), ScopeRecordResult::Written);
  EXPECT_EQ(event->valueType, VT_SCOPE_WAVE_OLD);
  EXPECT_EQ(event->length, 24u + 4 * 2);
  EXPECT_DOUBLE_EQ(at<double>(*event, 0), 4e-9);
  EXPECT_EQ(at<uint32_t>(*event, 8), 0u);
  EXPECT_EQ(at<uint32_t>(*event, 12), 4u);
  EXPECT_EQ(at<uint32_t>(*event, 16), 1u);
  EXPECT_EQ(at<uint32_t>(*event, 20), 4u);
  EXPECT_EQ((std::vector<int16_t>(s, s + 4)), (std::vector<int16_t>{100, 102, 104, 106}));

  // Second pass with loss and only channel 2 enabled: the channel index becomes 1, the flag
  // 0xFFFF, and all 8 samples count because there is no second channel to remove.
  b.noLoss = false;
  b.shot.control = 0x2;
  b.shot.channelCount = 1;
  writeScopeRecord(*event, QV_API_LEVEL1, "/p", b);
  EXPECT_EQ(at<uint32_t>(*event, 8), 1u);
  EXPECT_EQ(at<uint32_t>(*event, 16), 0xFFFFu);
  EXPECT_EQ(at<uint32_t>(*event, 20), 8u);
}

TEST_F(ScopeEventRecordTest, OldRecordMarksAnIncompleteShotAsLossy) {
  // This level takes only the first block of a shot: a block that leaves
  // frames of the shot behind is all the caller will see of it.
  struct Case {
    const char* name;
    uint32_t totalFrames;
    int64_t lastFrame;
    uint64_t delivered;
    bool noLoss;
    uint32_t flag;
  };
  // The flag is 1 for a complete shot and 0xFFFF for a lossy one. A multi-frame shot is complete
  // when its last frame is decoded or its length is reached; either is enough. A single frame is
  // not tested for this, so it gets 1 even with nothing decoded.
  const Case cases[] = {
      {"whole shot", 4, 3, 16, true, 1},
      {"frames still to come, length not reached", 4, 1, 8, true, 0xFFFF},
      {"length reached before the last frame", 4, 2, 16, true, 1},
      {"last frame decoded, fewer samples than the length", 4, 3, 8, true, 1},
      {"padding or missing frames", 4, 3, 16, false, 0xFFFF},
      {"single frame", 1, 0, 16, true, 1},
      {"single frame, nothing decoded yet", 1, -1, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopeBlock b = twoChannelBlock();
    b.shot.inputExtension = 0x1000;
    b.shot.totalFrames = c.totalFrames;
    b.lastFrame = c.lastFrame;
    b.samplesDelivered = c.delivered;
    b.noLoss = c.noLoss;
    ASSERT_EQ(writeScopeRecord(*event, QV_API_LEVEL1, "/p", b), ScopeRecordResult::Written);
    EXPECT_EQ(at<uint32_t>(*event, 16), c.flag);
  }
}

TEST_F(ScopeEventRecordTest, OldRecordRefusesLaterBlocksAndWideSamples) {
  testing::LogCapture cap(logging::trace);
  ScopeBlock b = twoChannelBlock();
  b.blocksDelivered = 1;
  // Serves as a marker: if it is still there at the end, the refused blocks left the event
  // untouched.
  event->valueType = VT_NONE;
  EXPECT_EQ(writeScopeRecord(*event, QV_API_LEVEL1, "/p", b), ScopeRecordResult::Discarded);
  EXPECT_EQ(cap.count("API v1 doesn't support block transfer, not fitting scope data discarded."), 1u);
  // Makes this the first block again, so that only the sample width can be the reason for the
  // second refusal.
  b.blocksDelivered = 0;
  b.shot.encoding = ScopeSampleEncoding::Packed24;
  EXPECT_EQ(writeScopeRecord(*event, QV_API_LEVEL1, "/p", b), ScopeRecordResult::Discarded);
  EXPECT_EQ(event->valueType, VT_NONE);
}

TEST_F(ScopeEventRecordTest, EmptyOrOversizedBlocks) {
  ScopeBlock b = twoChannelBlock();
  b.samples = 0;
  event->valueType = VT_NONE;
  EXPECT_EQ(writeScopeRecord(*event, QV_API_LEVEL4, "/p", b), ScopeRecordResult::NoSamples);
  EXPECT_EQ(event->valueType, VT_NONE);
  // Far more samples than fit. The write is cut to the capacity of 2097108, which fills the event
  // exactly to maxDataSize and leaves 1048554 samples per channel.
  b.samples = 1ull << 40;
  ASSERT_EQ(writeScopeRecord(*event, QV_API_LEVEL4, "/p", b), ScopeRecordResult::Written);
  EXPECT_EQ(event->length, QVEvent::maxDataSize);
  EXPECT_EQ(at<uint32_t>(*event, 84), 2097108u / 2);
}

} // namespace
} // namespace vextro
