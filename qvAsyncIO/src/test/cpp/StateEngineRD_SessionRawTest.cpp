/*
 * Feeds hand-built blocks to the receive state engine and checks the records it queues, the
 * buffers they point into and the errors it throws. The fixture cuts a byte stream into pieces and
 * passes them in order to process(), which resumes where the piece before ended and queues a
 * record once its block is complete. A payload within one piece stays there under that piece's
 * index; one that spans pieces is gathered in a temporary buffer with an index from 0x8000 up.
 * Consumed records go through releaseConsumed(), which gives back both kinds of buffer. The last
 * test works on the pool of temporary buffers alone.
 */
#include "Proto_CorvaneSession/StateEngineRD_SessionRaw.hpp"
#include "BlockBytes.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"

#include <gtest/gtest.h>

#include <deque>

using namespace vextro;
using namespace vextro::testing;

namespace {

// Engine and queue live on between feed() calls, so a block may begin in one call and end in the
// next. Tests that loop over cases swap in a fresh engine, because the half-parsed block, the
// sequence count and the temporary buffers would otherwise carry over.
class StateEngineTest : public ::testing::Test {
protected:
  /// Feeds `bytes` cut at the given offsets; each piece is a receive buffer
  /// of its own whose index is its position in `pieces`.
  void feed(const Bytes& bytes, const std::vector<size_t>& cuts = {}) {
    size_t start = 0;
    std::vector<size_t> ends = cuts;
    // The end of the bytes serves as the last cut: no cuts give one piece, and {5} on a 22-byte
    // block gives 5 + 17. Cuts must ascend and lie within the bytes.
    ends.push_back(bytes.size());
    for (const size_t end : ends) {
      ReceiveBufferState& piece = pieces.emplace_back();
      piece.data.assign(bytes.begin() + static_cast<ptrdiff_t>(start),
                        bytes.begin() + static_cast<ptrdiff_t>(end));
      piece.received = piece.data.size();
      referenced.push_back(engine.process(piece, queue, static_cast<uint16_t>(pieces.size() - 1)));
      start = end;
    }
  }

  static Bytes payloadOf(const SessionRawSeqRD_t& record) {
    return record.payload ? Bytes(record.payload, record.payload + record.payloadLength) : Bytes{};
  }

  StateEngineRD_SessionRaw engine;
  SessionRawQueue_t queue;
  // Records hold raw pointers into these pieces. Appending to a deque leaves its existing elements
  // in place, so earlier payloads stay readable while more is fed.
  std::deque<ReceiveBufferState> pieces;
  // One result of process() per piece: true while a queued record points into that piece, false if
  // the piece may receive again at once.
  std::vector<bool> referenced;
};

struct ParseCase {
  const char* name;
  Bytes bytes;
  std::vector<size_t> cuts;
  uint16_t type;
  uint16_t tag;
  std::string path;
  Bytes payload;
  // The piece that holds the whole payload or, for a block without payload, the piece that
  // completes the block.
  uint16_t bufferIndex;
};

// The type sits in bytes 0 and 1, the length in 4 to 7 and the tag in 8 and 9; the four bytes set
// here belong to none of them and must not change the record.
Bytes withReservedBytesSet(Bytes block) {
  block[2] = 0xAA;
  block[3] = 0xBB;
  block[10] = 0xCC;
  block[11] = 0xDD;
  return block;
}

} // namespace

