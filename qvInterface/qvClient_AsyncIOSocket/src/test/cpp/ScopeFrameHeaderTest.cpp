/*
 * Checks the decoding of scope data in two steps: parseScopeFrameRecord splits a payload into
 * path, version, clock and a run of equally sized frames, and decodeFrameHeader reads the header
 * at the start of one frame. The version links the two, as it decides the sample encoding and
 * whether the header is the short one of 52 bytes or the extended one of 76. Inputs are built with
 * the encoders from the test data header. Both results point into the bytes they were given, so
 * those must outlive them.
 */
#include "ScopeFrameHeader.hpp"
#include "ScopeFrameRecord.hpp"
#include "ScopeFrameTestData.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace {

using testing::Bytes;

// The multi-byte values are mostly made of differing bytes, so that a wrong byte order or field
// width changes them. The control word has both low bits set and therefore describes two channels.
ScopeFrameHeader sampleHeader() {
  ScopeFrameHeader h;
  h.sequence = 0xABCDEF;
  h.rate = 3;
  h.totalFrames = 0x123456;
  h.control = 0xA5C3;
  h.frameNumber = 0x000102;
  h.segment = 7;
  h.missedTriggers = 9;
  h.triggerTS = 0x1122334455667788ull;
  h.length = 4096;
  h.gain0 = 0.5f;
  h.gain1 = 1.25f;
  h.preTrigger = -12;
  h.dataSizeInDWords = 3;
  h.lastTS = 0x99AABBCCDDEEFF00ull;
  h.channelOffset0 = -0.25;
  h.channelOffset1 = 2.5;
  h.totalSegments = 4;
  h.inputExtension = 0x3021;
  return h;
}

// The sample bytes are filler; the tests look only at where they start and how many there are.
Bytes frameOf(const ScopeFrameHeader& h, uint16_t version, size_t sampleBytes) {
  Bytes f = testing::encodeScopeFrameHeader(h, version);
  f.resize(f.size() + sampleBytes, 0x5A);
  return f;
}

TEST(ScopeFrameHeader, DecodesEveryFieldOfTheShortAndTheExtendedHeader) {
  const ScopeFrameHeader in = sampleHeader();
  for (uint16_t version : {1, 5}) {
    SCOPED_TRACE(version);
    const Bytes f = frameOf(in, version, 12);
    const ScopeFrameHeader h = decodeFrameHeader(f.data(), f.size(), version);
    const bool extended = version == 5;
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.encoding, ScopeSampleEncoding::Packed12);
    EXPECT_EQ(h.sequence, in.sequence);
    EXPECT_EQ(h.rate, in.rate);
    EXPECT_EQ(h.totalFrames, in.totalFrames);
    EXPECT_EQ(h.control, in.control);
    EXPECT_EQ(h.frameNumber, in.frameNumber);
    EXPECT_EQ(h.segment, in.segment);
    EXPECT_EQ(h.missedTriggers, in.missedTriggers);
    EXPECT_EQ(h.triggerTS, in.triggerTS);
    EXPECT_EQ(h.length, in.length);
    EXPECT_EQ(h.gain0, in.gain0);
    EXPECT_EQ(h.gain1, in.gain1);
    EXPECT_EQ(h.preTrigger, in.preTrigger);
    EXPECT_EQ(h.dataSizeInDWords, in.dataSizeInDWords);
    EXPECT_EQ(h.lastTS, in.lastTS);
    // The short header ends before these fields, so they must come out as zero and not as whatever
    // the following sample bytes hold.
    EXPECT_EQ(h.channelOffset0, extended ? in.channelOffset0 : 0.0);
    EXPECT_EQ(h.channelOffset1, extended ? in.channelOffset1 : 0.0);
    EXPECT_EQ(h.totalSegments, extended ? in.totalSegments : 0);
    EXPECT_EQ(h.inputExtension, extended ? in.inputExtension : 0);
    EXPECT_EQ(h.channelCount, 2u);
    EXPECT_EQ(h.samples, f.data() + (extended ? 76 : 52));
    EXPECT_EQ(h.sampleBytes, 12u);
  }
}

