// Appending data events to nodes of every element type: the origin check,
// decoding of the items, the newest chunk's last timestamp and the node's
// last sample, and payloads shorter than their counts.

#include "CoreNode/CoreNodeFactory.hpp"
#include "LogCapture.hpp"
#include "NodeTestSupport.hpp"
#include "QVException.hpp"
#include "TestEvents.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// Appends events to nodes of many element types and compares the chunk, the last sample and the
// last timestamp with what was sent. nodeFor() gets a node without chunks from the factory, a test
// usually adds one with resize(1), and a reused TestEvent carries each payload into appendData.
// The later suites repeat this in bulk: thousands of small events, large events at odd offsets,
// and payloads cut short. A refused event must leave the samples as they were, which is why many
// tests look at the node again after an exception.
template <class T>
std::shared_ptr<qvData<T>> nodeFor(uint32_t valueType, QVAPIVersion_enum level = QV_API_LEVEL6) {
  auto node =
      std::dynamic_pointer_cast<qvData<T>>(createEmptyNode(static_cast<QVValueType_enum>(valueType), level));
  // A function that returns a value cannot use ASSERT_TRUE, so a wrong type is recorded here with
  // its number and the null pointer still goes back to the test.
  EXPECT_TRUE(node) << "value type " << valueType;
  return node;
}

// The origin is compared without regard to case but over its full length, so neither a longer path
// nor a shorter one passes.
TEST(AppendOrigin, AcceptsOnePathWhateverItsCaseAndRefusesAnyOther) {
  auto node = nodeFor<CoreDouble>(VT_DOUBLE_TS);
  node->resize(1);
  TestEvent event;
  node->appendData(event.set(VT_DOUBLE_TS, "/dev1/a", 1, doubleItems({{10, 1.0}})));
  node->appendData(event.set(VT_DOUBLE_TS, "/DEV1/A", 1, doubleItems({{20, 2.0}})));
  EXPECT_EQ(node->origin(), "/dev1/a");
  EXPECT_EQ(node->lastDataChunk()->samples.size(), 2u);

  // Paths that begin like the origin, or that it begins with, are others.
  for (const std::string other : {"/dev1/b", "/dev1/ab", "/dev1/", "/dev1/A/"}) {
    // The message shows the refused path as it was sent, so "/dev1/A/" keeps its capital letter,
    // while the origin is in lower case.
    QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(VT_DOUBLE_TS, other, 1, doubleItems({{30, 3.0}}))),
                            QVException, "Attempting to append data from node `" + other + "' to node '/dev1/a'.");
  }
  // An empty path has its own message, since there is no node name to show.
  QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(VT_DOUBLE_TS, "", 1, doubleItems({{30, 3.0}}))),
                          QVException,
                          "Attempting to append data to node '/dev1/a' from unspecified origin.");
  // All refusals came before decoding: still two samples, and 2.0 from the second event is the
  // last value.
  EXPECT_EQ(node->origin(), "/dev1/a");
  EXPECT_EQ(node->lastDataChunk()->samples.size(), 2u);
  EXPECT_EQ(node->lastValue(), 2.0);
}

TEST(AppendOrigin, TheFirstEventSetsALowerCaseOrigin) {
  auto node = nodeFor<qvDemodSample>(VT_DEMOD_SAMPLE);
  node->resize(1);
  TestEvent event;
  node->appendData(event.set(VT_DEMOD_SAMPLE, "/DEV7/Demods/1/Sample", 1, demodItems({5})));
  EXPECT_EQ(node->origin(), "/dev7/demods/1/sample");
}