TEST_F(StateEngineTest, SingleBlocksParseIntoOneRecord) {
  const Bytes six = {1, 2, 3, 4, 5, 6};
  const Bytes ten = patternBytes(10);
  // The length field counts the header as well. The "/dev1/x" block has 12 header bytes, 2 for the
  // path length, 7 of path and 6 of payload: cut 13 splits the path length, 17 the path, and 21
  // falls right behind it. The payload then lies whole in piece 1, so no temporary buffer is used.
  const std::vector<ParseCase> cases = {
      {"header only", {1, 0, 0, 0, 12, 0, 0, 0, 7, 0, 0, 0}, {}, 1, 7, "", {}, 0},
      {"path type of length 12 reads no path length", headerBytes(2, 1, 12), {}, 2, 1, "", {}, 0},
      {"empty path, length 14", concat({headerBytes(2, 1, 14), {0, 0}}), {}, 2, 1, "", {}, 0},
      {"empty path, length 20", concat({headerBytes(2, 1, 20), {0, 0}, six}), {}, 2, 1, "", six, 0},
      {"type 52 carries a path", blockBytes(52, 3, "/p", {9}), {}, 52, 3, "/p", {9}, 0},
      {"type 50 carries none", blockBytes(50, 0, "", {1, 2}), {}, 50, 0, "", {1, 2}, 0},
      {"type 51 carries none", blockBytes(51, 4, "", {1}), {}, 51, 4, "", {1}, 0},
      {"reserved bytes are ignored",
       withReservedBytesSet(blockBytes(4, 8, "/a/b", six)),
       {},
       4,
       8,
       "/a/b",
       six,
       0},
      {"no-path type of length 13", blockBytes(15, 0, "", {0x42}), {}, 15, 0, "", {0x42}, 0},
      {"header split 5 + 7", blockBytes(15, 0, "", ten), {5}, 15, 0, "", ten, 1},
      {"header split 11 + 1", blockBytes(15, 0, "", ten), {11}, 15, 0, "", ten, 1},
      {"path length split", blockBytes(4, 2, "/dev1/x", six), {13}, 4, 2, "/dev1/x", six, 1},
      {"path split", blockBytes(4, 2, "/dev1/x", six), {17}, 4, 2, "/dev1/x", six, 1},
      {"path ends with the piece", blockBytes(4, 9, "/dev1/x", six), {21}, 4, 9, "/dev1/x", six, 1},
      {"header-only block in three pieces", blockBytes(17, 5, "", {}), {3, 8}, 17, 5, "", {}, 2},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    StateEngineRD_SessionRaw fresh;
    // A new engine restarts the sequence at 0, and clearing the pieces restarts their indexes at
    // 0; the expected values rely on both.
    std::swap(engine, fresh);
    queue.clear();
    pieces.clear();
    feed(c.bytes, c.cuts);
    ASSERT_EQ(queue.size(), 1u);
    const SessionRawSeqRD_t& record = queue.front();
    EXPECT_EQ(record.messageType, c.type);
    EXPECT_EQ(record.replyTag, c.tag);
    EXPECT_EQ(record.pathText(), c.path);
    EXPECT_EQ(record.payloadLength, c.payload.size());
    // An empty payload must be a null pointer, not one to the end of the block.
    EXPECT_EQ(record.payload == nullptr, c.payload.empty());
    EXPECT_EQ(payloadOf(record), c.payload);
    EXPECT_EQ(record.bufferIndex, c.bufferIndex);
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(record.sequence, 0u);
    EXPECT_EQ(engine.state(), StateEngineRD_SessionRaw::State::header);
  }
}

TEST_F(StateEngineTest, PayloadWithinOnePieceIsHandedOutInPlace) {
  feed(blockBytes(4, 1, "/x", {1, 2, 3}));
  ASSERT_EQ(queue.size(), 1u);
  // The payload starts at 12 header bytes + 2 for the path length + 2 for "/x" = 16.
  EXPECT_EQ(queue.front().payload, pieces.front().data.data() + 16);
  EXPECT_TRUE(referenced.front());
}

TEST_F(StateEngineTest, PayloadSpanningPiecesIsGatheredIntoTheFirstTemporaryBuffer) {
  const Bytes payload = patternBytes(3 * 1048576);
  // The header makes the block 12 bytes longer than the last cut, which gives three pieces of
  // 1048576 bytes and a fourth of 12.
  feed(blockBytes(15, 0, "", payload), {1048576, 2 * 1048576, 3 * 1048576});
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front().bufferIndex, 0x8000);
  EXPECT_EQ(queue.front().payloadLength, payload.size());
  EXPECT_EQ(payloadOf(queue.front()), payload);
  // Nothing points into the receive buffers: each may receive again at once.
  EXPECT_EQ(referenced, (std::vector<bool>{false, false, false, false}));
  // A piece that is used up and not referenced comes back with both counters at zero, ready to be
  // filled from its start.
  EXPECT_EQ(pieces.front().received, 0u);
  EXPECT_EQ(pieces.front().cursor, 0u);
}

