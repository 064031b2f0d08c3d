// The scope records that the client writes into an event are the ones the
// scope node decodes: one layout, checked from both ends.

#include "CoreNode/CoreNodeFactory.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreNode/qvScopeWave.hpp"
#include "ScopeEventRecord.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace vextro;

namespace {

// The argument counts values over both channels, while length and samplesDelivered count per
// channel: 8 values make 4 each.
ScopeBlock twoChannelBlock(uint64_t samples) {
  ScopeBlock b;
  b.shot.valid = true;
  b.shot.encoding = ScopeSampleEncoding::Word16;
  b.shot.sequence = 7;
  b.shot.rate = 2;
  b.shot.totalFrames = 1;
  // Packs to 0x523. The lowest digit enables both channels, the next selects input 2 for the first
  // and the highest input 5 for the second, as the checks below confirm.
  b.shot.control = 0x3 | (0x2 << 4) | (0x5 << 8);
  b.shot.segment = 3;
  b.shot.triggerTS = 5000;
  b.shot.length = static_cast<uint32_t>(samples / 2);
  b.shot.gain0 = 1.0f;
  b.shot.gain1 = 0.5f;
  b.shot.lastTS = 9000;
  b.shot.channelCount = 2;
  b.version = 2;
  b.clock = 60e6;
  b.shotTimestamp = 9000;
  b.samples = samples;
  b.samplesDelivered = samples / 2;
  return b;
}

} // namespace

TEST(ScopeRecordRoundTrip, WrittenRecordsDecodeToTheSameWave) {
  // The level decides where the samples go and what record is written, so the node must be created
  // with the same level.
  for (QVAPIVersion_enum level : {QV_API_LEVEL4, QV_API_LEVEL6}) {
    auto event = std::make_unique<QVEvent>();
    const ScopeBlock block = twoChannelBlock(8);
    const int16_t source[8] = {1, -1, 2, -2, 3, -3, 32767, -32768};
    // The samples are placed in the event first, and the writer is then called on the same event
    // with the same level. It must leave these 16 bytes as they are.
    std::memcpy(scopeSampleArea(*event, level), source, sizeof source);
    ASSERT_EQ(writeScopeRecord(*event, level, "/dev1/scopes/0/wave", block), ScopeRecordResult::Written);

    auto node = createNodeWithChunk(*event, level);
    node->appendData(*event);
    auto& data = dynamic_cast<qvData<qvScopeWave>&>(*node);
    ASSERT_EQ(data.lastDataChunk()->samples.size(), 1u) << level;
    const qvScopeWave& wave = data.lastDataChunk()->samples.front();
    EXPECT_EQ(wave.timestamp, 9000u);
    EXPECT_EQ(wave.triggertimestamp, 5000u);
    // Rate 2 stretches the sample interval to four periods of the 60 MHz clock, which fits a power
    // of two, 2^2.
    EXPECT_DOUBLE_EQ(wave.dt, 4 / 60e6);
    EXPECT_EQ(wave.channelenable[0], 1);
    EXPECT_EQ(wave.channelenable[1], 1);
    EXPECT_EQ(wave.channelinput[0], 2);
    EXPECT_EQ(wave.channelinput[1], 5);
    // The gain is spread over the 16-bit range, giving the factor per count.
    EXPECT_FLOAT_EQ(wave.channelscaling[0], 1.0f / 32768);
    EXPECT_FLOAT_EQ(wave.channelscaling[1], 0.5f / 32768);
    EXPECT_EQ(wave.sequencenumber, 7u);
    EXPECT_EQ(wave.segmentnumber, 3u);
    EXPECT_EQ(wave.totalsamples, 4u);
    EXPECT_EQ(wave.datatransfermode, 3);
    EXPECT_EQ(wave.blockmarker, 1);
    EXPECT_EQ(wave.samplecount, 4u);
    // Twice samplecount, because one buffer holds the samples of both channels.
    ASSERT_EQ(wave.wave16.size(), 8u);
    EXPECT_EQ(std::memcmp(wave.wave16.data(), source, sizeof source), 0);
  }
}