// Plain values have no time of their own. Their samples get timestamp 0, but that 0 must not
// overwrite the last timestamp of the node.
TEST(AppendValues, UntimedValuesCarryTimestampZeroAndLeaveTheLastTimestamp) {
  TestEvent event;
  auto doubles = nodeFor<CoreDouble>(VT_DOUBLE);
  // Without items no chunk is needed.
  EXPECT_NO_THROW(doubles->appendData(event.set(VT_DOUBLE, "/dev1/d", 0, Payload())));
  QV_EXPECT_THROW_MESSAGE(doubles->appendData(event.set(VT_DOUBLE, "/dev1/d", 1, Payload().add<double>(1.0))),
                          QVAPIException, "Accessing last data chunk on empty data.");

  doubles->resize(1);
  // Any value other than 0 would do: it shows that the two samples appended next leave it alone.
  doubles->setLastTimestamp(7);
  doubles->appendData(event.set(VT_DOUBLE, "/dev1/d", 2, Payload().add<double>(1.5).add<double>(-2.5)));
  const auto& d = doubles->lastDataChunk()->samples;
  ASSERT_EQ(d.size(), 2u);
  // The timestamps are unsigned, so a sum of 0 stands for both being 0.
  EXPECT_EQ(d[0].timestamp + d[1].timestamp, 0u);
  EXPECT_EQ(d[1].value, -2.5);
  EXPECT_EQ(doubles->lastTimestamp(), 7u);
  EXPECT_EQ(doubles->lastSample().value, -2.5);

  auto integers = nodeFor<CoreInteger>(VT_INTEGER);
  integers->resize(1);
  integers->appendData(event.set(VT_INTEGER, "/dev1/i", 1, Payload().add<int64_t>(-42)));
  EXPECT_EQ(integers->lastDataChunk()->samples.at(0).value, -42);
  // The last value is a double even for a node of integers.
  EXPECT_EQ(integers->lastValue(), -42.0);
}

// The time falls from 600 to 100 between the events. Nothing is logged, not even at trace level,
// the sample is kept in order of arrival, and the last timestamp goes back to 100.
TEST(AppendValues, TimestampedValuesWithoutEquisamplingAreNotOrderChecked) {
  LogCapture log(logging::trace);
  auto node = nodeFor<CoreDouble>(VT_DOUBLE_TS);
  node->resize(1);
  TestEvent event;
  node->appendData(event.set(VT_DOUBLE_TS, "/dev1/d", 2, doubleItems({{500, 1.0}, {600, 2.0}})));
  node->appendData(event.set(VT_DOUBLE_TS, "/dev1/d", 1, doubleItems({{100, 3.0}})));
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(node->lastTimestamp(), 100u);
  EXPECT_EQ(timestampsOf(node->lastDataChunk()->samples), (std::vector<tickType>{500, 600, 100}));
}

TEST(AppendValues, ComplexAndTriggerItemsAreReadAtTheirOffsets) {
  TestEvent event;
  auto complex = nodeFor<CoreComplex>(VT_COMPLEX);
  complex->resize(1);
  // The item is 24 bytes: timestamp at 0, real part at 8, imaginary part at 16.
  complex->appendData(
      event.set(VT_COMPLEX, "/dev1/c", 1, Payload().add<uint64_t>(9).add<double>(1.25).add<double>(-0.5)));
  EXPECT_EQ(complex->lastSample().real, 1.25);
  EXPECT_EQ(complex->lastSample().imag, -0.5);
  EXPECT_EQ(complex->lastTimestamp(), 9u);

  auto triggers = nodeFor<CoreTriggerSample>(VT_TRIGGER_SAMPLE);
  triggers->resize(1);
  Payload item;
  // Each field gets its own number at its byte offset: two 64-bit ticks at 0 and 8, then 32-bit
  // fields from 16 on. The zero at 36 fills the item up to its 40 bytes.
  item.put<uint64_t>(0, 11).put<uint64_t>(8, 12).put<uint32_t>(16, 1).put<uint32_t>(20, 2).put<uint32_t>(24,
                                                                                                         3);
  item.put<uint32_t>(28, 4).put<uint32_t>(32, 5).put<uint32_t>(36, 0);
  triggers->appendData(event.set(VT_TRIGGER_SAMPLE, "/dev1/t", 1, item));
  const auto& t = triggers->lastSample();
  EXPECT_EQ(t.timestamp, 11u);
  EXPECT_EQ(t.sampletick, 12u);
  // Puts each field into its own decimal digit: 1 + 2 * 10 + 3 * 100 + 4 * 1000 + 5 * 10000 =
  // 54321. Two swapped fields would change the number.
  EXPECT_EQ(t.trigger + t.missedtriggers * 10 + t.awgtrigger * 100 + t.dio * 1000 + t.sequenceindex * 10000,
            54321u);
  EXPECT_EQ(triggers->lastTimestamp(), 11u);
}

