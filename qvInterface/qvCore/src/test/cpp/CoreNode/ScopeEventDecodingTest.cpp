// Scope records of value types 4, 35 and 36, packed byte by byte, decoded
// into waves: header fields, first-sample timestamp, sample formats, counts
// cut to one event, payloads shorter than their counts, and copies of waves
// that view an event payload.

#include "CoreNode/CoreNodeFactory.hpp"
#include "ScopeWaveRecords.hpp"
#include "LogCapture.hpp"
#include "NodeTestSupport.hpp"
#include "QVException.hpp"
#include "TestEvents.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

const std::string scopePath = "/dev3/scopes/0/wave";

std::shared_ptr<qvData<qvScopeWave>> scopeNode(uint32_t valueType, double timeBase = 1e-8) {
  // The factory picks the node type from the value type. The cast gives null if that is not a
  // scope node, and the next line would then dereference it.
  auto node = std::dynamic_pointer_cast<qvData<qvScopeWave>>(
      createEmptyNode(static_cast<QVValueType_enum>(valueType), QV_API_LEVEL6));
  // Provides the one chunk that appendData fills and lastDataChunk returns.
  node->resize(1);
  node->setTimeBase(timeBase);
  return node;
}

/// The wave that one event appends.
qvScopeWave decodeOne(uint32_t valueType, const Payload& record, double timeBase = 1e-8) {
  auto node = scopeNode(valueType, timeBase);
  TestEvent event;
  node->appendData(event.set(valueType, scopePath, 1, record));
  // An ASSERT cannot be used in a function that returns a value. If nothing was appended, at(0)
  // throws, so the test still ends here.
  EXPECT_EQ(node->lastDataChunk()->samples.size(), 1u);
  // Returned by value because the node and the event are destroyed on return.
  return node->lastDataChunk()->samples.at(0);
}

TEST(ScopeRecord, APackedRecordDecodesToItsHeaderAndSamples) {
  const ScopeHeader h;
  Payload record = scopeRecord(VT_SCOPE_WAVE, h);
  // The header counts samples per channel. With two channels enabled, 2 * 500 = 1000 values have
  // to follow it.
  const auto samples = rampSamples<int16_t>(2 * h.samplecount);
  addSamples(record, samples);
  auto node = scopeNode(VT_SCOPE_WAVE);
  TestEvent event;
  node->appendData(event.set(VT_SCOPE_WAVE, scopePath, 1, record));
  const qvScopeWave& w = node->lastDataChunk()->samples.at(0);

  EXPECT_EQ(w.timestamp, h.timestamp);
  EXPECT_EQ(w.triggertimestamp, h.triggertimestamp);
  // dt is 2.9 ticks, cut to 2, for each of the 500 samples per channel.
  EXPECT_EQ(w.firstsampletimestamp, h.timestamp - 1000);
  EXPECT_EQ(w.dt, h.dt);
  EXPECT_EQ(w.timebase, 1e-8);
  EXPECT_EQ(w.enabledchannels, 2u);
  for (size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(w.channelenable[c], h.enable[c]);
    EXPECT_EQ(w.channelinput[c], h.input[c]);
    EXPECT_EQ(w.channelbwlimit[c], h.bwlimit[c]);
    EXPECT_EQ(w.channelmath[c], h.math[c]);
    EXPECT_EQ(w.channelscaling[c], h.scaling[c]);
    // This record type has no offset fields, so the offsets in the header struct are not packed
    // and the wave reports 0.
    EXPECT_EQ(w.channeloffset[c], 0.0);
  }
  EXPECT_EQ(w.triggerenable, h.triggerenable);
  EXPECT_EQ(w.triggerinput, h.triggerinput);
  EXPECT_EQ(w.sequencenumber, h.sequence);
  EXPECT_EQ(w.segmentnumber, h.segment);
  EXPECT_EQ(w.blocknumber, h.block);
  // Not part of this layout either: 0 here, although the header struct says 6 and a default wave
  // says 1.
  EXPECT_EQ(w.totalsegments, 0u);
  EXPECT_EQ(w.totalsamples, h.totalsamples);
  EXPECT_EQ(w.datatransfermode, h.mode);
  EXPECT_EQ(w.blockmarker, h.marker);
  EXPECT_EQ(w.flags, h.flags);
  // The format is stored as sent, while the samples land in the 16-bit buffer. Across these tests
  // 0 and 4 give Int16, 1 and 5 give Int32, 2 gives float and 7 gives nothing, which fits a choice
  // by the low two bits.
  EXPECT_EQ(w.sampleformat, h.format);
  EXPECT_EQ(w.samplecount, h.samplecount);
  EXPECT_EQ(std::vector<int16_t>(w.wave16.begin(), w.wave16.end()), samples);
  EXPECT_TRUE(w.wave32.empty() && w.waveFloat.empty());
  EXPECT_EQ(w.view16, nullptr);
  // Appending also moves the node's last timestamp to that of the record.
  EXPECT_EQ(node->lastTimestamp(), h.timestamp);
}

