/*
 * Tests uploadVector against an engine that plays the server within the same thread. FakeLink
 * joins FakeEngine to the adapter VectorUploadEngineLink; the upload writes each block into a
 * buffer of the engine, which parses it at the next call and schedules the answer chosen for its
 * index. Answers reach the receive queue when pump() runs, either from serviceStep() while sending
 * or when the upload pumps while waiting. Setting pumpOnService to false therefore moves all
 * answers to the waiting phase. Tests then compare the parsed blocks, the progress reports and the
 * engine's call counters.
 */
#include "VectorTransferUpload.hpp"
#include "QVException.hpp"
#include "RecordedProgress.hpp"
#include "ScopeFrameTestData.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/endian/conversion.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace vextro {
namespace {

using testing::Bytes;
using testing::RecordedProgress;

/// A block as the server sees it.
struct WriteBlock {
  uint16_t tag;
  std::string path;
  // Total, offset and count are numbers of elements, not bytes.
  uint64_t total;
  uint64_t offset;
  uint32_t count;
  uint8_t elementType;
  Bytes data;
};

// Reads the little-endian layout: 2 bytes of path length, the path, 8 bytes total, 8 offset, 4
// count, 1 element type, then the data. For the path "/p" the fixed fields start at byte 4 and the
// data at byte 25. It does no bounds checks, so a payload must hold at least the path and these 23
// bytes.
WriteBlock parseBlock(uint16_t tag, const Bytes& p) {
  namespace endian = boost::endian;
  WriteBlock b;
  b.tag = tag;
  const size_t n = endian::load_little_u16(p.data());
  b.path.assign(p.begin() + 2, p.begin() + 2 + static_cast<std::ptrdiff_t>(n));
  const uint8_t* f = p.data() + 2 + n;
  b.total = endian::load_little_u64(f);
  b.offset = endian::load_little_u64(f + 8);
  b.count = endian::load_little_u32(f + 16);
  b.elementType = f[20];
  b.data.assign(f + 21, p.data() + p.size());
  return b;
}

/// A request engine whose server answers every block it was sent; a test
/// chooses per block index what the answer is.
class FakeEngine {
public:
  // Ack is an empty set-vector reply, Error a message of type 16 with a code, Foreign an empty
  // message of type 10 under the upload's tag, and Silent sends nothing.
  enum class Answer { Ack, Error, Foreign, Silent };

  uint16_t nextReplyTag() { return tag; }
  // Counts down on each call: with fullFor at 5 the queue is full for five calls and free at the
  // sixth. It stops at 0.
  bool sendQueueFull() { return fullFor > 0 && fullFor-- > 0; }
  /// The upload writes the payload after this returns: the block is read
  /// at the next call, as the session sends it only after that.
  uint8_t* queuePackedBlock(uint16_t type, uint16_t replyTag, uint32_t payloadSize) {
    EXPECT_EQ(type, msgSetVector);
    // The previous block has to be parsed before emplace() replaces its buffer.
    takeWrittenBlock();
    // Filled with 0xEE rather than zeros, so that a byte the upload fails to write, such as the
    // terminating zero of a text, shows up in the comparisons.
    written.emplace(replyTag, Bytes(payloadSize, 0xEE));
    return written->second.data();
  }
  // Moves the finished buffer into `blocks` and queues its answer in `pending`, where it waits for
  // pump(). Does nothing if no block was written since the last call, so calling it from several
  // places counts no block twice.
  void takeWrittenBlock() {
    if (!written) {
      return;
    }
    blocks.push_back(parseBlock(written->first, written->second));
    const size_t i = blocks.size() - 1;
    // The index is the block's place in sending order, starting at 0. Blocks without an entry are
    // acknowledged.
    const Answer a = answers.count(i) ? answers[i] : Answer::Ack;
    if (a != Answer::Silent) {
      pending.push_back({a, written->first, codes.count(i) ? codes[i] : errorCode});
    }
    written.reset();
  }
  void flush() {
    takeWrittenBlock();
    ++flushes;
  }
  /// Nothing moves by itself here: the pause lasts its whole time.
  void waitForTransfer(std::chrono::milliseconds timeout) {
    ++waits;
    std::this_thread::sleep_for(timeout);
  }
  // Gives the last written block to the server even when no flush follows. With pumpOnService
  // false, answers pile up in `pending` and the upload learns of them by calling pump() itself.
  bool serviceStep() {
    takeWrittenBlock();
    ++serviceSteps;
    if (pumpOnService) {
      pump();
    }
    return pumpOnService;
  }
  void pump() {
    ++pumps;
    clockPtr->update();
    // Delivers all pending answers in the order of their blocks, which the tests about the first
    // refusal depend on.
    for (const auto& [a, replyTag, code] : pending) {
      Bytes payload;
      uint16_t type = msgSetVectorReply;
      if (a == Answer::Error) {
        type = 16;
        testing::append<uint16_t>(payload, code);
      } else if (a == Answer::Foreign) {
        type = 10;
      }
      receive(type, replyTag, std::move(payload));
    }
    // Cleared so that the next pump does not deliver the same answers again.
    pending.clear();
  }
  SessionRawQueue_t& receiveQueue() { return queue; }
  RecvQueueCursor& replyCursor() { return cursor; }
  void dropPendingDataIfIdle() { ++dropChecks; }
  TimeTracker& clock() { return *clockPtr; }
  // Turns a type 16 message into a server exception with its code, and other types into a command
  // exception. The code is read without a length check, so an Error payload has to carry its two
  // bytes, as pump() writes them.
  [[noreturn]] void reportCommandError(const SessionRawSeqRD_t& record) {
    if (record.messageType == 16) {
      QV_THROW(QVAPIServerException(boost::endian::load_little_u16(record.payload)));
    }
    QV_THROW(QVAPICommandException());
  }

