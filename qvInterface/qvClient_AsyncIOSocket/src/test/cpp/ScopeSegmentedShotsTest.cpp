#include "LogCapture.hpp"
#include "ScopeFrameTestData.hpp"
#include "ScopeFramesPollHarness.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace {

using testing::Bytes;
using testing::Delivered;
using testing::PollHarness;
using testing::ScopeShotPlan;

const std::string segmentsPath = "/dev1/scopes/0/wave";
// Frames of one fixed size, as a device sends them: 384 words of 16-bit
// samples, 768 sample words over the enabled channels. A segment that
// leaves its last frame part empty pads it with zeros.
constexpr uint32_t frameSamples = 768;
constexpr uint8_t rate = 1;

uint32_t channelsOf(uint16_t control) {
  return (control & 3) == 3 ? 2 : 1;
}

int32_t sampleValue(uint32_t segment, uint32_t i, uint32_t channel) {
  return static_cast<int32_t>((segment * 4099 + i * 37 + channel * 1000) % 60000) - 30000;
}

// Segment k of a recording of `total`: a shot of its own, triggered at its
// first sample.
ScopeShotPlan segmentShot(uint16_t control, uint32_t length, uint16_t k, uint16_t total) {
  const uint32_t ch = channelsOf(control);
  ScopeShotPlan s;
  s.version = 6; // 16-bit samples, extended headers
  s.control = control;
  s.sequence = 100u + k;
  s.rate = rate;
  s.length = length;
  s.segment = k;
  s.totalSegments = total;
  s.samplesPerFrame = frameSamples;
  s.framesPerShot = (length * ch + frameSamples - 1) / frameSamples;
  s.lastTS = 5000000 + uint64_t(k) * 100000;
  s.triggerBeforeLast = uint64_t(s.framesPerShot) * frameSamples / ch - 1;
  for (uint32_t i = 0; i < length; ++i) {
    for (uint32_t c = 0; c < ch; ++c) {
      s.raw.push_back(sampleValue(k, i, c));
    }
  }
  s.raw.resize(size_t(s.framesPerShot) * frameSamples, 0);
  return s;
}

// Segments short enough for one frame were taken as frames of a stream:
// placed by their pre-trigger alone, which skipped every sample, and never
// cut to their length. The scope module got zeros flagged as lost, or
// nothing at all.
TEST(ScopeSegmentedShotsTest, EverySegmentArrivesWholeWhateverFramesItFills) {
  struct Case {
    uint16_t control;
    uint32_t length;
  };
  const Case shapes[] = {
      {0x3, 255}, {0x3, 256}, {0x3, 257}, {0x3, 383}, {0x3, 384}, {0x3, 385}, {0x3, 512}, {0x3, 4096},
      {0x1, 256}, {0x1, 767}, {0x1, 768}, {0x1, 769}, {0x1, 1024},
  };
  for (const Case& c : shapes) {
    for (const uint16_t segments : {1, 4}) {
      for (const bool pollEachRecord : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "channels " << channelsOf(c.control) << ", length " << c.length
                                          << ", segments " << segments << ", poll each record "
                                          << pollEachRecord);
        testing::LogCapture log{logging::warning};
        PollHarness h(QV_API_LEVEL6);
        std::vector<Delivered> out;
        std::vector<ScopeShotPlan> plans;
        for (uint16_t k = 0; k < segments; ++k) {
          plans.push_back(segmentShot(c.control, c.length, k, segments));
          for (uint32_t f = 0; f < plans.back().framesPerShot; ++f) {
            h.receive(testing::shotRecord(segmentsPath, plans.back(), f, 1));
            if (pollEachRecord) {
              const std::vector<Delivered> got = h.drain();
              out.insert(out.end(), got.begin(), got.end());
            }
          }
        }
        const std::vector<Delivered> rest = h.drain();
        out.insert(out.end(), rest.begin(), rest.end());

        ASSERT_EQ(out.size(), segments);
        const uint32_t ch = channelsOf(c.control);
        for (uint16_t k = 0; k < segments; ++k) {
          SCOPED_TRACE(k);
          const Delivered& d = out[k];
          const ScopeShotPlan& s = plans[k];
          EXPECT_EQ(d.valueType, VT_SCOPE_WAVE_EX);
          EXPECT_EQ(d.sequencenumber, s.sequence);
          EXPECT_EQ(d.segmentnumber, k);
          EXPECT_EQ(d.totalsegments, segments);
          EXPECT_EQ(d.blocknumber, 0u);
          EXPECT_EQ(d.datatransfermode, 0);
          EXPECT_EQ(d.blockmarker, 1);
          EXPECT_EQ(d.flags, 0);
          EXPECT_EQ(d.totalsamples, c.length);
          EXPECT_EQ(d.samplecount, c.length);
          // One sample period past the last sample, like every shot.
          EXPECT_EQ(d.timestamp, s.lastTS - (s.triggerBeforeLast << rate) + (uint64_t(c.length) << rate));
          EXPECT_TRUE(d.samples == std::vector<int32_t>(s.raw.begin(), s.raw.begin() + c.length * ch));
        }
        EXPECT_EQ(h.queued(), 0u);
        EXPECT_TRUE(log.messages().empty());
      }
    }
  }
}