// The expected value is timestamp - floor(dt / timeBase) * samplecount. For the first case 2.9e-8
// / 1e-8 is cut to 2 ticks, and 2 * 10 = 20 ticks are taken off.
struct FirstSampleCase {
  double dt;
  double timeBase;
  uint32_t samplecount;
  uint64_t timestamp;
  uint64_t expected;
};

class FirstSampleTimestamp : public ::testing::TestWithParam<FirstSampleCase> {};

TEST_P(FirstSampleTimestamp, IsTheTimestampLessWholeTicksPerSample) {
  const auto& c = GetParam();
  ScopeHeader h;
  h.dt = c.dt;
  h.samplecount = c.samplecount;
  h.timestamp = c.timestamp;
  // One channel, so that samplecount values are enough. With the default two channels the record
  // would be too short and decoding would throw.
  h.enable = {1, 0, 0, 0};
  Payload record = scopeRecord(VT_SCOPE_WAVE, h);
  addSamples(record, rampSamples<int16_t>(c.samplecount));
  EXPECT_EQ(decodeOne(VT_SCOPE_WAVE, record, c.timeBase).firstsampletimestamp, c.expected);
}

// In the second case 5e-8 / 2.5e-8 = 2 ticks, times 1000 samples, gives 2000. In the third, 5 - 20
// = -15 wraps in 64 bits to the maximum less 14. A time base of 0 must not reach the subtraction
// as an infinite quotient.
INSTANTIATE_TEST_SUITE_P(Cases, FirstSampleTimestamp,
                         ::testing::Values(FirstSampleCase{2.9e-8, 1e-8, 10, 5000, 5000 - 20},
                                           FirstSampleCase{5e-8, 2.5e-8, 1000, 1000000, 1000000 - 2000},
                                           // Before the first tick the difference wraps.
                                           FirstSampleCase{2.9e-8, 1e-8, 10, 5,
                                                           std::numeric_limits<uint64_t>::max() - 14},
                                           // No whole number of ticks: the timestamp stays.
                                           FirstSampleCase{1e-8, 0.0, 10, 5000, 5000}));

// The extended header is 376 bytes long, with four offsets from byte 88 and the segment total at
// 120. Reading samples from byte 88, as in the shorter record, would return header bytes as data.
TEST(ScopeRecord, TheExtendedRecordCarriesOffsetsSegmentsAndWideSamples) {
  ScopeHeader h;
  h.format = 5;
  Payload record = scopeRecord(VT_SCOPE_WAVE_EX, h);
  const auto samples = rampSamples<int32_t>(2 * h.samplecount);
  addSamples(record, samples);
  const qvScopeWave w = decodeOne(VT_SCOPE_WAVE_EX, record);
  EXPECT_EQ(std::vector<int32_t>(w.wave32.begin(), w.wave32.end()), samples);
  EXPECT_TRUE(w.wave16.empty() && w.waveFloat.empty());
  EXPECT_EQ(w.totalsegments, 6u);
  for (size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(w.channeloffset[c], h.offsets[c]);
  }

  // The same header with float samples. The ramp values end in .5, so a detour through an integer
  // type would be noticed.
  h.format = 2;
  Payload floats = scopeRecord(VT_SCOPE_WAVE_EX, h);
  const auto floatSamples = rampSamples<float>(2 * h.samplecount);
  addSamples(floats, floatSamples);
  const qvScopeWave f = decodeOne(VT_SCOPE_WAVE_EX, floats);
  EXPECT_EQ(std::vector<float>(f.waveFloat.begin(), f.waveFloat.end()), floatSamples);
}