  void receive(uint16_t type, uint16_t replyTag, Bytes payload) {
    // The record below points into this stored payload, so it has to outlive the queue entry. A
    // deque does not move its elements when it grows at the end, so earlier records keep valid
    // pointers.
    storage.push_back(std::move(payload));
    SessionRawSeqRD_t r;
    r.messageType = type;
    r.replyTag = replyTag;
    r.payload = storage.back().empty() ? nullptr : storage.back().data();
    r.payloadLength = static_cast<uint32_t>(storage.back().size());
    r.sequence = sequence++;
    queue.push_back(r);
  }

  /// The element bytes as the server reassembles them.
  Bytes reassembled() const {
    // Joins the data in sending order and ignores the offsets, which need a check of their own.
    Bytes out;
    for (const WriteBlock& b : blocks) {
      out.insert(out.end(), b.data.begin(), b.data.end());
    }
    return out;
  }

  uint16_t tag = 77;
  int fullFor = 0;
  // True delivers answers during sending, false holds them until the upload waits for them.
  bool pumpOnService = true;
  uint16_t errorCode = 0x8013;
  std::map<size_t, Answer> answers;
  std::map<size_t, uint16_t> codes;
  std::vector<WriteBlock> blocks;
  // The block whose buffer was handed out but not parsed yet, with its reply tag.
  std::optional<std::pair<uint16_t, Bytes>> written;
  std::vector<std::tuple<Answer, uint16_t, uint16_t>> pending;
  int flushes = 0;
  int serviceSteps = 0;
  int pumps = 0;
  int waits = 0;
  int dropChecks = 0;
  SessionRawQueue_t queue;
  std::deque<Bytes> storage;
  uint64_t sequence = 0;
  RecvQueueCursor cursor;
  boost::shared_ptr<TimeTracker> clockPtr = TimeTracker::create();
};

/// The engine seen through the adapter that a connection uses.
struct FakeLink : FakeEngine, VectorUploadEngineLink<FakeEngine> {
  // Bases are built in the order they are listed, so the engine is complete when the adapter gets
  // the reference to it.
  FakeLink() : VectorUploadEngineLink<FakeEngine>(static_cast<FakeEngine&>(*this)) {}
  using FakeEngine::Answer;
};

/// Cancels once `after` blocks were queued.
class CancelAfter : public CancelCallback {
public:
  CancelAfter(const FakeLink& link, size_t after) : m_link(link), m_after(after) {}
  // Counts parsed blocks: one that still sits in `written` is not included. With `after` at 0 the
  // first question already cancels.
  bool cancel() const override { return m_link.blocks.size() >= m_after; }

private:
  const FakeLink& m_link;
  size_t m_after;
};

Bytes bytesOf(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return Bytes(b, b + n);
}

TEST(VectorTransferUpload, DoublesGoOutInBlocksOfOneKilobyteUnderOneTag) {
  std::vector<double> values(300);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = 0.5 * double(i) - 7.0;
  }
  FakeLink link;
  RecordedProgress progress;
  VectorUploadOptions options;
  options.progress = &progress;
  uploadVector(link, "/dev8/awgs/0/waveform/waves/0", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(),
               options);