TEST(ScopeFrameHeader, ChannelCountIsTwoOnlyWithBothEnables) {
  // Only the two lowest control bits matter: 0xFFF3 has both and gives 2, while 0xFFFC has neither
  // and still counts as one channel.
  const std::pair<uint16_t, uint32_t> cases[] = {{0x0, 1}, {0x1, 1},    {0x2, 1},
                                                 {0x3, 2}, {0xFFF3, 2}, {0xFFFC, 1}};
  for (const auto& [control, channels] : cases) {
    ScopeFrameHeader in;
    in.control = control;
    const Bytes f = frameOf(in, 2, 0);
    EXPECT_EQ(decodeFrameHeader(f.data(), f.size(), 2).channelCount, channels) << control;
  }
}

TEST(ScopeFrameHeader, SamplesPerFrameFollowTheEncoding) {
  // Three double words are 12 bytes, which hold 8 samples of 12 bits, 6 of 16 bits or 4 of 24
  // bits. Versions 5 to 7 repeat the encodings of 1 to 3 with the extended header.
  const std::pair<uint16_t, uint64_t> cases[] = {{1, 8}, {2, 6}, {3, 4}, {5, 8}, {6, 6}, {7, 4}};
  ScopeFrameHeader in;
  in.dataSizeInDWords = 3;
  for (const auto& [version, samples] : cases) {
    const Bytes f = frameOf(in, version, 12);
    EXPECT_EQ(decodeFrameHeader(f.data(), f.size(), version).dataSizeInSamples, samples) << version;
  }
  // The product exceeds 32 bits, so the calculation has to be done in 64 bits; it gives
  // 11453246120. The frame has no sample bytes at all, which shows that the count comes from the
  // header field alone.
  in.dataSizeInDWords = 0xFFFFFFFF;
  const Bytes f = frameOf(in, 1, 0);
  EXPECT_EQ(decodeFrameHeader(f.data(), f.size(), 1).dataSizeInSamples, 0xFFFFFFFFull * 8 / 3);
}

TEST(ScopeFrameHeader, NoEncodingOrAShortFrameIsInvalid) {
  const Bytes f = frameOf(sampleHeader(), 5, 0);
  // Versions 0 and 4 name no sample encoding, so even a frame of full length is rejected.
  EXPECT_FALSE(decodeFrameHeader(f.data(), f.size(), 0).valid);
  EXPECT_FALSE(decodeFrameHeader(f.data(), f.size(), 4).valid);
  // One byte less than the extended header needs; the next line does the same for the short one.
  EXPECT_FALSE(decodeFrameHeader(f.data(), 75, 5).valid);
  EXPECT_FALSE(decodeFrameHeader(f.data(), 51, 1).valid);
  EXPECT_FALSE(decodeFrameHeader(nullptr, 0, 1).valid);
  // A header with nothing behind it is still valid and simply has no samples.
  const ScopeFrameHeader empty = decodeFrameHeader(f.data(), 76, 5);
  ASSERT_TRUE(empty.valid);
  EXPECT_EQ(empty.sampleBytes, 0u);
}

TEST(ScopeFrameHeader, TextListsTheFieldsInDecimal) {
  const Bytes f = frameOf(sampleHeader(), 1, 12);
  EXPECT_EQ(frameHeaderText(decodeFrameHeader(f.data(), f.size(), 1)),
            "[sequence=11259375, totalFrames=1193046, frameNumber=258, control=42435, channelCount=2, "
            "segment=7, missedTriggers=9, rate=3, length=4096, preTrigger=-12, dataSizeInDWords=3, "
            "triggerTS=1234605616436508552, lastTS=11072869122414935808, gain0=0.500000, "
            "gain1=1.250000, dataSizeInSamples=8]");
}

TEST(ScopeFrameRecord, CurrentFormCarriesVersionClockAndFrameSize) {
  const Bytes frame = frameOf(sampleHeader(), 5, 0);
  const Bytes payload = testing::scopeRecordPayload("/dev1/scopes/0/wave", 5, 1.8e9, 76, {frame, frame});
  const ScopeFrameRecord r = parseScopeFrameRecord(payload.data(), payload.size());
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.path, "/dev1/scopes/0/wave");
  EXPECT_EQ(r.version, 5);
  EXPECT_EQ(r.clock, 1.8e9);
  EXPECT_EQ(r.frameSize, 76);
  EXPECT_EQ(r.headerSize(), 76u);
  EXPECT_EQ(r.frameCount, 2u);
  // The frames lie back to back at the end of the payload, so the second of two is its last 76
  // bytes.
  EXPECT_EQ(r.frame(1), payload.data() + payload.size() - 76);
}