// Whole blocks without path are taken in one go; the run stops at a block
// with a path, a header-only block and a block the piece cuts, and goes on
// after each.
TEST_F(StateEngineTest, RunsOfWholeBlocksStopAtEveryOtherKindOfBlock) {
  struct Expected {
    uint16_t type;
    std::string path;
    Bytes payload;
    uint16_t bufferIndex;
  };
  const Bytes cut = patternBytes(30);
  const std::vector<Expected> expected = {
      {15, "", {1}, 0},    {15, "", {2, 3}, 0}, {4, "/p", {4}, 0}, {15, "", {5}, 0},
      {17, "", {}, 0},     {15, "", {6}, 0},    {15, "", cut, 0x8000},
  };
  Bytes bytes;
  for (const Expected& e : expected) {
    bytes = concat({bytes, blockBytes(e.type, 0, e.path, e.payload)});
  }
  // The last block has 12 + 30 bytes and its final 10 go into the second piece. Its payload is
  // therefore gathered from 20 + 10 bytes, while the other records point into piece 0.
  feed(bytes, {bytes.size() - 10});
  ASSERT_EQ(queue.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(queue[i].messageType, expected[i].type);
    EXPECT_EQ(queue[i].pathText(), expected[i].path);
    EXPECT_EQ(payloadOf(queue[i]), expected[i].payload);
    EXPECT_EQ(queue[i].bufferIndex, expected[i].bufferIndex);
    EXPECT_EQ(queue[i].sequence, i);
  }
  EXPECT_EQ(engine.state(), StateEngineRD_SessionRaw::State::header);
}

TEST_F(StateEngineTest, MissingPayloadWrittenInPlaceCompletesTheGatheredRecord) {
  struct DirectCase {
    const char* name;
    uint16_t type;
    std::string path;
    /// Bytes of the block fed through a piece before the rest is written in place.
    size_t fed;
  };
  // In the first case 5001 fed bytes are 12 of header and 4989 of payload, which leaves 1048653 -
  // 4989 = 1043664 to be written in place.
  const Bytes payload = patternBytes(1048576 + 77, 3);
  const std::vector<DirectCase> cases = {
      {"payload begun in the piece", 15, "", 5001},
      {"piece ends with the header", 15, "", blockHeaderSize},
      {"piece ends with the path", 4, "/dev8/demods/0/sample", blockPathHeaderSize + 21},
      {"payload begun after a path", 4, "/dev8/demods/0/sample", 333},
  };
  for (const DirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    StateEngineRD_SessionRaw fresh;
    std::swap(engine, fresh);
    queue.clear();
    pieces.clear();
    const Bytes block = blockBytes(c.type, 6, c.path, payload);
    feed(Bytes(block.begin(), block.begin() + static_cast<ptrdiff_t>(c.fed)));
    // No record is queued before its payload is complete, so a reader of the queue cannot see a
    // half-filled one.
    ASSERT_TRUE(queue.empty());
    const size_t missing = block.size() - c.fed;
    ASSERT_EQ(engine.missingPayload(), missing);
    // All the missing bytes must be in place before completePayload(), which queues the record
    // without another call to process().
    std::copy(block.end() - static_cast<ptrdiff_t>(missing), block.end(), engine.missingPayloadDestination());
    engine.completePayload(queue);
    EXPECT_EQ(engine.missingPayload(), 0u);
    // The stream goes on after the block as before.
    feed(blockBytes(3, 7, "", {1, 2}));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].messageType, c.type);
    EXPECT_EQ(queue[0].replyTag, 6);
    EXPECT_EQ(queue[0].pathText(), c.path);
    EXPECT_EQ(queue[0].bufferIndex, 0x8000);
    EXPECT_EQ(payloadOf(queue[0]), payload);
    EXPECT_EQ(queue[1].replyTag, 7);
    EXPECT_EQ(payloadOf(queue[1]), (Bytes{1, 2}));
    EXPECT_EQ(queue[1].sequence, 1u);
  }
}

TEST_F(StateEngineTest, NoPayloadIsMissingOutsideAGatheredPayload) {
  // The block has 121 bytes, with the path in bytes 14 to 20 and the payload from 21 on.
  const Bytes block = blockBytes(4, 1, "/dev1/x", patternBytes(100));
  EXPECT_EQ(engine.missingPayload(), 0u);
  feed(Bytes(block.begin(), block.begin() + 5));
  EXPECT_EQ(engine.missingPayload(), 0u) << "in the header";
  feed(Bytes(block.begin() + 5, block.begin() + 17));
  EXPECT_EQ(engine.missingPayload(), 0u) << "in the path";
  feed(Bytes(block.begin() + 17, block.begin() + 40));
  // Of the 40 bytes fed so far 19 are payload, so 81 are missing. Only now are the type, path and
  // length known that a direct write depends on.
  EXPECT_EQ(engine.missingPayload(), block.size() - 40);
  feed(Bytes(block.begin() + 40, block.end()));
  EXPECT_EQ(engine.missingPayload(), 0u);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(payloadOf(queue[0]), patternBytes(100));
}