  ASSERT_EQ(link.blocks.size(), 3u);
  const uint32_t counts[] = {128, 128, 44};
  const uint64_t offsets[] = {0, 128, 256};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(link.blocks[i].tag, 77);
    EXPECT_EQ(link.blocks[i].path, "/dev8/awgs/0/waveform/waves/0");
    EXPECT_EQ(link.blocks[i].total, 300u);
    EXPECT_EQ(link.blocks[i].offset, offsets[i]);
    EXPECT_EQ(link.blocks[i].count, counts[i]);
    EXPECT_EQ(link.blocks[i].elementType, VECTOR_ELEMENT_DOUBLE);
  }
  EXPECT_EQ(link.reassembled(), bytesOf(values.data(), values.size() * sizeof(double)));
  // The first three values are the offsets of the blocks divided by the total, so a block is
  // reported by where it starts; 1.0 follows at the end.
  EXPECT_THAT(progress.values, ::testing::ElementsAre(0.0, 128.0 / 300, 256.0 / 300, 1.0));
  EXPECT_EQ(link.flushes, 1);
  for (const SessionRawSeqRD_t& r : link.queue) {
    EXPECT_TRUE(r.isConsumed());
  }
}

TEST(VectorTransferUpload, BlockSizeFollowsTheElementSize) {
  // A block holds 1024 bytes divided by the element size: 600 floats give 256 + 256 + 88. Counts
  // that fill their last block exactly, such as 256 uint32 or 128 doubles, must not add an empty
  // block.
  const std::tuple<uint32_t, uint64_t, std::vector<uint32_t>> cases[] = {
      {VECTOR_ELEMENT_UINT8, 2049, {1024, 1024, 1}}, {VECTOR_ELEMENT_UINT16, 1000, {512, 488}},
      {VECTOR_ELEMENT_UINT32, 256, {256}},           {VECTOR_ELEMENT_UINT64, 129, {128, 1}},
      {VECTOR_ELEMENT_FLOAT, 600, {256, 256, 88}},   {VECTOR_ELEMENT_DOUBLE, 128, {128}},
  };
  for (const auto& [type, count, expected] : cases) {
    SCOPED_TRACE(type);
    const Bytes data(count * vectorElementSize(type), 0x5A);
    FakeLink link;
    uploadVector(link, "/p", data.data(), type, count);
    std::vector<uint32_t> counts;
    for (const WriteBlock& b : link.blocks) {
      counts.push_back(b.count);
      EXPECT_EQ(b.data.size(), b.count * vectorElementSize(type));
    }
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(link.reassembled(), data);
  }
}

TEST(VectorTransferUpload, TextGetsItsTerminatingZero) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t total;
    std::vector<uint32_t> counts;
    Bytes last;
  };
  const std::string long1024(1024, 'x');
  // A zero is added unless the text already ends in one, so "ab" with its zero stays at 3
  // elements. An empty text still sends a single zero. After 1024 characters the first block is
  // full, and the zero goes alone into a second one.
  const Case cases[] = {
      {"abc", "abc", 4, {4}, {'a', 'b', 'c', 0}},
      {"already terminated", std::string("ab\0", 3), 3, {3}, {'a', 'b', 0}},
      {"empty", "", 1, {1}, {0}},
      {"zero in a full block", long1024, 1025, {1024, 1}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLink link;
    uploadVector(link, "/dev8/features/code", c.text.data(), VECTOR_ELEMENT_ASCIIZ, c.text.size());
    std::vector<uint32_t> counts;
    for (const WriteBlock& b : link.blocks) {
      counts.push_back(b.count);
      EXPECT_EQ(b.total, c.total);
      EXPECT_EQ(b.elementType, VECTOR_ELEMENT_ASCIIZ);
    }
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(link.blocks.back().data, c.last);
    EXPECT_EQ(link.reassembled().size(), c.total);
  }
}

TEST(VectorTransferUpload, NothingToSendWaitsForNothing) {
  FakeLink link;
  RecordedProgress progress;
  VectorUploadOptions options;
  options.progress = &progress;
  // A null pointer is accepted here because the count is 0; BadArgumentsSendNothing shows that it
  // throws with a count of 1.
  uploadVector(link, "/p", nullptr, VECTOR_ELEMENT_DOUBLE, 0, options);
  EXPECT_TRUE(link.blocks.empty());
  EXPECT_EQ(link.pumps, 0);
  EXPECT_THAT(progress.values, ::testing::ElementsAre(1.0));
}

TEST(VectorTransferUpload, LastAnswersEndTheWaitWithoutAPause) {
  // Answers that all arrive with the first pump after the flush, or some
  // while sending and the rest then: no pause follows the last of them.
  for (bool whileSending : {false, true}) {
    SCOPED_TRACE(whileSending);
    const std::vector<double> values(300, 2.0);
    FakeLink link;
    link.pumpOnService = whileSending;
    uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size());
    EXPECT_EQ(link.blocks.size(), 3u);
    EXPECT_EQ(link.waits, 0);
  }
}