// Frame `number` of a stream of single-frame shots: its pre-trigger counts
// the whole frame, its trigger its first sample.
Bytes streamedFrameRecord(uint32_t number, const std::vector<int32_t>& raw, uint32_t perChannel) {
  ScopeShotPlan s;
  s.version = 2;
  s.control = 0x3;
  s.rate = rate;
  s.length = perChannel;
  s.preTrigger = static_cast<int32_t>(perChannel);
  s.samplesPerFrame = static_cast<uint32_t>(raw.size());
  s.lastTS = 7000000 + (uint64_t(number + 1) * perChannel - 1) * (1u << rate);
  s.triggerBeforeLast = perChannel - 1;
  ScopeFrameHeader header = testing::shotFrameHeader(s, number);
  Bytes frame = testing::encodeScopeFrameHeader(header, s.version);
  const Bytes packed = testing::packScopeSamples(ScopeSampleEncoding::Word16, raw);
  frame.insert(frame.end(), packed.begin(), packed.end());
  return testing::scopeRecordPayload(segmentsPath, s.version, s.clock, static_cast<uint16_t>(frame.size()),
                                     {frame});
}

// The frames of a stream look like shots of one frame, the first one
// numbered 0; they stay frames of a stream, whole and handed out as they come.
TEST(ScopeSegmentedShotsTest, FramesOfAStreamStayWholeFromTheirFirstOn) {
  testing::LogCapture log{logging::warning};
  PollHarness h(QV_API_LEVEL4);
  const uint32_t perChannel = frameSamples / 2;
  for (uint32_t number = 0; number < 4; ++number) {
    SCOPED_TRACE(number);
    std::vector<int32_t> raw;
    for (uint32_t i = 0; i < perChannel; ++i) {
      for (uint32_t c = 0; c < 2; ++c) {
        raw.push_back(sampleValue(number, i, c));
      }
    }
    h.receive(streamedFrameRecord(number, raw, perChannel));
    const std::vector<Delivered> out = h.drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].datatransfermode, 3);
    EXPECT_EQ(out[0].blockmarker, 1);
    EXPECT_EQ(out[0].flags, 0);
    EXPECT_EQ(out[0].samplecount, perChannel);
    EXPECT_EQ(out[0].timestamp, 7000000 + (uint64_t(number + 1) * perChannel - 1) * (1u << rate));
    EXPECT_TRUE(out[0].samples == raw);
  }
  EXPECT_TRUE(log.messages().empty());
}

} // namespace
} // namespace vextro