// Replies are checked for order, unlike the plain timestamped values: 0x10 after 0x20 gives a
// warning. The sample is stored all the same and the last timestamp follows it down.
TEST(AppendValues, AsyncRepliesGoingBackAreLoggedAndKept) {
  LogCapture log(logging::warning);
  auto node = nodeFor<CoreAsyncReply>(VT_ASYNC_REPLY);
  node->resize(1);
  node->setLastTimestamp(0x20);
  TestEvent event;
  Payload item;
  item.put<uint64_t>(0, 0x10)
      .put<uint64_t>(8, 5)
      .put<uint16_t>(16, 3)
      .put<uint16_t>(18, 0x8000)
      .put<uint32_t>(20, 9);
  node->appendData(event.set(VT_ASYNC_REPLY, "/dev1/r", 1, item));
  EXPECT_EQ(log.count("Illegal timestamp 0x0000000000000010 < 0x0000000000000020 (last) detected."), 1u);
  EXPECT_EQ(node->lastTimestamp(), 0x10u);
  // With the top bit of its 16 bits set, the code would come out negative if it were read as
  // signed.
  EXPECT_EQ(node->lastSample().resultcode, 0x8000u);
  EXPECT_EQ(node->lastSample().tag, 9u);
}

// Changes without a timestamp use the last timestamp as a counter of events. An event with count 0
// counts as well, so two events give 2 although one change arrived. For the same reason even an
// empty event needs a chunk here, which plain doubles do not.
TEST(AppendTreeChanges, UntimedChangesCountEventsInTheLastTimestamp) {
  TestEvent event;
  auto node = nodeFor<qvTreeChanged>(VT_TREE_CHANGE_OLD);
  QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(VT_TREE_CHANGE_OLD, "/qv/tree", 0, Payload())),
                          QVAPIException, "Accessing last data chunk on empty data.");
  node->resize(1);
  node->appendData(event.set(VT_TREE_CHANGE_OLD, "/qv/tree", 0, Payload()));
  node->appendData(event.set(VT_TREE_CHANGE_OLD, "/qv/tree", 1, treeChange(false, 0, 2, "/dev1/new")));
  EXPECT_EQ(node->lastTimestamp(), 2u);
  EXPECT_EQ(node->lastSample().name, "/dev1/new");
  EXPECT_EQ(node->lastSample().action, 2u);

  auto timed = nodeFor<qvTreeChanged>(VT_TREE_CHANGE);
  timed->resize(1);
  // With a timestamp in the item, 77 is taken as it is and nothing is counted.
  timed->appendData(event.set(VT_TREE_CHANGE, "/qv/tree", 1, treeChange(true, 77, 1, "/dev2")));
  EXPECT_EQ(timed->lastTimestamp(), 77u);
  EXPECT_EQ(timed->lastSample().name, "/dev2");
}

// The count of the event is ignored: with 0 the string is still stored. The API level decides the
// element type for VT_BYTE_ARRAY_TS, bare strings at level 5 and strings with a timestamp at level
// 6.
TEST(AppendByteArrays, OneStringPerEventWhateverTheCount) {
  TestEvent event;
  auto plain = nodeFor<std::string>(VT_BYTE_ARRAY);
  plain->resize(1);
  plain->appendData(event.set(VT_BYTE_ARRAY, "/dev1/s", 0, byteArray(false, 0, "abc")));
  ASSERT_EQ(plain->lastDataChunk()->samples.size(), 1u);
  EXPECT_EQ(plain->lastSample(), "abc");

  auto levelFive = nodeFor<std::string>(VT_BYTE_ARRAY_TS, QV_API_LEVEL5);
  levelFive->resize(1);
  levelFive->appendData(event.set(VT_BYTE_ARRAY_TS, "/dev1/s", 1, byteArray(true, 40, "xyz")));
  EXPECT_EQ(levelFive->lastSample(), "xyz");
  // A bare string has no place for the time, so at level 5 the timestamp survives only as the last
  // timestamp of the node.
  EXPECT_EQ(levelFive->lastTimestamp(), 40u);

  auto levelSix = nodeFor<CoreString>(VT_BYTE_ARRAY_TS, QV_API_LEVEL6);
  levelSix->resize(1);
  levelSix->appendData(event.set(VT_BYTE_ARRAY_TS, "/dev1/s", 1, byteArray(true, 41, "uvw")));
  EXPECT_EQ(levelSix->lastSample().value, "uvw");
  EXPECT_EQ(levelSix->lastSample().timestamp, 41u);
  EXPECT_EQ(levelSix->lastTimestamp(), 41u);

  auto empty = nodeFor<CoreString>(VT_BYTE_ARRAY_TS);
  // Since a string is stored whatever the count, a count of 0 with an empty string also needs a
  // chunk.
  QV_EXPECT_THROW_MESSAGE(
      empty->appendData(event.set(VT_BYTE_ARRAY_TS, "/dev1/s", 0, byteArray(true, 1, ""))), QVAPIException,
      "Accessing last data chunk on empty data.");
}

