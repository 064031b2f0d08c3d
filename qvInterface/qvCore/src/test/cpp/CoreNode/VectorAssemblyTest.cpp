// Vectors sent in several blocks: assembly into one record, the messages of
// irregular transfers, and blocks that announce more than was received or
// more than the transfer holds.

#include "CoreNode/CoreNodeFactory.hpp"
#include "LogCapture.hpp"
#include "NodeTestSupport.hpp"
#include "QVException.hpp"
#include "TestEvents.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vextro {
namespace testing {
namespace {

// Sends hand-built blocks to a vector node and checks which records, log messages and exceptions
// come out. A test builds blocks, send() packs them into one event and appends it, and
// recordCount() tells how many vectors were completed. The unfinished transfer lives in the node
// between events, so the order of the send() calls is part of each case. Broken transfers are
// logged and leave no record, while an event shorter than its blocks announce throws. No test
// gives the node a chunk first: a completed transfer brings its own.
const std::string vectorPath = "/dev4/awgs/0/waveform/waves/0";

// Returns null if the factory built another element type for VT_VECTOR_DATA. The tests dereference
// the result without a check, so such a change would show as a crash and not as a failed
// expectation.
std::shared_ptr<qvData<CoreVectorData>> vectorNode() {
  return std::dynamic_pointer_cast<qvData<CoreVectorData>>(createEmptyNode(VT_VECTOR_DATA, QV_API_LEVEL6));
}

// The number of blocks becomes the count of the event, so count and payload agree here. Tests that
// need them to disagree fill a payload and call appendData themselves. One call is one event:
// {blocks[0]} and {blocks[1]} in two calls go through the state kept in the node, and in one call
// they are decoded together.
void send(qvData<CoreVectorData>& node, TestEvent& event, const std::vector<VectorTestBlock>& blocks) {
  Payload payload;
  for (const VectorTestBlock& b : blocks) {
    addBlock(payload, b);
  }
  node.appendData(event.set(VT_VECTOR_DATA, vectorPath, static_cast<uint32_t>(blocks.size()), payload));
}

// Sums over all chunks, so it gives 0 on a node that has no chunk yet. That makes it usable after
// a broken transfer, where there may be no last chunk to ask.
size_t recordCount(const qvData<CoreVectorData>& node) {
  size_t count = 0;
  for (const auto& chunk : node.chunks()) {
    count += chunk->samples.size();
  }
  return count;
}

// Checks the whole path over three events: no record while blocks are outstanding, then one with
// the bytes, element type and timestamp of the transfer.
TEST(VectorTransfer, RandomDoublesInThreeEventsAssembleToTheSameBytes) {
  const auto values = randomDoubles(300);
  const auto blocks = doubleTransfer(values, 1000);
  auto node = vectorNode();
  TestEvent event;
  send(*node, event, {blocks[0]});
  send(*node, event, {blocks[1]});
  // Two of the three blocks are in, yet the unfinished vector must not be visible to readers of
  // the node.
  EXPECT_TRUE(node->empty());
  send(*node, event, {blocks[2]});

  ASSERT_EQ(node->chunkCount(), 1u);
  ASSERT_EQ(recordCount(*node), 1u);
  const CoreVectorData& record = node->lastDataChunk()->samples.at(0);
  // Element type 5 holds doubles, so 300 elements make 300 * 8 = 2400 bytes.
  ASSERT_EQ(record.vector->size(), 300 * sizeof(double));
  EXPECT_EQ(std::memcmp(record.vector->data(), values.data(), record.vector->size()), 0);
  // The finished vector keeps no spare capacity, so records held for long cost no more than their
  // data.
  EXPECT_EQ(record.vector->capacity(), record.vector->size());
  EXPECT_EQ(record.flags, 0);
  EXPECT_EQ(record.elementType, 5u);
  EXPECT_EQ(record.timestamp, 1000u);
  EXPECT_EQ(node->lastTimestamp(), 1000u);
  // Compares the pointers and not the bytes: the last sample and the record in the chunk share one
  // buffer.
  EXPECT_EQ(node->lastSample().vector, record.vector);
}

// The fields of a block are timestamp, sequence, block number, total elements, offset, elements in
// the block, flags, element type and bytes. The offsets continue where the data so far ends: 0 + 3
// = 3, 3 + 5 = 8, and 8 + 1 = 9 reaches the total, which completes the vector although no block
// sets a flag.
TEST(VectorTransfer, BlocksOfOneEventEachStartBehindTheDataOfThePreviousOne) {
  auto node = vectorNode();
  TestEvent event;
  send(*node, event,
       {{7, 1, 0, 9, 0, 3, 0, 0, {'a', 'b', 'c'}},
        {8, 1, 1, 9, 3, 5, 0, 0, {'d', 'e', 'f', 'g', 'h'}},
        {9, 1, 2, 9, 8, 1, 0, 0, {'i'}}});
  ASSERT_EQ(recordCount(*node), 1u);
  const auto& bytes = *node->lastSample().vector;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefghi");
}

// A gap in the block numbers ends the transfer. What still arrives of it is skipped until a block
// with number 0 begins a new one.
TEST(VectorTransfer, ALostBlockDropsTheTransferAndLaterBlocksAreSkipped) {
  LogCapture log(logging::error);
  const auto values = randomDoubles(300);
  auto blocks = doubleTransfer(values, 1000);
  // A fourth block without elements, at offset 300 of 300, gives the broken transfer one more
  // block to skip. Without it the lost block would be the last thing the node sees.
  blocks.push_back({1030, 5, 3, 300, 300, 0, 0, 5, {}});
  auto node = vectorNode();
  TestEvent event;
  send(*node, event, {blocks[0]});
  // Block 2 follows block 0, so the range of lost blocks starts and ends at 1.
  send(*node, event, {blocks[2]});
  EXPECT_EQ(log.count("Vector transfer: lost block(s) 1 - 1"), 1u);
  send(*node, event, {blocks[3]});
  EXPECT_EQ(log.count("Vector transfer: skipped block 3 due to previous errors"), 1u);
  EXPECT_EQ(recordCount(*node), 0u);

  // The next first block starts over.
  for (const VectorTestBlock& b : doubleTransfer(values, 2000)) {
    // One event per block again, now with all three blocks, so the count of 1 proves that the
    // error state was cleared.
    send(*node, event, {b});
  }
  EXPECT_EQ(recordCount(*node), 1u);
}

// Memory follows the bytes that arrive, not the sizes a server announces:
// a first block announcing gigabytes, again and again, holds the byte it
// carried (each mapped 64 MB before, which under AddressSanitizer made a
// fuzz input of such blocks take seconds); a huge announcement dropped for
// a small whole vector leaves its record only the bytes that arrived.
TEST(VectorTransfer, MemoryFollowsTheBytesReceivedNotTheAnnouncedTotal) {
  auto node = vectorNode();
  TestEvent event;
  // A reference into the last sample of the node, where the transfer is assembled. It is bound
  // once and shows the state after each later event.
  const VectorTransferState& transfer = node->lastSample().transfer;
  for (const uint64_t total : {uint64_t{1} << 30, uint64_t{1} << 31, uint64_t{3} << 30}) {
    // Elements of type 0 take one byte, so the largest total, 3 << 30 = 3221225472 bytes, is still
    // below the limit of 4294967295. The block is therefore accepted and the transfer stays open,
    // waiting for the rest.
    send(*node, event, {{10, 1, 0, total, 0, 1, 0, 0, {'a'}}});
    EXPECT_TRUE(transfer.valid) << total;
    EXPECT_EQ(std::string(transfer.bytes.begin(), transfer.bytes.end()), "a");
    // Room for small allocation steps is allowed, but nothing near the announced gigabyte.
    EXPECT_LE(transfer.bytes.capacity(), 64u) << total;
  }

  for (uint32_t i = 0; i < 3; ++i) {
    // The sequence numbers run 0 to 5 over the three rounds, even for the huge transfer and odd
    // for the small one. Each small first block replaces the open transfer, so a round adds one
    // record.
    send(*node, event, {{20, 2 * i, 0, uint64_t{1} << 30, 0, 1, 0, 0, {'a'}}});
    send(*node, event, {{30, 2 * i + 1, 0, 2, 0, 2, 0, 0, {'b', 'c'}}});
  }
  ASSERT_EQ(recordCount(*node), 3u);
  for (const CoreVectorData& record : node->lastDataChunk()->samples) {
    EXPECT_EQ(std::string(record.vector->begin(), record.vector->end()), "bc");
    // Checks the finished record too: memory set aside for the dropped gigabyte must not travel
    // along with the two bytes.
    EXPECT_LE(record.vector->capacity(), 64u);
  }
}

// Transfers that break off, each with its message and without a record.
struct BrokenCase {
  // Becomes the name of the test case, so it has to be unique in the list and made of letters and
  // digits.
  const char* name;
  std::vector<VectorTestBlock> blocks;
  std::string message;
};

class BrokenTransfer : public ::testing::TestWithParam<BrokenCase> {};

// Each block goes out as its own event, so the error is found against the state kept from the
// event before. The message must appear exactly once, and the captured log is printed if it does
// not.
TEST_P(BrokenTransfer, IsLoggedAndYieldsNoRecord) {
  LogCapture log(logging::error);
  auto node = vectorNode();
  TestEvent event;
  for (const VectorTestBlock& b : GetParam().blocks) {
    send(*node, event, {b});
  }
  EXPECT_EQ(log.count(GetParam().message), 1u) << ::testing::PrintToString(log.messages());
  EXPECT_EQ(recordCount(*node), 0u);
}

// The bytes must match the announced elements or the event would fail as corrupted data first: two
// elements take 4 bytes with type 1 and 8 bytes with type 2.
std::vector<uint8_t> zeros(size_t size) {
  return std::vector<uint8_t>(size, 0);
}

// Each case breaks one rule and keeps the others, so that the expected check is the one that
// fires. In OffsetInconsistent the second block holds one element at 3, which still fits the total
// of 4, but the data so far ends at 2. In BlockPastTheTotal the offset is right and 2 + 3 = 5
// passes 4. In TotalBeyondAnyTransfer 536870912 doubles of 8 bytes make 4294967296, one byte over
// the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenTransfer,
    ::testing::Values(
        BrokenCase{"SequenceChanges",
                   {{1, 5, 0, 4, 0, 2, 0, 1, zeros(4)}, {2, 6, 1, 4, 2, 2, 0, 1, zeros(4)}},
                   "Vector transfer: sequence number has changed during transfer: 5->6"},
        BrokenCase{"ElementTypeChanges",
                   {{1, 5, 0, 4, 0, 2, 0, 1, zeros(4)}, {2, 5, 1, 4, 2, 2, 0, 2, zeros(8)}},
                   "Vector transfer: element type has changed during transfer: 1->2"},
        BrokenCase{"OffsetInconsistent",
                   {{1, 5, 0, 4, 0, 2, 0, 1, zeros(4)}, {2, 5, 1, 4, 3, 1, 0, 1, zeros(2)}},
                   "Vector transfer: block offset inconsistency 2 != 3"},
        BrokenCase{"TotalInconsistent",
                   {{1, 5, 0, 4, 0, 2, 0, 1, zeros(4)}, {2, 5, 1, 5, 2, 2, 0, 1, zeros(4)}},
                   "Vector transfer: total elements inconsistency 4 != 5"},
        BrokenCase{"FirstBlockWithOffset",
                   {{1, 5, 0, 4, 4, 0, 0, 1, {}}},
                   "Vector transfer: invalid block offset 4 for the first block"},
        BrokenCase{"InvalidElementType",
                   {{1, 5, 0, 4, 0, 0, 0, 7, {}}},
                   "Vector transfer: invalid vector element type 7"},
        // Blocks never add up past what the first block announced.
        BrokenCase{"BlockPastTheTotal",
                   {{1, 5, 0, 4, 0, 2, 0, 1, zeros(4)}, {2, 5, 1, 4, 2, 3, 0, 1, zeros(6)}},
                   "Vector transfer: block 1 exceeds the total of 4 elements"},
        BrokenCase{"FirstBlockPastTheTotal",
                   {{1, 5, 0, 1, 0, 2, 0, 1, zeros(4)}},
                   "Vector transfer: block 0 exceeds the total of 1 elements"},
        BrokenCase{"TotalBeyondAnyTransfer",
                   {{1, 5, 0, 536870912, 0, 1, 0, 5, zeros(8)}},
                   "Vector transfer: total of 536870912 elements exceeds the limit of 4294967295 bytes"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Unlike the broken transfers, a failure flagged by the device is delivered: the record has flags
// 2 and an empty vector, so a reader can tell it from silence.
TEST(VectorTransfer, AFailureReportedByTheDeviceYieldsOneFailedRecord) {
  LogCapture log(logging::error);
  auto node = vectorNode();
  TestEvent event;
  send(*node, event, {{70, 0, 0, 0, 0, 0, 2, 0, {}}});
  EXPECT_EQ(log.count("Vector transfer: transfer from device failed with flags 2"), 1u);
  ASSERT_EQ(recordCount(*node), 1u);
  const CoreVectorData& record = node->lastDataChunk()->samples.at(0);
  EXPECT_EQ(record.flags, 2);
  EXPECT_TRUE(record.vector->empty());
  EXPECT_EQ(record.timestamp, 70u);
  EXPECT_EQ(record.elementType, 0u);

  // Block 1 after the failure belongs to no open transfer and must not produce a second record.
  send(*node, event, {{80, 0, 1, 4, 0, 0, 0, 1, {}}});
  EXPECT_EQ(recordCount(*node), 1u);
}

// With a total of 0 the first block already completes the vector. The block arrives with flags 1
// while the record shows 0, so the flags of a block are not simply copied into a successful
// record.
TEST(VectorTransfer, AnEmptyVectorIsCompleteAtOnce) {
  auto node = vectorNode();
  TestEvent event;
  send(*node, event, {{70, 0, 0, 0, 0, 0, 1, 6, {}}});
  ASSERT_EQ(recordCount(*node), 1u);
  EXPECT_EQ(node->lastSample().flags, 0);
  EXPECT_EQ(node->lastSample().elementType, 6u);
  EXPECT_TRUE(node->lastSample().vector->empty());
}

TEST(VectorTransfer, TwoTransfersInOneEventYieldTwoRecordsAndOneOrderCheck) {
  LogCapture log(logging::warning);
  auto node = vectorNode();
  TestEvent event;
  // The second transfer is older than the first, 40 after 50, within one event. No warning may
  // come from that, and the last timestamp follows the last record back to 40.
  send(*node, event, {{50, 1, 0, 1, 0, 1, 1, 0, {'x'}}, {40, 2, 0, 1, 0, 1, 1, 0, {'y'}}});
  ASSERT_EQ(recordCount(*node), 2u);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(node->lastTimestamp(), 40u);
  EXPECT_EQ(node->lastSample().timestamp, 40u);
  EXPECT_EQ((*node->lastSample().vector)[0], 'y');
  // The state that assembles transfers is not handed on by copies.
  EXPECT_FALSE(node->lastSample().transfer.valid);
}

// Events whose blocks announce more bytes than were received.
struct ShortVectorCase {
  const char* name;
  uint32_t count;
  size_t cut;
};

// Holds the block count of the event and how many bytes are cut off the end of a payload with a
// single block.
class ShortVectorEvent : public ::testing::TestWithParam<ShortVectorCase> {};

TEST_P(ShortVectorEvent, IsCorruptedData) {
  const auto values = randomDoubles(300);
  Payload payload;
  // The first block of the transfer is enough: it carries 128 doubles, 1024 bytes, behind its
  // header.
  addBlock(payload, doubleTransfer(values, 1000)[0]);
  payload.resize(payload.size() - GetParam().cut);
  auto node = vectorNode();
  TestEvent event;
  QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(VT_VECTOR_DATA, vectorPath, GetParam().count, payload)),
                          QVException, corruptedDataText);
}

// Cutting 1 byte shortens the element data. Cutting 128 * 8 + 1 = 1025 bytes removes all of it and
// the last byte of the header. The third case cuts nothing but announces a second block, whose
// header is then looked for behind the end.
INSTANTIATE_TEST_SUITE_P(Cases, ShortVectorEvent,
                         ::testing::Values(ShortVectorCase{"ElementData", 1, 1},
                                           ShortVectorCase{"Header", 1, 128 * 8 + 1},
                                           ShortVectorCase{"MoreBlocksThanSent", 2, 0}),
                         [](const ::testing::TestParamInfo<ShortVectorCase>& info) {
                           return std::string(info.param.name);
                         });

// A transfer that completes in a block before the broken one is not
// delivered: nothing of a corrupted event reaches the node.
TEST(VectorTransfer, ACorruptedEventChangesNothing) {
  Payload payload;
  addBlock(payload, {50, 1, 0, 1, 0, 1, 1, 0, {'x'}});
  addBlock(payload, {60, 2, 0, 4, 0, 4, 1, 0, {'y', 'y', 'y', 'y'}});
  // The first block is whole and would make a record by itself. Only the last of the four bytes of
  // the second is gone.
  payload.resize(payload.size() - 1);
  auto node = vectorNode();
  TestEvent event;
  QV_EXPECT_THROW_MESSAGE(node->appendData(event.set(VT_VECTOR_DATA, vectorPath, 2, payload)), QVException,
                          corruptedDataText);
  EXPECT_TRUE(node->empty());
  // The assembly state must be untouched as well, or the next event would continue a transfer from
  // the refused one.
  EXPECT_FALSE(node->lastSample().transfer.valid);
  EXPECT_FALSE(node->lastSample().transfer.complete);
}

} // namespace
} // namespace testing
} // namespace vextro