// The full sample data is present, so the empty buffers come from the format and not from a short
// record. Both the format check and the storing step log once.
TEST(ScopeRecord, FormatThreeIsLoggedAndStoresNothing) {
  LogCapture log(logging::trace);
  ScopeHeader h;
  h.format = 7;
  Payload record = scopeRecord(VT_SCOPE_WAVE, h);
  addSamples(record, rampSamples<int16_t>(1000));
  const qvScopeWave w = decodeOne(VT_SCOPE_WAVE, record);
  EXPECT_EQ(log.count("Unknown sample format 7, assuming Int16 = 0."), 1u);
  EXPECT_EQ(log.count("Unknown sampleFormat 7, data was not processed."), 1u);
  EXPECT_TRUE(w.wave16.empty() && w.wave32.empty() && w.waveFloat.empty());
  // The header fields survive, so samplecount is 500 while the three buffers are empty. Code that
  // loops over samples has to go by the buffer size.
  EXPECT_EQ(w.samplecount, h.samplecount);
  EXPECT_EQ(w.sequencenumber, h.sequence);
}

// With no channel enabled, the size would be 1000 * 0 and the samples would be lost. The channel
// count is therefore raised to 1, but just when samples are announced: with samplecount 0 it stays
// 0.
TEST(ScopeRecord, NoEnabledChannelCountsAsOneWhenThereAreSamples) {
  ScopeHeader h;
  h.enable = {0, 0, 0, 0};
  h.samplecount = 1000;
  Payload record = scopeRecord(VT_SCOPE_WAVE, h);
  addSamples(record, rampSamples<int16_t>(1000));
  const qvScopeWave w = decodeOne(VT_SCOPE_WAVE, record);
  EXPECT_EQ(w.enabledchannels, 1u);
  EXPECT_EQ(w.wave16.size(), 1000u);

  h.samplecount = 0;
  const qvScopeWave none = decodeOne(VT_SCOPE_WAVE, scopeRecord(VT_SCOPE_WAVE, h));
  EXPECT_EQ(none.enabledchannels, 0u);
  EXPECT_TRUE(none.wave16.empty());
}

// A count that does not fit one event is cut to what does, with a warning.
struct OverlongCase {
  const char* name;
  uint32_t valueType;
  uint8_t format;
  // The highest number of samples that fits behind the header in one event.
  size_t limit;
};

class OverlongScopeRecord : public ::testing::TestWithParam<OverlongCase> {};

TEST_P(OverlongScopeRecord, IsCutToTheEventSize) {
  const auto& c = GetParam();
  LogCapture log(logging::warning);
  ScopeHeader h;
  h.enable = {1, 0, 0, 0};
  h.format = c.format;
  // One sample over the limit, the smallest count that must be cut.
  h.samplecount = static_cast<uint32_t>(c.limit + 1);
  h.totalsamples = c.limit + 1;
  Payload record = scopeRecord(c.valueType, h);
  // Fills the event to its full size. The cut samples are then really present, and the record is
  // not rejected as too short.
  record.resize(QVEvent::maxDataSize);

  const qvScopeWave w = decodeOne(c.valueType, record);
  EXPECT_EQ(log.count("Bad sample count " + std::to_string(c.limit + 1) +
                      " in scope event, truncating to the max event size."),
            1u);
  // Format 2 is the float case; the other rows use 16-bit formats.
  const size_t stored = c.format == 2 ? w.waveFloat.size() : w.wave16.size();
  EXPECT_EQ(stored, c.limit);
  // The cut applies to the stored samples alone. Both header counts keep the announced number,
  // unlike in the old record type, where they are cut as well.
  EXPECT_EQ(w.samplecount, c.limit + 1);
  EXPECT_EQ(w.totalsamples, c.limit + 1);
}