TEST(VectorTransferUpload, BadArgumentsSendNothing) {
  FakeLink link;
  const double d = 1.0;
  EXPECT_THROW(uploadVector(link, "/p", &d, 7, 1), QVAPILengthException);
  EXPECT_THROW(uploadVector(link, "/p", nullptr, VECTOR_ELEMENT_DOUBLE, 1), QVAPINullPointerException);
  // The block stores the path length in 16 bits, so 65535 characters is the longest path that fits
  // and 65536 has to be refused.
  EXPECT_THROW(uploadVector(link, std::string(65536, 'p'), &d, VECTOR_ELEMENT_DOUBLE, 1),
               QVAPILengthException);
  // Checked before the last upload, which is valid and does send a block.
  EXPECT_TRUE(link.blocks.empty());
  EXPECT_NO_THROW(uploadVector(link, std::string(65535, 'p'), &d, VECTOR_ELEMENT_DOUBLE, 1));
}

TEST(VectorTransferUpload, RefusalsAndTimeouts) {
  struct Case {
    const char* name;
    bool pumpWhileSending;
    FakeLink::Answer answer;
    size_t blocksSent;
    std::function<void(const std::exception&)> check;
  };
  auto serverCode = [](int code) {
    return [code](const std::exception& e) {
      const auto* s = dynamic_cast<const QVAPIServerException*>(&e);
      ASSERT_NE(s, nullptr) << e.what();
      EXPECT_EQ(s->getStatusCode(), code);
    };
  };
  // The null pointer passed in is never read; it just carries the exception type to the lambda.
  auto isA = [](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    return [](const std::exception& e) { EXPECT_NE(dynamic_cast<const T*>(&e), nullptr) << e.what(); };
  };
  // 500 doubles make four blocks (3 * 128 + 116), and block 1 gets the odd answer. Pumped while
  // sending, that answer is seen before block 2 is queued, so two blocks went out; otherwise all
  // four did. A foreign reply raises a different error by phase: a command exception while
  // sending, server code 0x800E while waiting.
  const Case cases[] = {
      {"error reply while sending stops the write", true, FakeLink::Answer::Error, 2, serverCode(0x8013)},
      {"foreign reply while sending", true, FakeLink::Answer::Foreign, 2,
       isA(static_cast<QVAPICommandException*>(nullptr))},
      {"error reply while waiting", false, FakeLink::Answer::Error, 4, serverCode(0x8013)},
      {"foreign reply while waiting", false, FakeLink::Answer::Foreign, 4, serverCode(0x800E)},
      {"no answer", false, FakeLink::Answer::Silent, 4, isA(static_cast<QVAPITimeoutException*>(nullptr))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> values(500, 1.0);
    FakeLink link;
    link.pumpOnService = c.pumpWhileSending;
    link.answers[1] = c.answer;
    VectorUploadOptions options;
    // Kept short because the case without an answer has to sit out the whole time.
    options.answerTimeout = std::chrono::milliseconds(5);
    try {
      uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(), options);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      c.check(e);
    }
    EXPECT_EQ(link.blocks.size(), c.blocksSent);
  }
}

TEST(VectorTransferUpload, FirstRefusalIsReported) {
  const std::vector<double> values(500, 1.0);
  FakeLink link;
  // Holds back all answers, so both errors and the foreign reply arrive together in one pump. The
  // code of block 1 has to win over 0x900B of block 2 and over the foreign reply of block 3.
  link.pumpOnService = false;
  link.answers = {{1, FakeLink::Answer::Error}, {2, FakeLink::Answer::Error}, {3, FakeLink::Answer::Foreign}};
  link.codes = {{1, 0x8013}, {2, 0x900B}};
  try {
    uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size());
    ADD_FAILURE() << "no exception";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x8013);
  }
}

TEST(VectorTransferUpload, CancelStopsTheUploadAndIsNeverASuccess) {
  const std::vector<double> values(1000, 2.0);
  // The values would fill eight blocks. Cancelling after 0 covers a cancel before the first block,
  // after 3 one in the middle.
  for (size_t after : {0, 3}) {
    SCOPED_TRACE(after);
    FakeLink link;
    RecordedProgress progress;
    CancelAfter cancel(link, after);
    VectorUploadOptions options;
    options.cancel = &cancel;
    options.progress = &progress;
    EXPECT_THROW(uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(), options),
                 QVInterruptException);
    EXPECT_EQ(link.blocks.size(), after);
    // A cancelled upload still flushes once, so blocks already queued are sent.
    EXPECT_EQ(link.flushes, 1);
    EXPECT_EQ(progress.values.size(), after);
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
  }
}