// Two ways to be short: the text lacks its last byte, or the payload ends after the timestamp and
// has no length at all. Both must fail before a sample is added.
TEST(AppendByteArrays, ALengthBeyondTheReceivedBytesIsCorruptedData) {
  TestEvent event;
  auto node = nodeFor<CoreString>(VT_BYTE_ARRAY_TS);
  node->resize(1);
  Payload cut = byteArray(true, 5, "truncated");
  cut.resize(cut.size() - 1);
  QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(VT_BYTE_ARRAY_TS, "/dev1/s", 1, cut)), QVException,
                          corruptedDataText);
  QV_EXPECT_THROW_MESSAGE(
      node->appendData(event.set(VT_BYTE_ARRAY_TS, "/dev1/s", 1, Payload().add<uint64_t>(5))), QVException,
      corruptedDataText);
  EXPECT_TRUE(node->lastDataChunk()->samples.empty());
}

TEST(AppendPwaWaves, OneWavePerEventWithItsBins) {
  TestEvent event;
  auto node = nodeFor<qvPwaWave>(VT_PWA_WAVE);
  node->resize(1);
  // Here the count does matter, unlike for byte arrays: with 0 the wave in the payload is ignored.
  node->appendData(event.set(VT_PWA_WAVE, "/dev1/pwa", 0, pwaWave(5, 2)));
  EXPECT_TRUE(node->lastDataChunk()->samples.empty());

  node->appendData(event.set(VT_PWA_WAVE, "/dev1/pwa", 1, pwaWave(50, 3)));
  const auto& wave = node->lastSample();
  EXPECT_EQ(wave.timestamp, 50u);
  EXPECT_EQ(wave.harmonic, 3u);
  ASSERT_EQ(wave.bins.size(), 3u);
  // Looks at the last of the three bins, which is right only if the size of a bin is right too.
  EXPECT_EQ(wave.bins[2].x, 2.0);
  EXPECT_EQ(wave.bins[2].countbin, 3u);
  EXPECT_EQ(node->lastTimestamp(), 50u);

  Payload cut = pwaWave(60, 3);
  // Takes 8 bytes from the last bin. The wave at 60 is refused as a whole, so the one at 50
  // remains alone.
  cut.resize(cut.size() - 8);
  QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(VT_PWA_WAVE, "/dev1/pwa", 1, cut)), QVException,
                          corruptedDataText);
  EXPECT_EQ(node->lastDataChunk()->samples.size(), 1u);
}

// A chunk is needed even for an event without waves, because such an event still prepares the
// chunk for later ones.
TEST(AppendScopeWaves, RefusesOtherValueTypesAndNeedsAChunk) {
  TestEvent event;
  auto node = nodeFor<qvScopeWave>(VT_SCOPE_WAVE);
  QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(VT_SCOPE_WAVE, "/dev1/scopes/0/wave", 0, Payload())),
                          QVAPIException, "Accessing last data chunk on empty data.");
  node->resize(1);
  QV_EXPECT_THROW_MESSAGE(
      node->appendData(event.set(VT_DOUBLE_TS, "/dev1/scopes/0/wave", 1, doubleItems({{1, 1}}))), QVException,
      "Attempt to append non-scope event to scope data");
  node->appendData(event.set(VT_SCOPE_WAVE, "/dev1/scopes/0/wave", 0, Payload()));
  EXPECT_TRUE(node->lastDataChunk()->samples.empty());
  // No wave was stored, yet room for at least 100 is reserved.
  EXPECT_GE(node->lastDataChunk()->samples.capacity(), 100u);
}

TEST(AppendOther, UnsignedValuesAndResultWaves) {
  TestEvent event;
  auto counts = std::make_shared<qvData<unsigned long>>(false);
  counts->resize(1);
  // The second number, 1 << 40, does not fit into 32 bits, so a value cut in half on the way would
  // be noticed.
  counts->appendData(event.set(0, "/module/count", 2, Payload().add<uint64_t>(3).add<uint64_t>(1ull << 40)));
  EXPECT_EQ(counts->lastDataChunk()->samples, (std::vector<unsigned long>{3, 1ul << 40}));
  EXPECT_EQ(counts->lastSample(), 1ul << 40);

  // Result waves come from modules; events leave them alone, origin included.
  auto sweeps = std::make_shared<qvData<CoreSweeperWave>>(false);
  // The node has no chunk, and the event is dropped before that could matter.
  EXPECT_NO_THROW(sweeps->appendData(event.set(VT_DOUBLE_TS, "/dev1/x", 1, doubleItems({{1, 1}}))));
  EXPECT_TRUE(sweeps->origin().empty());
  EXPECT_TRUE(sweeps->empty());
}