// The limits follow from an event size of 4194304 bytes less the header, divided by the sample
// size: (4194304 - 88) / 2 = 2097108, (4194304 - 376) / 4 = 1048482 and (4194304 - 376) / 2 =
// 2096964. A change to a header or to the event size changes these numbers.
INSTANTIATE_TEST_SUITE_P(Limits, OverlongScopeRecord,
                         ::testing::Values(OverlongCase{"Int16Record", VT_SCOPE_WAVE, 0, 2097108},
                                           OverlongCase{"FloatExtended", VT_SCOPE_WAVE_EX, 2, 1048482},
                                           OverlongCase{"Int16Extended", VT_SCOPE_WAVE_EX, 4, 2096964}),
                         [](const ::testing::TestParamInfo<OverlongCase>& info) {
                           // Becomes part of the test name, so it has to be unique and made of
                           // letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST(OldScopeRecord, DecodesOneChannelWithoutTimestamps) {
  // The inputs are 32 bits wide on the wire but narrower in the wave: 0x101 must arrive as 1,
  // 0x202 as 2, and the limit 0xFFFF as 255.
  Payload record = oldRecord(1e-6, 0x101, 0x202, 0xFFFF, 300);
  const auto samples = rampSamples<int16_t>(300);
  addSamples(record, samples);
  auto node = scopeNode(VT_SCOPE_WAVE_OLD);
  // A marker value. The record has no timestamp, so appending it must leave the 33 alone instead
  // of resetting it to 0.
  node->setLastTimestamp(33);
  TestEvent event;
  node->appendData(event.set(VT_SCOPE_WAVE_OLD, scopePath, 1, record));
  const qvScopeWave& w = node->lastDataChunk()->samples.at(0);

  EXPECT_EQ(w.timestamp + w.firstsampletimestamp + w.triggertimestamp, 0u);
  EXPECT_EQ(w.dt, 1e-6);
  EXPECT_EQ(w.enabledchannels, 1u);
  EXPECT_EQ(w.channelenable[0], 1);
  EXPECT_EQ(w.channelinput[0], 1);
  EXPECT_EQ(w.triggerinput, 2);
  EXPECT_EQ(w.channelbwlimit[0], 255);
  // Derived from the same word as the bandwidth limit: 0xFFFF sets it, while the value 1 further
  // down leaves it at 0.
  EXPECT_EQ(w.flags, 1);
  EXPECT_EQ(w.channeloffset[0], 0.0);
  // The record describes one channel and has no scaling. What it does not supply stays NaN.
  EXPECT_TRUE(std::isnan(w.channeloffset[1]) && std::isnan(w.channelscaling[0]));
  EXPECT_EQ(w.totalsegments, 1u);
  EXPECT_EQ(w.blockmarker, 1);
  EXPECT_EQ(w.sampleformat, 0);
  EXPECT_EQ(w.samplecount, 300u);
  EXPECT_EQ(w.totalsamples, 300u);
  EXPECT_EQ(std::vector<int16_t>(w.wave16.begin(), w.wave16.end()), samples);
  EXPECT_EQ(node->lastTimestamp(), 33u);

  // A count of 0 makes the bare 24-byte header a complete record.
  const qvScopeWave narrow = decodeOne(VT_SCOPE_WAVE_OLD, oldRecord(1e-6, 0, 0, 1, 0));
  EXPECT_EQ(narrow.channelbwlimit[0], 1);
  EXPECT_EQ(narrow.flags, 0);
}

// The limit is (4194304 - 24) / 2 = 2097140. The counts tried are one above it and one far beyond
// it.
TEST(OldScopeRecord, AnOverlongCountIsCutToTheEventSize) {
  for (const uint32_t count : {2097141u, 3000000u}) {
    // Created anew in each pass, so the count of 1 refers to this record's message.
    LogCapture log(logging::error);
    Payload record = oldRecord(1e-6, 0, 0, 0, count);
    record.resize(QVEvent::maxDataSize);
    const qvScopeWave w = decodeOne(VT_SCOPE_WAVE_OLD, record);
    EXPECT_EQ(log.count("Bad sample count " + std::to_string(count) +
                        " in scope event (v1), truncating to the max event size."),
              1u);
    EXPECT_EQ(w.wave16.size(), 2097140u) << count;
    // Here the counts in the wave are cut along with the samples, so they agree with the buffer
    // size.
    EXPECT_EQ(w.samplecount, 2097140u) << count;
    EXPECT_EQ(w.totalsamples, 2097140u) << count;
  }
}

// Records whose header or samples reach past the bytes received.
struct ShortRecordCase {
  const char* name;
  uint32_t valueType;
  Payload record;
};

// Leaves out a single sample: 999 of the 1000 that two channels of 500 need, so the record is two
// bytes short.
ShortRecordCase samplesMissing(const char* name, uint32_t valueType) {
  ScopeHeader h;
  Payload record = scopeRecord(valueType, h);
  addSamples(record, rampSamples<int16_t>(2 * h.samplecount - 1));
  return {name, valueType, record};
}

class ShortScopeRecord : public ::testing::TestWithParam<ShortRecordCase> {};

// A record that is too short throws, whereas an oversized count is cut with a log message. The
// throw must come before the wave joins the chunk, so the caller finds no half-filled sample.
TEST_P(ShortScopeRecord, IsCorruptedDataAndAppendsNothing) {
  auto node = scopeNode(GetParam().valueType);
  TestEvent event;
  QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(GetParam().valueType, scopePath, 1, GetParam().record)),
                          QVException, corruptedDataText);
  EXPECT_TRUE(node->lastDataChunk()->samples.empty());
}