TEST(ScopeFrameRecord, OlderFormDerivesVersionAndClockFromTheFrameSize) {
  struct Case {
    uint16_t frameSize;
    uint16_t version;
    double clock;
  };
  // This form carries no version or clock, so the frame size has to tell: 52 and 116 mean version
  // 1 at 1.8 GHz, 120 means version 2 at 60 MHz. An unknown size such as 118 gives version 0 and
  // clock 0, yet the record itself stays valid.
  for (const Case& c :
       {Case{116, 1, 1.8e9}, Case{52, 1, 1.8e9}, Case{120, 2, 60000000.0}, Case{118, 0, 0.0}}) {
    SCOPED_TRACE(c.frameSize);
    Bytes p;
    testing::append<uint16_t>(p, 35);
    testing::append<uint32_t>(p, 1);
    testing::append<uint16_t>(p, 1);
    p.push_back('/');
    testing::append<uint16_t>(p, c.frameSize);
    p.resize(p.size() + c.frameSize, 0);
    const ScopeFrameRecord r = parseScopeFrameRecord(p.data(), p.size());
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.clock, c.clock);
    EXPECT_EQ(r.frameSize, c.frameSize);
    EXPECT_EQ(r.frameCount, 1u);
    // The frames start after 2 + 4 + 2 bytes of header, 1 byte of path and 2 bytes of frame size.
    EXPECT_EQ(r.frames, p.data() + 11);
  }
}

TEST(ScopeFrameRecord, FrameCountIsWhatTheBytesHoldAtMost) {
  // The short header of 52 bytes and 8 sample bytes make the 60 announced as the frame size.
  const Bytes frame = frameOf(sampleHeader(), 2, 8);
  const Bytes three = testing::scopeRecordPayload("/p", 2, 1e9, 60, {frame, frame, frame}, 1000000);
  EXPECT_EQ(parseScopeFrameRecord(three.data(), three.size()).announcedFrames, 1000000u);
  EXPECT_EQ(parseScopeFrameRecord(three.data(), three.size()).frameCount, 3u);
  // With one byte missing the third frame is incomplete and does not count.
  EXPECT_EQ(parseScopeFrameRecord(three.data(), three.size() - 1).frameCount, 2u);
  // The announced number is a limit too: bytes for three frames are there, but only one may be
  // read.
  const Bytes fewer = testing::scopeRecordPayload("/p", 2, 1e9, 60, {frame, frame, frame}, 1);
  EXPECT_EQ(parseScopeFrameRecord(fewer.data(), fewer.size()).frameCount, 1u);
  // A frame size of zero must give no frames, not a division by zero.
  const Bytes zeroSize = testing::scopeRecordPayload("/p", 2, 1e9, 0, {frame}, 5);
  EXPECT_EQ(parseScopeFrameRecord(zeroSize.data(), zeroSize.size()).frameCount, 0u);
}

TEST(ScopeFrameRecord, TruncatedPayloadsAreInvalid) {
  const Bytes payload = testing::scopeRecordPayload("/abc", 2, 1e9, 60, {});
  // 8 header bytes + 4 path bytes + 12 form bytes.
  ASSERT_EQ(payload.size(), 24u);
  EXPECT_TRUE(parseScopeFrameRecord(payload.data(), payload.size()).valid);
  // The lengths lie at and next to the ends of the parts: 8 closes the header, 12 the path, and 23
  // is one byte short of the whole.
  for (size_t n : {0, 7, 8, 11, 12, 13, 23}) {
    EXPECT_FALSE(parseScopeFrameRecord(payload.data(), n).valid) << n;
  }
  // A path may have at most 255 characters; one more makes the record invalid although all its
  // bytes are there.
  Bytes longPath = testing::scopeRecordPayload(std::string(256, 'a'), 2, 1e9, 60, {});
  EXPECT_FALSE(parseScopeFrameRecord(longPath.data(), longPath.size()).valid);
  Bytes maxPath = testing::scopeRecordPayload(std::string(255, 'a'), 2, 1e9, 60, {});
  EXPECT_TRUE(parseScopeFrameRecord(maxPath.data(), maxPath.size()).valid);
}

} // namespace
} // namespace vextro