TEST_F(StateEngineTest, BlocksOfOnePieceShareItsIndexAndKeepItUntilAllAreConsumed) {
  feed(concat({blockBytes(15, 0, "", {1}), blockBytes(3, 5, "", {2, 3}), blockBytes(1, 6, "", {})}));
  ASSERT_EQ(queue.size(), 3u);
  for (size_t i = 0; i < queue.size(); ++i) {
    EXPECT_EQ(queue[i].bufferIndex, 0);
    EXPECT_EQ(queue[i].sequence, i);
  }
  EXPECT_TRUE(referenced.front());

  std::vector<uint16_t> releasedBuffers;
  const auto release = [&](uint16_t index) { releasedBuffers.push_back(index); };
  queue[0].markConsumed();
  queue[2].markConsumed();
  // Record 1 still needs buffer 0, so nothing is released. Even record 0, consumed and at the
  // front, stays in the queue.
  engine.releaseConsumed(queue, release);
  EXPECT_TRUE(releasedBuffers.empty());
  EXPECT_EQ(queue.size(), 3u);

  queue[1].markConsumed();
  engine.releaseConsumed(queue, release);
  // Three records shared the buffer, yet its index is reported once; a second report could hand
  // the same buffer out twice.
  EXPECT_EQ(releasedBuffers, (std::vector<uint16_t>{0}));
  EXPECT_TRUE(queue.empty());
}

TEST_F(StateEngineTest, ReleaseHandlesEachBufferOnItsOwnAndRemovesOnlyFromTheFront) {
  // The first block is 13 bytes long, so this cut falls between the blocks and each payload stays
  // in its own piece. The cut at 16 below splits a payload into 4 + 16 bytes and forces a
  // temporary buffer.
  feed(concat({blockBytes(15, 0, "", {1}), blockBytes(15, 0, "", {2, 3})}), {13});
  feed(blockBytes(15, 0, "", patternBytes(20)), {16});
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].bufferIndex, 0);
  EXPECT_EQ(queue[1].bufferIndex, 1);
  EXPECT_EQ(queue[2].bufferIndex, 0x8000);

  std::vector<uint16_t> releasedBuffers;
  const auto release = [&](uint16_t index) { releasedBuffers.push_back(index); };
  queue[1].markConsumed();
  queue[2].markConsumed();
  engine.releaseConsumed(queue, release);
  // Only receive buffers reach the callback; 0x8000 goes back to the engine's own pool, which
  // keeps the emptied slot for reuse.
  EXPECT_EQ(releasedBuffers, (std::vector<uint16_t>{1}));
  EXPECT_EQ(engine.temporaryBuffers().slotCount(), 1u);
  ASSERT_EQ(queue.size(), 3u);
  // The record must wait behind record 0, so this flag marks its buffer as already given back. The
  // next pass then adds only index 0, not 1 again.
  EXPECT_TRUE(queue[1].flags & SessionRawSeqRD_t::released);

  queue[0].markConsumed();
  engine.releaseConsumed(queue, release);
  EXPECT_EQ(releasedBuffers, (std::vector<uint16_t>{1, 0}));
  EXPECT_TRUE(queue.empty());
}

