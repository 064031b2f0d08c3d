// Gathering the small records of a run: the node ends as appending each
// record alone leaves it, whatever the record sizes, and only nodes whose
// appending does not look at event boundaries are gathered into.

#include "CoreServer/GatheredRun.hpp"

#include "../CoreNode/TestEvents.hpp"
#include "CoreConnection/PollFlags.hpp"
#include "CoreNode/CoreNodeFactory.hpp"
#include "CoreNode/qvNodeNone.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

using impl::GatheredRun;

const std::string path = "/dev8/demods/0/sample";

/// A demodulator node of one chunk, as a poll makes it.
std::shared_ptr<qvData<qvDemodSample>> demodNode() {
  auto node = std::make_shared<qvData<qvDemodSample>>(true);
  node->resize(1);
  return node;
}

/// Fills `event` with a record of `count` samples at timestamps 10 apart
/// from `next`; a record with `missing` bytes cut off its data.
QVEvent& record(TestEvent& event, uint32_t count, tickType& next, size_t missing = 0) {
  Payload items;
  for (uint32_t i = 0; i < count; ++i) {
    next += 10;
    addDemodItem(items, next, double(next));
  }
  return event.set(VT_DEMOD_SAMPLE, path, count, items, items.size() - missing);
}

void expectSameNode(const qvData<qvDemodSample>& got, const qvData<qvDemodSample>& expected) {
  const auto& a = got.lastDataChunk()->samples;
  const auto& b = expected.lastDataChunk()->samples;
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(qvDemodSample)), 0);
  EXPECT_EQ(got.lastTimestamp(), expected.lastTimestamp());
  EXPECT_EQ(std::memcmp(&got.lastSample(), &expected.lastSample(), sizeof(qvDemodSample)), 0);
  EXPECT_EQ(got.origin(), expected.origin());
}

struct RunCase {
  const char* name;
  /// Sample counts of the run's records.
  std::vector<uint32_t> counts;
};

TEST(GatheredRun, LeavesTheNodeAsAppendingEachRecordAlone) {
  std::vector<uint32_t> overflowing(1100, 1);
  std::vector<uint32_t> mixed = {1, 1, 17, 1, 16, 0, 1, 300, 300, 2};
  const std::vector<RunCase> cases = {
      {"one record", {1}},
      {"a record of no samples", {0}},
      {"single samples", std::vector<uint32_t>(64, 1)},
      // 16 samples are the most gathered, 17 are appended as they come.
      {"small and large records in turn", mixed},
      {"more than the buffer holds", overflowing},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto alone = demodNode();
    const auto gathered = demodNode();
    TestEvent event;
    tickType next = 0;
    // A run follows the record that the poll appended alone.
    alone->appendData(record(event, 1, next));
    for (uint32_t count : c.counts) {
      alone->appendData(record(event, count, next));
    }
    next = 0;
    gathered->appendData(record(event, 1, next));
    GatheredRun run;
    run.start(*gathered, sizeof(qvDemodSample));
    for (uint32_t count : c.counts) {
      run.take(record(event, count, next));
    }
    QVEvent& last = event.get();
    const uint32_t count = last.count;
    const size_t length = last.length;
    run.finish(last);
    EXPECT_EQ(last.count, count);
    EXPECT_EQ(last.length, length);
    EXPECT_EQ(last.value, last.data) << "the event is the last record again";
    EXPECT_EQ(run.appended(), c.counts != std::vector<uint32_t>{0});
    expectSameNode(*gathered, *alone);
  }
}

// A record shorter than its items is reported when it comes, after the
// records before it were appended; it appends nothing.
TEST(GatheredRun, ARecordShorterThanItsItemsIsReportedAfterTheRecordsBefore) {
  const auto alone = demodNode();
  const auto gathered = demodNode();
  TestEvent event;
  tickType next = 0;
  for (int i = 0; i < 4; ++i) {
    alone->appendData(record(event, 1, next));
  }
  const std::string expected = thrownMessage([&] { alone->appendData(record(event, 2, next, 1)); });
  EXPECT_FALSE(expected.empty());

  next = 0;
  gathered->appendData(record(event, 1, next));
  GatheredRun run;
  run.start(*gathered, sizeof(qvDemodSample));
  for (int i = 0; i < 3; ++i) {
    run.take(record(event, 1, next));
  }
  EXPECT_EQ(thrownMessage([&] { run.take(record(event, 2, next, 1)); }), expected);
  run.finish(event.get());
  expectSameNode(*gathered, *alone);
}