// The rows sit right below the boundary: 23 of 24 header bytes, 19 of the 20 bytes for ten
// samples, and 87 of 88 header bytes. The extended header row passes an 88-byte header where 376
// bytes are needed.
INSTANTIATE_TEST_SUITE_P(
    Records, ShortScopeRecord,
    ::testing::Values(ShortRecordCase{"OldHeader", VT_SCOPE_WAVE_OLD, Payload().resize(23)},
                      ShortRecordCase{"OldSamples", VT_SCOPE_WAVE_OLD,
                                      Payload(oldRecord(1e-6, 0, 0, 0, 10)).resize(24 + 19)},
                      ShortRecordCase{"Header", VT_SCOPE_WAVE, Payload().resize(87)},
                      ShortRecordCase{"ExtendedHeader", VT_SCOPE_WAVE_EX,
                                      scopeRecord(VT_SCOPE_WAVE, ScopeHeader())},
                      samplesMissing("Samples", VT_SCOPE_WAVE),
                      samplesMissing("ExtendedSamples", VT_SCOPE_WAVE_EX)),
    [](const ::testing::TestParamInfo<ShortRecordCase>& info) { return std::string(info.param.name); });

TEST(ScopeWaveCopies, OwnTheSamplesThatTheOriginalOnlyViews) {
  ScopeHeader h;
  h.format = 1;
  Payload record = scopeRecord(VT_SCOPE_WAVE, h);
  const auto samples = rampSamples<int32_t>(2 * h.samplecount);
  addSamples(record, samples);
  TestEvent event;
  QVEvent& e = event.set(VT_SCOPE_WAVE, scopePath, 1, record);

  const qvScopeWave viewing(*reinterpret_cast<const ScopeWaveRecord*>(e.data), e.length, false, 1e-8);
  // Built directly from the record, the wave points at the payload behind the 88-byte header and
  // copies nothing. It is valid as long as the event's bytes are.
  ASSERT_EQ(viewing.view32, reinterpret_cast<const int32_t*>(e.data + 88));
  EXPECT_EQ(viewing.viewLength, samples.size());
  EXPECT_TRUE(viewing.wave32.empty());

  qvDataChunk<qvScopeWave> chunk;
  chunk.samples.push_back(viewing);
  qvScopeWave moved(*reinterpret_cast<const ScopeWaveRecord*>(e.data), e.length, false, 1e-8);
  // A move must take ownership as well: handing over the bare view would leave the chunk pointing
  // into the event. Growing the chunk may also relocate its first wave.
  chunk.samples.push_back(std::move(moved));
  qvScopeWave assigned;
  assigned = viewing;

  // The receive buffer is reused for the next event.
  std::memset(e.data, 0, e.length);
  // The element addresses are taken after both insertions, since growth of the vector would have
  // invalidated them.
  for (const qvScopeWave* w : {&chunk.samples[0], &chunk.samples[1], &assigned}) {
    EXPECT_EQ(w->view32, nullptr);
    EXPECT_EQ(w->viewLength, 0u);
    EXPECT_EQ(std::vector<int32_t>(w->wave32.begin(), w->wave32.end()), samples);
    EXPECT_EQ(w->timestamp, h.timestamp);
  }
}

} // namespace
} // namespace testing
} // namespace vextro