TEST_F(StateEngineTest, ImpossibleBlockLengthsEndTheStream) {
  struct ErrorCase {
    const char* name;
    Bytes bytes;
    std::string text;
  };
  Bytes belowHeader = headerBytes(15, 0, 12);
  belowHeader[4] = 5;
  Bytes aboveCap = headerBytes(15, 0, 12);
  const uint32_t tooLong = static_cast<uint32_t>(maxReceivedBlockLength + 1);
  // The length is stored low byte first: 268435457 is 0x10000001 and becomes 01 00 00 10.
  for (int i = 0; i < 4; ++i) {
    aboveCap[4 + i] = static_cast<uint8_t>(tooLong >> (8 * i));
  }
  // A path type may end at 12 bytes, but 13 leaves one byte for a two-byte path length. In the
  // second case 20 - 14 = 6 bytes remain for a path of 7. The last case fails on 112 bytes,
  // without waiting for the length it announces.
  const std::vector<ErrorCase> cases = {
      {"path type of length 13", concat({headerBytes(2, 0, 13), {0}, blockBytes(1, 1, "", {})}),
       "Illegal path length detected. Serious protocol error."},
      {"path longer than the block",
       concat({headerBytes(4, 0, 20), {7, 0}, Bytes(6, 'a'), blockBytes(1, 1, "", {})}),
       "Block length too short. Serious protocol error."},
      {"length below the header", concat({belowHeader, blockBytes(1, 1, "", {})}),
       "Block length 5 is below the header size. Serious protocol error."},
      {"length above the cap", concat({aboveCap, Bytes(100, 0)}),
       "Block length 268435457 is above the limit of 268435456 bytes. Serious protocol error."},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    StateEngineRD_SessionRaw fresh;
    std::swap(engine, fresh);
    queue.clear();
    vextro::testing::LogCapture capture(logging::error);
    try {
      feed(c.bytes);
      FAIL() << "no exception";
    } catch (const QVIOInternalException& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    EXPECT_EQ(capture.count(c.text), 1u);
    // Parsing stops at the bad block: the valid one that follows it in the first three cases
    // yields no record.
    EXPECT_TRUE(queue.empty());
  }
}

TEST_F(StateEngineTest, PoolOfTemporaryBuffersEndsAt32768) {
  const Bytes block = blockBytes(15, 0, "", {1, 2});
  ReceiveBufferState head;
  ReceiveBufferState tail;
  // Cuts a 14-byte block after its first payload byte, so each call takes one temporary buffer.
  // The two pieces can be refilled every time because gathered records do not point into them;
  // received and cursor must then be set anew.
  const auto feedSplit = [&] {
    head.data.assign(block.begin(), block.begin() + 13);
    head.received = 13;
    head.cursor = 0;
    tail.data.assign(block.begin() + 13, block.end());
    tail.received = 1;
    tail.cursor = 0;
    engine.process(head, queue, 0);
    engine.process(tail, queue, 1);
  };
  for (int i = 0; i < 32768; ++i) {
    feedSplit();
  }
  // Nothing is released, so the 32768 slots take the indexes 0x8000 to 0xFFFF. One more would be
  // 0x10000, which no longer fits the 16-bit buffer index.
  EXPECT_EQ(queue.back().bufferIndex, 0xFFFF);
  try {
    feedSplit();
    FAIL() << "no exception";
  } catch (const QVIOInternalException& e) {
    EXPECT_EQ(std::string(e.what()), "Too many temporary buffers (0x10000).");
  }
}

TEST(TemporaryBuffers, FreeSlotsAreReusedAndTrailingOnesTrimmedDownToFour) {
  TemporaryBuffers buffers;
  std::vector<uint16_t> indexes;
  for (int i = 0; i < 6; ++i) {
    TemporaryBuffers::Payload payload(10, static_cast<uint8_t>(i));
    indexes.push_back(buffers.swapIn(payload));
    EXPECT_TRUE(payload.empty());
  }
  EXPECT_EQ(indexes.front(), 0x8000);
  EXPECT_EQ(indexes.back(), 0x8005);
  for (int i = 0; i < 5; ++i) {
    buffers.release(indexes[i]);
  }
  // Slot 5 is still in use, and only free slots at the end can be trimmed, so the five free ones
  // before it stay.
  EXPECT_EQ(buffers.slotCount(), 6u);

  TemporaryBuffers::Payload payload(3, 9);
  const uint16_t reused = buffers.swapIn(payload);
  // The lowest free slot is taken first.
  EXPECT_EQ(reused, 0x8000);
  EXPECT_EQ(buffers.slot(reused), (TemporaryBuffers::Payload{9, 9, 9}));
  // swapIn() exchanges storage instead of copying: the caller gives up its 3 bytes and gets the
  // emptied 10-byte vector, which saves an allocation for the next payload.
  EXPECT_EQ(payload.capacity(), 10u) << "the free slot lends its storage";
  buffers.release(reused);

  buffers.release(indexes.back());
  // With the last slot free all six are, and trimming from the end stops at four.
  EXPECT_EQ(buffers.slotCount(), 4u);
}