// Polls append events of one sample at a time for hours: a chunk whose
// storage moved at every event would copy all its samples again each time.
// Items are read at an offset from the event's start, so that misaligned
// payloads take their own copying path.
template <class T>
void appendOneByOne(uint32_t valueType, size_t itemSize, size_t offset, bool timed) {
  constexpr size_t events = 5000;
  auto node = nodeFor<T>(valueType);
  node->resize(1);
  TestEvent event;
  const T* storage = nullptr;
  size_t moves = 0;
  for (size_t i = 0; i < events; ++i) {
    Payload item;
    // The payload is padding of offset bytes, then the item with its number in front. For offset 4
    // and 64 bytes it is 68 bytes long, and the number starts at byte 4.
    item.resize(offset).put<uint64_t>(offset, 10 * (i + 1)).resize(offset + itemSize);
    QVEvent& e = event.set(valueType, "/dev1/n", 1, item);
    // The event was set up with the padding as part of its data. Value and length are moved to the
    // item alone, as the decoder starts reading at value.
    e.value = e.data + offset;
    e.length = itemSize;
    node->appendData(e);
    const auto& samples = node->lastDataChunk()->samples;
    // Storage starts as null, so the first allocation counts as a move too.
    if (samples.data() != storage) {
      storage = samples.data();
      ++moves;
    }
  }
  const auto& samples = node->lastDataChunk()->samples;
  ASSERT_EQ(samples.size(), events);
  for (size_t i = 0; i < events; ++i) {
    uint64_t first = samples[i].timestamp;
    if constexpr (std::is_same<T, CoreDouble>::value) {
      if (!timed) {
        // The number was written as an integer but decoded as a double. Copying the bits back
        // gives the integer again; a conversion of the value would not.
        std::memcpy(&first, &samples[i].value, sizeof(first));
      }
    }
    ASSERT_EQ(first, 10 * (i + 1)) << "sample " << i;
  }
  // Doubling the capacity reaches 5000 samples in about 13 moves, and growing by half in a little
  // over 20, so both pass. Growth by a fixed small step would need hundreds.
  EXPECT_LE(moves, 30u) << "value type " << valueType << ", offset " << offset;
}

// Untimed and timed doubles differ in item size and in how they are decoded, and offset 4 leaves
// 8-byte fields misaligned. A failed assertion ends just the one call, and the other calls still
// run.
TEST(AppendGrowth, EventsOfOneSampleMoveTheChunkStorageOnlyLogarithmicallyOften) {
  appendOneByOne<CoreDouble>(VT_DOUBLE, 8, 0, false);
  appendOneByOne<CoreDouble>(VT_DOUBLE_TS, 16, 0, true);
  appendOneByOne<qvDemodSample>(VT_DEMOD_SAMPLE, 64, 0, true);
  appendOneByOne<qvDemodSample>(VT_DEMOD_SAMPLE, 64, 4, true);
  appendOneByOne<CoreTriggerSample>(VT_TRIGGER_SAMPLE, 40, 4, true);
}

// Records of many items in one event, at offsets from the event's start
// that align them to 8 bytes or to none (a data record's items follow its
// path, of any length): the chunk holds exactly their bytes, after what it
// held, with and without loss detection.
class AppendBulk : public ::testing::TestWithParam<size_t> {};