// A node that refuses the gathered run leaves the event the record it was,
// whether the run ends or a record too large to gather ends it.
TEST(GatheredRun, ARefusedRunGivesTheRecordBackItsOwnFields) {
  for (const uint32_t endingCount : {0u, 17u}) {
    qvNodeNone refusing(true);
    GatheredRun run;
    run.start(refusing, sizeof(qvDemodSample));
    TestEvent event;
    tickType next = 0;
    run.take(record(event, 3, next));
    QVEvent& last = endingCount == 0 ? event.get() : record(event, endingCount, next);
    const uint32_t count = last.count;
    const size_t length = last.length;
    const std::string refused = thrownMessage([&] {
      if (endingCount == 0) {
        run.finish(last);
      } else {
        run.take(last);
      }
    });
    EXPECT_EQ(refused, "Cannot assign data to qvNode.") << endingCount;
    EXPECT_EQ(last.count, count) << endingCount;
    EXPECT_EQ(last.length, length) << endingCount;
    EXPECT_EQ(last.value, last.data) << endingCount;
    EXPECT_EQ(thrownMessage([&] { run.finish(last); }), "no exception") << "nothing is gathered twice";
  }
}

struct GatherCase {
  const char* name;
  uint32_t nodeType;
  uint32_t eventType;
  uint32_t pollFlags;
  size_t expected;
};

TEST(GatheredRun, OnlyTimestampedRecordsOfTheNodesOwnTypeWithoutChecksAreGathered) {
  const std::vector<GatherCase> cases = {
      {"demodulator samples", VT_DEMOD_SAMPLE, VT_DEMOD_SAMPLE, 0, 64},
      {"auxiliary inputs", VT_AUXIN_SAMPLE, VT_AUXIN_SAMPLE, 0, sizeof(qvAuxInSample)},
      {"timestamped doubles", VT_DOUBLE_TS, VT_DOUBLE_TS, 0, 16},
      {"timestamped integers", VT_INTEGER_TS, VT_INTEGER_TS, 0, 16},
      {"complex values", VT_COMPLEX, VT_COMPLEX, 0, sizeof(CoreComplex)},
      {"counter samples", VT_COUNTER_SAMPLE, VT_COUNTER_SAMPLE, 0, sizeof(CoreCounterSample)},
      {"untimed doubles", VT_DOUBLE, VT_DOUBLE, 0, 0},
      {"untimed doubles into a timestamped node", VT_DOUBLE_TS, VT_DOUBLE, 0, 0},
      // An untimed node stamps every record with the demodulator timestamp.
      {"timestamped doubles into an untimed node", VT_DOUBLE, VT_DOUBLE_TS, 0, 0},
      {"timestamped integers into an untimed node", VT_INTEGER, VT_INTEGER_TS, 0, 0},
      {"another type than the node's", VT_DEMOD_SAMPLE, VT_AUXIN_SAMPLE, 0, 0},
      {"with loss detection", VT_DEMOD_SAMPLE, VT_DEMOD_SAMPLE, POLL_DETECT, 0},
      {"with hole filling", VT_DEMOD_SAMPLE, VT_DEMOD_SAMPLE, POLL_FILL, 0},
      {"throwing on loss", VT_DEMOD_SAMPLE, VT_DEMOD_SAMPLE, POLL_THROW, 0},
      {"byte arrays", VT_BYTE_ARRAY_TS, VT_BYTE_ARRAY_TS, 0, 0},
      {"tree changes", VT_TREE_CHANGE, VT_TREE_CHANGE, 0, 0},
      {"asynchronous replies", VT_ASYNC_REPLY, VT_ASYNC_REPLY, 0, 0},
      {"vector blocks", VT_VECTOR_DATA, VT_VECTOR_DATA, 0, 0},
  };
  for (const GatherCase& c : cases) {
    const auto node = createEmptyNode(static_cast<QVValueType_enum>(c.nodeType), QV_API_LEVEL6);
    EXPECT_EQ(node->gatherableItemSize(c.eventType), 0u) << c.name << ": without a chunk";
    node->resize(1);
    node->setFillHoles((c.pollFlags & POLL_FILL) != 0);
    node->setLossDetection((c.pollFlags & POLL_DETECT) != 0);
    node->setThrowOnLoss((c.pollFlags & POLL_THROW) != 0);
    EXPECT_EQ(node->gatherableItemSize(c.eventType), c.expected) << c.name;
  }
  EXPECT_EQ(qvNodeNone(false).gatherableItemSize(VT_DEMOD_SAMPLE), 0u);
}

} // namespace
} // namespace testing
} // namespace vextro