TEST(VectorTransferUpload, RefusalFoundAfterCancelWins) {
  const std::vector<double> values(1000, 2.0);
  FakeLink link;
  // Keeps the refusal of block 0 unseen while sending, so the cancel after two blocks comes first.
  // The upload still collects the answers and raises the server's error instead of the
  // interruption.
  link.pumpOnService = false;
  link.answers[0] = FakeLink::Answer::Error;
  CancelAfter cancel(link, 2);
  VectorUploadOptions options;
  options.cancel = &cancel;
  EXPECT_THROW(uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(), options),
               QVAPIServerException);
}

TEST(VectorTransferUpload, CancelWhileWaitingForAnswers) {
  const std::vector<double> values(300, 2.0);
  FakeLink link;
  // Block 2 is the last one. The cancel turns true once all three blocks are out, when one answer
  // is still missing, so it has to end the wait rather than the sending.
  link.answers[2] = FakeLink::Answer::Silent;
  CancelAfter cancel(link, 3);
  VectorUploadOptions options;
  options.cancel = &cancel;
  EXPECT_THROW(uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(), options),
               QVInterruptException);
  EXPECT_EQ(link.blocks.size(), 3u);
}

TEST(VectorTransferUpload, CancelCallbackErrorsReachTheCaller) {
  class Throwing : public CancelCallback {
  public:
    // An exception thrown by the callback itself must pass through with its own text and not turn
    // into an interruption.
    bool cancel() const override { QV_THROW(QVException("File download interrupted.")); }
  } cancel;
  const std::vector<double> values(10, 2.0);
  FakeLink link;
  VectorUploadOptions options;
  options.cancel = &cancel;
  try {
    uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(), options);
    ADD_FAILURE() << "no exception";
  } catch (const QVException& e) {
    EXPECT_STREQ(e.what(), "File download interrupted.");
  }
}

TEST(VectorTransferUpload, InsideATransactionTheBlocksStayQueued) {
  const std::vector<double> values(300, 2.0);
  FakeLink link;
  // Without pumping in serviceStep(), the pump count of 0 below shows that the upload does not
  // wait for answers either.
  link.pumpOnService = false;
  VectorUploadOptions options;
  options.deferToTransaction = true;
  uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(), options);
  EXPECT_EQ(link.blocks.size(), 3u);
  EXPECT_EQ(link.flushes, 0);
  EXPECT_EQ(link.pumps, 0);
}

TEST(VectorTransferUpload, FullSendQueueHoldsTheNextBlockBack) {
  const std::vector<double> values(300, 2.0);
  FakeLink link;
  link.fullFor = 5;
  uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size());
  EXPECT_EQ(link.blocks.size(), 3u);
  // Five steps while the queue reports full, plus one for each of the three blocks.
  EXPECT_EQ(link.serviceSteps, 8);
}

TEST(VectorTransferUpload, SendQueueThatStaysFullEndsTheUpload) {
  const std::vector<double> values(300, 2.0);
  FakeLink link;
  // So many full answers that the queue never frees up within the 20 ms; the time limit for
  // answers also ends this wait, before a block was queued.
  link.fullFor = 1 << 30;
  VectorUploadOptions options;
  options.answerTimeout = std::chrono::milliseconds(20);
  EXPECT_THROW(uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(), options),
               QVAPITimeoutException);
  EXPECT_TRUE(link.blocks.empty());
}

TEST(VectorTransferUpload, AnswersToOtherRequestsStayInTheQueue) {
  const std::vector<double> values(300, 2.0);
  FakeLink link;
  // Queued ahead of the upload with the tags 12 and 0, while the upload uses 77. They must stay
  // unconsumed at positions 0 and 1, and exactly the three acknowledgements behind them are
  // consumed.
  link.receive(32, 12, {});
  link.receive(15, 0, Bytes(10, 1));
  uploadVector(link, "/p", values.data(), VECTOR_ELEMENT_DOUBLE, values.size());
  EXPECT_FALSE(link.queue[0].isConsumed());
  EXPECT_FALSE(link.queue[1].isConsumed());
  EXPECT_EQ(std::count_if(link.queue.begin(), link.queue.end(), [](const auto& r) { return r.isConsumed(); }),
            3);
  EXPECT_GT(link.dropChecks, 0);
}

} // namespace
} // namespace vextro