TEST_P(AppendBulk, RecordsAtAnyOffsetArriveByteForByteAfterTheChunksSamples) {
  const size_t offset = GetParam();
  for (const bool detectLoss : {false, true}) {
    auto node = nodeFor<qvDemodSample>(VT_DEMOD_SAMPLE);
    node->resize(1);
    // Set on the chunk itself, before any sample, so that both appends below run under it.
    node->lastDataChunk()->detect_loss = detectLoss;
    TestEvent event;
    node->appendData(event.set(VT_DEMOD_SAMPLE, "/dev1/n", 1, demodItems({100})));
    std::vector<tickType> timestamps;
    // 200 to 300000 in steps of 100 gives 2999 items. They continue the 100 already in the chunk
    // with an even step, so loss detection finds no gap.
    for (tickType t = 200; t <= 100 * 3000; t += 100) {
      timestamps.push_back(t);
    }
    const Payload items = demodItems(timestamps);
    Payload shifted;
    shifted.resize(offset).addBytes(items.bytes().data(), items.size());
    QVEvent& e = event.set(VT_DEMOD_SAMPLE, "/dev1/n", static_cast<uint32_t>(timestamps.size()), shifted);
    // Skips the padding, and the length then counts the items alone.
    e.value = e.data + offset;
    e.length = items.size();
    node->appendData(e);

    const auto& chunk = *node->lastDataChunk();
    ASSERT_EQ(chunk.samples.size(), timestamps.size() + 1) << "offset " << offset;
    EXPECT_EQ(chunk.samples.front().timestamp, 100u);
    // One block compare covers all items, starting behind the sample that was there before. It
    // works because a demodulator sample has the same 64 bytes in memory as in the event.
    EXPECT_EQ(std::memcmp(chunk.samples.data() + 1, items.bytes().data(), items.size()), 0)
        << "offset " << offset;
    EXPECT_EQ(chunk.last_timestamp, timestamps.back());
    EXPECT_EQ(node->lastSample().timestamp, timestamps.back());
    EXPECT_FALSE(chunk.data_loss);
  }
}

// Offsets 0 and 8 keep the alignment of the start of the event, 4 keeps half of it, and 1 and 29
// are odd.
INSTANTIATE_TEST_SUITE_P(Offsets, AppendBulk, ::testing::Values(0, 1, 4, 8, 29));

// One item fewer than the count announces, for every type whose items are
// counted.
struct ShortPayloadCase {
  uint32_t valueType;
  size_t itemSize;
};

class ShortPayload : public ::testing::TestWithParam<ShortPayloadCase> {};

// The first two items are complete and only the third is missing, yet none may be stored: the size
// has to be checked against the count before the first append. For demodulator samples, 2 * 64 =
// 128 bytes stand against the 192 that three would need.
TEST_P(ShortPayload, IsReportedAsCorruptedDataAndAppendsNothing) {
  LogCapture log(logging::error);
  TestEvent event;
  Payload items;
  items.resize(2 * GetParam().itemSize);
  QVEvent& e = event.set(GetParam().valueType, "/dev1/node", 3, items);
  // The node is made from the event itself, so one test body serves all element types. It already
  // has a chunk, so a missing one cannot be the reason for the exception.
  auto node = createNodeWithChunk(e, QV_API_LEVEL6);
  node->setEquisampled(true);
  QV_EXPECT_THROW_MESSAGE(node->appendData(e), QVException, corruptedDataText);
  // The error is logged once as well as thrown.
  EXPECT_EQ(log.count(corruptedDataText), 1u);
  EXPECT_TRUE(node->allChunksEmpty());
}

// The size must be exactly that of one item in the event. A larger one could make the payload long
// enough for three items, and no exception would come.
INSTANTIATE_TEST_SUITE_P(
    ValueTypes, ShortPayload,
    ::testing::Values(ShortPayloadCase{VT_DOUBLE, 8}, ShortPayloadCase{VT_INTEGER, 8},
                      ShortPayloadCase{VT_DEMOD_SAMPLE, 64}, ShortPayloadCase{VT_AUXIN_SAMPLE, 24},
                      ShortPayloadCase{VT_DIO_SAMPLE, 16}, ShortPayloadCase{VT_TREE_CHANGE_OLD, 36},
                      ShortPayloadCase{VT_DOUBLE_TS, 16}, ShortPayloadCase{VT_INTEGER_TS, 16},
                      ShortPayloadCase{VT_COMPLEX, 24}, ShortPayloadCase{VT_COUNTER_SAMPLE, 16},
                      ShortPayloadCase{VT_TRIGGER_SAMPLE, 40}, ShortPayloadCase{VT_TREE_CHANGE, 48},
                      ShortPayloadCase{VT_ASYNC_REPLY, 24}, ShortPayloadCase{VT_IMPEDANCE_SAMPLE, 80}),
    [](const ::testing::TestParamInfo<ShortPayloadCase>& info) {
      // The number of the value type keeps the names unique, as the test framework requires.
      return "ValueType" + std::to_string(info.param.valueType);
    });

} // namespace
} // namespace testing
} // namespace vextro
