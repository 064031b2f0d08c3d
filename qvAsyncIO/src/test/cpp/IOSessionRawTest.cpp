// Transport behaviour against a raw loopback peer.

#include "Session_Corvane/IOSessionRaw.hpp"
#include "BlockBytes.hpp"
#include "ExceptionReport.hpp"
#include "InterruptCheck.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "RawPeer.hpp"
#include "Session_Corvane/IOSessionRawImpl.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include <future>
#include <thread>

using namespace vextro;
using namespace vextro::testing;
using namespace std::chrono_literals;

namespace {

/// Pumps `session` until `done` holds; false after `limit`.
template <typename Done>
bool pumpUntil(IOSessionRaw& session, SessionRawQueue_t& queue, Done done, std::chrono::seconds limit = 20s) {
  // The read comes before both tests, so there is at least one read and a condition is judged on
  // what that read brought. A failed transfer leaves as an exception, not as false.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    session.read(queue);
    if (done()) {
      return true;
    }
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
}

/// Pumps until `read` throws; returns the exception's report text.
std::string pumpUntilFailure(IOSessionRaw& session, SessionRawQueue_t& queue) {
  // The predicate never holds, so the pump ends either with read's exception or after 10 s, when
  // the text "no exception" makes the caller's comparison fail.
  try {
    pumpUntil(
        session, queue, [] { return false; }, 10s);
  } catch (const QVException& e) {
    return formatExceptionReport(e);
  }
  return "no exception";
}

// Copies the bytes out of the session's buffer, so the result stays valid after the record is
// released.
Bytes payloadOf(const SessionRawSeqRD_t& record) {
  return Bytes(record.payload, record.payload + record.payloadLength);
}

class SessionWithPeer : public ::testing::Test {
protected:
  // Not done in SetUp, so that a test can first shrink the peer's receive buffer or choose a
  // time-out. The constructor connects before the peer accepts; the listening socket completes the
  // handshake by itself.
  void open(std::chrono::milliseconds transferTimeout = 10000ms) {
    session = std::make_unique<IOSessionRaw>(peer.endpoint(), transferTimeout);
    peer.accept();
  }

  // The session is declared after the peer and so is destroyed before it.
  RawPeer peer;
  std::unique_ptr<IOSessionRaw> session;
  SessionRawQueue_t queue;
};

} // namespace

TEST(IOSessionRaw, ClosedPortRaisesSocketExceptionNamingTheStep) {
  boost::asio::ip::tcp::endpoint endpoint;
  {
    // The peer only lends its port: its scope ends before the connect, so nothing listens on the
    // endpoint any more and the connect is refused.
    RawPeer unused;
    endpoint = unused.endpoint();
  }
  LogCapture capture(logging::error);
  try {
    IOSessionRaw session(endpoint);
    FAIL() << "connected to a closed port";
  } catch (const QVSocketException& e) {
    EXPECT_EQ(std::string(e.what()), "connect: Connection refused");
  }
  EXPECT_TRUE(capture.contains("(connect: Connection refused) encountered during connection. Verify that:\n"
                               " - Server is running;\n - Destination host is reachable;\n"
                               " - Ports are open in firewalls;\n - Server OPEN mode is ON."));
}

TEST_F(SessionWithPeer, BlocksAndTextLeaveByteExactInQueueOrder) {
  open();
  // The first two bytes would announce a path of 21 bytes where three bytes follow. The sending
  // side does not interpret a payload, so they must arrive unchanged.
  std::vector<uint8_t> payload = {0x15, 0x00, 'a', 'b', 0xFF};
  session->transfer("proto bin\n", 10);
  session->transfer(8, 0x1234, payload);
  EXPECT_TRUE(payload.empty());
  std::vector<uint8_t> empty;
  // A block without payload is just its header, with block length 12.
  session->transfer(17, 2, empty);
  session->flush();
  const Bytes expected = concat({Bytes{'p', 'r', 'o', 't', 'o', ' ', 'b', 'i', 'n', '\n'},
                                 Bytes{8, 0, 0, 0, 17, 0, 0, 0, 0x34, 0x12, 0, 0, 0x15, 0x00, 'a', 'b', 0xFF},
                                 Bytes{17, 0, 0, 0, 12, 0, 0, 0, 2, 0, 0, 0}});
  EXPECT_EQ(peer.receive(expected.size()), expected);
}

TEST_F(SessionWithPeer, SendQueueTakesAtMost64BuffersAnd128KiBBeforeItSends) {
  open();
  // Fetches the filling queue anew on each call, because the two queues change places with a send
  // and a kept reference could show the one in flight.
  const auto queued = [&]() -> const GatherBufferSessionRaw& { return session->impl().fillingQueue(); };
  std::vector<uint8_t> payload;
  for (int i = 0; i < 31; ++i) {
    // The vector is filled again in each round because transfer takes its content and hands it
    // back empty.
    payload.assign(10, static_cast<uint8_t>(i));
    session->transfer(8, 1, payload);
  }
  EXPECT_EQ(queued().count(), 62u);
  payload.assign(10, 0);
  // A send comes first from 63 buffers on. With 62 the block still fits and its header and payload
  // make 64; the block after it finds 64, sends, and starts the other queue with 2.
  session->transfer(8, 1, payload);
  EXPECT_EQ(queued().count(), 64u) << "62 buffers take a block without sending";
  payload.assign(10, 0);
  session->transfer(8, 1, payload);
  EXPECT_EQ(queued().count(), 2u) << "the next block sends the queue first";
  session->flush();
  // 31 + 1 + 1 = 33 blocks of 12 + 10 = 22 bytes each have left by now.
  EXPECT_EQ(peer.receive(33 * 22).size(), 33u * 22);

  session->transfer(std::string(100, 'x').c_str(), 100);
  // The limit is tested before a block is appended, not after. Only 100 bytes are queued here, so
  // the block goes in and takes the queue to 100 + 12 + 204800 = 204912 bytes, above the 131072 at
  // which the next block sends first.
  payload.assign(200 * 1024, 1);
  session->transfer(8, 1, payload);
  EXPECT_EQ(queued().count(), 3u) << "100 bytes queued: a large block is added without sending";
  std::vector<uint8_t> empty;
  session->transfer(1, 1, empty);
  EXPECT_EQ(queued().count(), 1u) << "more than 128 KiB queued: sent first";
  EXPECT_EQ(queued().queuedBytes(), 12u) << "a block without payload is one 12-byte buffer";
}

TEST_F(SessionWithPeer, PackedBlocksShareABufferUntil1MiBAndLeaveInQueueOrder) {
  open();
  const auto queued = [&]() -> const GatherBufferSessionRaw& { return session->impl().fillingQueue(); };
  const auto framed = [](uint16_t type, uint16_t tag, const Bytes& payload) {
    Bytes block(blockHeaderSize);
    encodeBlockHeader(block.data(), type, tag, static_cast<uint32_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
  };
  const std::vector<uint8_t> small = {1, 2, 3};
  std::vector<uint8_t> swapped = {9, 9};
  session->transferPacked(31, 5, small);
  session->transferPacked(31, 5, small);
  EXPECT_EQ(small, (std::vector<uint8_t>{1, 2, 3})) << "the payload is copied, not taken";
  EXPECT_EQ(queued().count(), 1u) << "a run of packed blocks is one buffer";
  // An ordinary block ends the packed run: one packed buffer, a header and a payload buffer, and a
  // new packed buffer for the block after it make 4.
  session->transfer(8, 6, swapped);
  session->transferPacked(31, 5, small);
  EXPECT_EQ(queued().count(), 4u) << "a block between them starts a new packed buffer";
  session->flush();
  const Bytes expected = concat({framed(31, 5, small), framed(31, 5, small), framed(8, 6, {9, 9}),
                                 framed(31, 5, small)});
  EXPECT_EQ(peer.receive(expected.size()), expected);

  const std::vector<uint8_t> kib(1024, 7);
  size_t blocks = 0;
  // Each block adds 12 + 1024 = 1036 bytes. 1012 blocks make 1048432, just below the limit of
  // 1048576, so the loop ends with block 1013 at 1049468; the queue may pass the limit by part of
  // one block.
  while (queued().queuedBytes() < GatherBufferSessionRaw::packedThreshold) {
    session->transferPacked(31, 5, kib);
    ++blocks;
  }
  EXPECT_EQ(queued().count(), 1u);
  session->transferPacked(31, 5, kib);
  EXPECT_EQ(queued().queuedBytes(), blockHeaderSize + kib.size()) << "1 MiB queued: sent first";
  // More than the peer's socket buffer may hold: it reads while the flush
  // waits for the send in flight.
  const size_t megabyteRun = (blocks + 1) * (blockHeaderSize + kib.size());
  auto received = std::async(std::launch::async, [&] { return peer.receive(megabyteRun).size(); });
  session->flush();
  EXPECT_EQ(received.get(), megabyteRun);

  // Any other block keeps the 128 KiB limit, also behind packed blocks.
  blocks = 0;
  // Here the loop ends after 127 blocks with 127 * 1036 = 131572 bytes. A further packed block
  // would still be appended, but the ordinary one is measured against the lower limit.
  while (queued().queuedBytes() < GatherBufferSessionRaw::threshold) {
    session->transferPacked(31, 5, kib);
    ++blocks;
  }
  std::vector<uint8_t> other = {9, 9};
  session->transfer(8, 6, other);
  EXPECT_EQ(queued().queuedBytes(), blockHeaderSize + 2) << "128 KiB queued: sent before another block";
  session->flush();
  EXPECT_EQ(peer.receive(blocks * (blockHeaderSize + kib.size()) + blockHeaderSize + 2).size(),
            blocks * (blockHeaderSize + kib.size()) + blockHeaderSize + 2);
}

TEST_F(SessionWithPeer, PackedRunsInReusedQueuesSendOnlyTheirOwnBytes) {
  open();
  const auto framed = [](uint16_t tag, const Bytes& payload) {
    Bytes block(blockHeaderSize);
    encodeBlockHeader(block.data(), 31, tag, static_cast<uint32_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
  };
  // Each queue in turn: a long run, then shorter ones in the slots that
  // held the longer runs before.
  Bytes expected;
  // With a flush after each length the two queues alternate: one gets the runs of 3000, 5 and 1,
  // the other those of 2000 and 7. A slot that kept its former size would send stale bytes behind
  // the shorter run.
  const size_t lengths[] = {3000, 2000, 5, 7, 1};
  uint16_t tag = 1;
  for (const size_t length : lengths) {
    const Bytes payload(length, static_cast<uint8_t>(tag));
    for (int i = 0; i < 2; ++i) {
      uint8_t* at = session->transferPacked(31, tag, static_cast<uint32_t>(length));
      // The pointer is valid only until the next append, so the payload is written before the next
      // call into the session.
      std::copy(payload.begin(), payload.end(), at);
      expected = concat({expected, framed(tag, payload)});
    }
    session->flush();
    ++tag;
  }
  // An ordinary block now uses a slot that held a packed run before, so its header must be cut to
  // 12 bytes as well.
  std::vector<uint8_t> last = {4, 2};
  session->transfer(8, 9, last);
  session->flush();
  expected = concat({expected, Bytes{8, 0, 0, 0, 14, 0, 0, 0, 9, 0, 0, 0, 4, 2}});
  EXPECT_EQ(peer.receive(expected.size()), expected);
}

TEST_F(SessionWithPeer, FlushHandsTheWholeQueueToTheSocketAtOnce) {
  open();
  // Four times Asio's usual 64 KiB per system call, well within the socket
  // buffer: it all leaves at the flush, with no later call into the session.
  Bytes expected;
  for (uint8_t i = 0; i < 4; ++i) {
    uint8_t* at = session->transferPacked(31, 5, 65536);
    std::fill(at, at + 65536, i);
    const Bytes header = [&] {
      Bytes h(blockHeaderSize);
      encodeBlockHeader(h.data(), 31, 5, 65536);
      return h;
    }();
    expected = concat({expected, header, Bytes(65536, i)});
  }
  session->flush();
  // The peer reads on another thread while this one makes no call into the session, so bytes still
  // held back by the session would leave the future unready.
  auto received = std::async(std::launch::async, [&] { return peer.receive(expected.size()); });
  const bool whole = received.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(whole) << "the rest waited for the session to run again";
  // If the first wait failed, reading drives the rest of the send out. Otherwise get would block
  // for good and the test would hang instead of failing.
  while (received.wait_for(1ms) != std::future_status::ready) {
    session->read(queue);
  }
  EXPECT_EQ(received.get(), expected);
}

TEST_F(SessionWithPeer, ReadWithNothingArrivedLeavesTheQueueAlone) {
  open();
  session->read(queue);
  session->read(queue);
  EXPECT_TRUE(queue.empty());
  // A receive is started while no more than readAhead = 12 are outstanding, so the thirteenth is
  // still started. None has finished, so the second read adds no buffer.
  EXPECT_EQ(session->impl().receiveBufferCount(), 13u);
}

TEST_F(SessionWithPeer, HelloLineKeepsTheBytesBehindItForTheReceiveEngine) {
  open();
  peer.send(
      concat({Bytes{'h', 'i', '\r', '\n'}, blockBytes(1, 0, "", {}), blockBytes(15, 0, "", {1, 2, 3})}));
  // Only the newline is cut off; the carriage return belongs to the line. The two blocks may
  // already lie in the same buffer and must come out of the first reads.
  EXPECT_EQ(session->readLine(), "hi\r");
  ASSERT_TRUE(pumpUntil(*session, queue, [&] { return queue.size() == 2; }));
  EXPECT_EQ(queue[0].messageType, 1);
  EXPECT_EQ(payloadOf(queue[1]), (Bytes{1, 2, 3}));
}

TEST_F(SessionWithPeer, HelloLineArrivingInPiecesIsJoined) {
  open();
  std::thread sender([&] {
    peer.send(std::string("qvDataServer V1.0 "));
    std::this_thread::sleep_for(50ms);
    // The X behind the newline may arrive together with the end of the line and must not become
    // part of it.
    peer.send(std::string("revision 70000\nX"));
  });
  EXPECT_EQ(session->readLine(), "qvDataServer V1.0 revision 70000");
  sender.join();
}

TEST_F(SessionWithPeer, HelloLineIsBoundedInLength) {
  open();
  // The limit does not count the newline: 1024 characters are accepted, while the 1025 sent to the
  // second session are refused.
  peer.send(std::string(1024, 'a') + "\n");
  EXPECT_EQ(session->readLine().size(), 1024u);

  RawPeer other;
  IOSessionRaw garbage(other.endpoint());
  other.accept();
  other.send(std::string(1025, 'a') + "\n");
  try {
    garbage.readLine();
    FAIL() << "no exception";
  } catch (const QVIOInternalException& e) {
    EXPECT_EQ(std::string(e.what()), "The hello line of the data server is longer than 1024 bytes.");
  }
}

TEST_F(SessionWithPeer, HelloLineLimitBeyondTheReceiveBufferIsTheBuffer) {
  open();
  // No newline is sent, so the line can only end by reaching the limit. The peer sends on another
  // thread because the socket buffers need not take over 1 MiB before the session reads.
  peer.sendInBackground(Bytes(ReadBuffer_TCPIP::capacity + 10, 'a'));
  try {
    // The limit asked for is cut to the buffer less one byte for the newline, 1048576 - 1 =
    // 1048575, and the message names that value.
    session->readLine(4 * ReadBuffer_TCPIP::capacity, 5000ms);
    FAIL() << "no exception";
  } catch (const QVIOInternalException& e) {
    EXPECT_EQ(std::string(e.what()), "The hello line of the data server is longer than 1048575 bytes.");
  }
}

TEST_F(SessionWithPeer, SilentPeerCannotHoldTheHelloLineForever) {
  open();
  peer.send(std::string("no newline yet"));
  EXPECT_THROW(session->readLine(helloLineMaxLength, 200ms), QVAPITimeoutException);
  // A time-out counts as a failed transfer like any other, so later calls throw the same exception
  // type.
  EXPECT_THROW(session->read(queue), QVAPITimeoutException) << "the session stays failed";
}

TEST_F(SessionWithPeer, PeerClosingDuringTheHelloLineIsAConnectionReset) {
  open();
  peer.send(std::string("qvDataServer"));
  peer.closeGracefully();
  try {
    session->readLine();
    FAIL() << "no exception";
  } catch (const QVIOConnectionResetException& e) {
    EXPECT_EQ(std::string(e.what()), "Remote error 2 during waitAsync() of read.");
  }
}

TEST_F(SessionWithPeer, PeerClosingDeliversWhatArrivedThenFailsEveryRead) {
  open();
  // The block and the close can be seen by the same read, which must still append the record
  // before the failure is reported.
  peer.send(blockBytes(3, 9, "", {'x', 0}));
  peer.closeGracefully();
  std::string report;
  try {
    pumpUntil(
        *session, queue, [] { return false; }, 10s);
  } catch (const QVIOException& e) {
    report = formatExceptionReport(e);
  }
  ASSERT_EQ(queue.size(), 1u) << "the reply sent before the close is not lost";
  EXPECT_EQ(queue[0].replyTag, 9);
  EXPECT_TRUE(boost::starts_with(report, "Exception: Remote error 2 during waitAsync() of read.")) << report;
  // The kept exception is thrown again, so the second report has to begin with the whole first
  // one; it may have more behind it.
  EXPECT_TRUE(boost::starts_with(pumpUntilFailure(*session, queue), report));
  std::vector<uint8_t> payload = {1};
  EXPECT_THROW(session->transfer(8, 1, payload), QVIOConnectionResetException);
}

TEST_F(SessionWithPeer, PeerResetIsAConnectionReset) {
  open();
  peer.reset();
  try {
    pumpUntil(
        *session, queue, [] { return false; }, 10s);
    FAIL() << "no exception";
  } catch (const QVIOConnectionResetException& e) {
    EXPECT_EQ(std::string(e.what()), "Connection reset by peer.");
  }
}

TEST_F(SessionWithPeer, SendRefusedWithAResetIsAConnectionReset) {
  open();
  peer.reset();
  std::string message;
  try {
    // The first send meets the reset; the flush after it collects the failure.
    for (int i = 0; i < 100; ++i) {
      std::vector<uint8_t> payload(100, 1);
      session->transfer(8, 1, payload);
      session->flush();
    }
  } catch (const QVException& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Connection reset by peer.");
}

TEST_F(SessionWithPeer, FlushWithNothingQueuedDoesNotWaitForTheSendInFlight) {
  peer.setReceiveBufferSize(4096);
  open(300ms);
  LogCapture capture(logging::warning);
  // 8 MiB exceed what the 1 MiB send buffer and the peer's small receive buffer take, so the write
  // stays in flight as long as the peer does not read.
  std::vector<uint8_t> payload(8 * 1048576, 0x33);
  session->transfer(9, 1, payload);
  session->flush();
  EXPECT_NO_THROW(session->flush()) << "waiting would have run into the 300 ms bound";
  EXPECT_FALSE(capture.contains("Timeout"));

  // The send is still in flight: a flush with a block queued waits for it.
  std::vector<uint8_t> empty;
  // Queuing does not wait, because the filling queue is empty and needs no send first. Only the
  // flush has to wait for the earlier write, and that runs into the 300 ms.
  session->transfer(1, 2, empty);
  EXPECT_THROW(session->flush(), QVIOInternalException);
}

TEST_F(SessionWithPeer, TransferBuffersReportTheirLastOutcomeAgain) {
  auto handle = std::make_shared<HandleTCPIP>();
  handle->socket.connect(peer.endpoint());
  peer.accept();

  WriteBuffer_TCPIP write(handle);
  EXPECT_NO_THROW(write.waitAsync()) << "nothing started yet";
  // The write refers to these bytes without copying them, so they must live until it has been
  // waited for.
  const Bytes bytes = {1, 2, 3};
  write.writeAsync({boost::asio::buffer(bytes)});
  // No wait lies between the two calls, so the first write still counts as pending even if its
  // bytes have already left.
  EXPECT_EQ(thrownMessage([&] { write.writeAsync({boost::asio::buffer(bytes)}); }),
            "Transfer is still pending!");
  write.waitAsync();
  EXPECT_NO_THROW(write.waitAsync()) << "the last outcome was a success";
  EXPECT_EQ(peer.receive(3), bytes);

  ReadBuffer_TCPIP read(handle);
  // The size is refused before a receive starts, so the same buffer can still be used for the read
  // below.
  EXPECT_EQ(thrownMessage([&] { read.readAsync(ReadBuffer_TCPIP::capacity + 1); }),
            "Requested a too large data package.");
  peer.closeGracefully();
  read.readAsync(100);
  // The second wait has no receive of its own to wait for; it must throw the stored outcome again
  // instead of blocking.
  for (int wait = 0; wait < 2; ++wait) {
    SCOPED_TRACE(wait);
    try {
      read.waitAsync();
      FAIL() << "no exception";
    } catch (const QVIOConnectionResetException& e) {
      EXPECT_EQ(std::string(e.what()), "Remote error 2 during waitAsync() of read.");
    }
    EXPECT_EQ(read.received, 0u);
  }
}

TEST_F(SessionWithPeer, SendingToAPeerThatStoppedReadingGivesUpAndClosesTheSession) {
  peer.setReceiveBufferSize(4096);
  open(300ms);
  LogCapture capture(logging::warning);
  std::vector<uint8_t> payload;
  std::string message;
  try {
    // There is no flush: a queued block of 1 MiB is above the 128 KiB limit, so each later
    // transfer sends the queue first and waits for the write before it. Once the socket buffers
    // are full, that wait times out.
    for (int i = 0; i < 256; ++i) {
      payload.assign(1048576, 0x5A);
      session->transfer(9, 1, payload);
    }
    FAIL() << "256 MiB went to a peer that reads nothing";
  } catch (const QVIOInternalException& e) {
    message = e.what();
  }
  EXPECT_EQ(message,
            "Timeout during TCP write. The send did not complete within 300 ms; the session was closed.");
  EXPECT_EQ(capture.count("Timeout during TCP write."), 1u);
  EXPECT_EQ(capture.count("Timeout is over but transfer is not marked as finished!"), 1u);
  EXPECT_THROW(session->flush(), QVIOInternalException);
  EXPECT_THROW(session->read(queue), QVIOInternalException);
}

TEST_F(SessionWithPeer, SendThatStallsWithinTheBoundCompletesQuietly) {
  peer.setReceiveBufferSize(4096);
  open(5000ms);
  // Captured from trace level on, so that a time-out message of lower severity would be noticed
  // too.
  LogCapture capture(logging::trace);
  std::vector<uint8_t> payload(8 * 1048576, 0x33);
  session->transfer(9, 1, payload);
  session->flush();
  std::thread reader([&] {
    std::this_thread::sleep_for(500ms);
    peer.receive(blockHeaderSize + 8 * 1048576);
  });
  // Nothing is queued, so this flush returns at once. The one after the next transfer has to wait
  // until the reader, which starts after 500 ms, has drained the first block.
  session->flush();
  std::vector<uint8_t> empty;
  session->transfer(1, 2, empty);
  session->flush();
  // The reader must be done before this thread receives, or the two would share out the bytes of
  // the stream.
  reader.join();
  EXPECT_EQ(peer.receive(blockHeaderSize), blockBytes(1, 2, "", {}));
  EXPECT_FALSE(capture.contains("Timeout"));
}

/// Ends the waits of its scope once `after` has passed since it began.
class InterruptAfter {
public:
  explicit InterruptAfter(std::chrono::milliseconds after)
      : m_end(std::chrono::steady_clock::now() + after),
        m_check([this] { return std::chrono::steady_clock::now() >= m_end; }) {}

private:
  // Declared before the check, which reads it: the time is set before the check is installed and
  // outlives it. The check also holds this object's address, so an instance must stay where it was
  // made.
  std::chrono::steady_clock::time_point m_end;
  ScopedInterruptCheck m_check;
};

/// Queues an 8 MiB block (tag 1) and starts its send, which a peer that reads
/// nothing leaves in flight, then queues an empty block (tag 2): its flush
/// must wait for the first.
void queueBehindAStalledSend(IOSessionRaw& session) {
  std::vector<uint8_t> payload(8 * 1048576, 0x44);
  session.transfer(9, 1, payload);
  session.flush();
  std::vector<uint8_t> empty;
  // The flush has handed the large block over, so this one goes into an empty queue and does not
  // wait yet.
  session.transfer(1, 2, empty);
}

TEST_F(SessionWithPeer, AnInterruptedSendWaitLeavesTheSendWholeForTheNextWait) {
  peer.setReceiveBufferSize(4096);
  open(5000ms);
  queueBehindAStalledSend(*session);
  // The second round shows that an interrupted wait can be repeated and interrupted again without
  // loss.
  for (int wait = 0; wait < 2; ++wait) {
    SCOPED_TRACE(wait);
    // Lives for one round only, so that the flush after the loop waits without an interrupt.
    const InterruptAfter interrupt(100ms);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_THROW(session->flush(), QVInterruptException);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
    EXPECT_FALSE(session->ended());
  }
  Bytes first;
  // Only a reading peer lets the first write finish, so the reader has to run while the flush
  // waits.
  std::thread reader([&] { first = peer.receive(blockHeaderSize + 8 * 1048576); });
  session->flush();
  reader.join();
  Bytes expected(blockHeaderSize);
  encodeBlockHeader(expected.data(), 9, 1, 8 * 1048576);
  // The 12 encoded header bytes stay in front, and the growth is filled with the payload's 0x44.
  expected.resize(blockHeaderSize + 8 * 1048576, 0x44);
  EXPECT_TRUE(first == expected) << "the first block left once and whole";
  EXPECT_EQ(peer.receive(blockHeaderSize), blockBytes(1, 2, "", {}))
      << "the second block left once, after the first";
  // If the interrupted waits had left a block in a queue, it would leave now and arrive before the
  // one with tag 3.
  std::vector<uint8_t> empty;
  session->transfer(1, 3, empty);
  session->flush();
  EXPECT_EQ(peer.receive(blockHeaderSize), blockBytes(1, 3, "", {}));
}

TEST_F(SessionWithPeer, ASessionWithAnInterruptedSendInFlightEndsAtOnce) {
  peer.setReceiveBufferSize(4096);
  open(5000ms);
  queueBehindAStalledSend(*session);
  {
    const InterruptAfter interrupt(50ms);
    EXPECT_THROW(session->flush(), QVInterruptException);
  }
  const auto begun = std::chrono::steady_clock::now();
  session.reset();
  // Well below the 5000 ms transfer time-out, so the destructor cannot have sat out the stalled
  // write.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
}

TEST_F(SessionWithPeer, OnlyTimeSpentWaitingCountsTowardTheSendTimeOut) {
  peer.setReceiveBufferSize(4096);
  open(1000ms);
  queueBehindAStalledSend(*session);
  for (int wait = 0; wait < 2; ++wait) {
    SCOPED_TRACE(wait);
    {
      // Waits of 200 ms in each of two rounds add up to about 400 ms of the 1000. By the clock,
      // over 1300 ms have passed when the second round begins; if that counted, its flush would
      // fail with the time-out instead of the interrupt.
      const InterruptAfter interrupt(200ms);
      EXPECT_THROW(session->flush(), QVInterruptException)
          << "about 400 ms of waiting are within the time-out";
    }
    std::this_thread::sleep_for(1100ms);
  }
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(thrownMessage([&] { session->flush(); }),
            "Timeout during TCP write. The send did not complete within 1000 ms; the session was closed.");
  // About 600 ms of the time-out are left for this wait. The bound of 400 leaves room for
  // interrupts that were noticed late.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 400ms) << "the time-out counted time that no wait took";
  EXPECT_TRUE(session->ended());
}

TEST_F(SessionWithPeer, PoolGrownByUnconsumedRecordsShrinksOneBufferPerRead) {
  open();
  const Bytes record = blockBytes(15, 0, "", patternBytes(1000));
  // 24576 blocks of 1012 bytes are 24870912 bytes, about 190 full receives of 128 KiB. No record
  // is consumed, so the buffers they point into cannot be reused and the pool has to grow.
  const size_t records = 24 * 1024;
  Bytes stream;
  for (size_t i = 0; i < records; ++i) {
    stream.insert(stream.end(), record.begin(), record.end());
  }
  peer.sendInBackground(std::move(stream));
  ASSERT_TRUE(pumpUntil(*session, queue, [&] { return queue.size() == records; }));
  peer.join();
  size_t previous = session->impl().receiveBufferCount();
  EXPECT_GT(previous, 20u);

  // Receives still in flight sit at the end of the pool; further traffic
  // moves them back to the freed low buffers, after which the pool shrinks.
  for (int i = 0; i < 200 && previous > 14; ++i) {
    for (auto& r : queue) {
      r.markConsumed();
    }
    peer.send(record);
    // Waits for the record just sent. Consumed records leave only from the front of the queue, so
    // a consumed one at the back means that the new one has not come yet.
    while (queue.empty() || queue.back().isConsumed()) {
      session->read(queue);
      const size_t now = session->impl().receiveBufferCount();
      // The subtraction is unsigned: a pool that grew would wrap to a huge value, so this fails on
      // growth as well as on a drop by two or more.
      ASSERT_LE(previous - now, 1u) << "at most one buffer per read";
      previous = now;
    }
  }
  EXPECT_EQ(previous, 14u);
  // With nothing left in use, further reads must not go below keptReceiveBuffers.
  for (int i = 0; i < 5; ++i) {
    for (auto& r : queue) {
      r.markConsumed();
    }
    session->read(queue);
  }
  EXPECT_EQ(session->impl().receiveBufferCount(), 14u);
}

namespace {

struct BlockSpec {
  // Decides whether the path goes into the block; the cases give a path only to type 4, which
  // carries one.
  uint16_t type;
  uint16_t tag;
  std::string path;
  Bytes payload;
};

struct LargePayloadCase {
  const char* name;
  std::vector<BlockSpec> blocks;
  /// Piece sizes the peer sends with pauses between them; empty: all at once.
  std::vector<size_t> pieces;
  /// Some payload's rest is received straight into its gathering buffer.
  bool direct;
};

// Type 3 blocks with rising tags and payloads of 100 to 106 bytes. Differing sizes and contents
// make a lost or swapped block show up in the comparison.
std::vector<BlockSpec> smallBlocks(uint16_t firstTag, size_t count) {
  std::vector<BlockSpec> blocks;
  for (size_t i = 0; i < count; ++i) {
    const auto tag = static_cast<uint16_t>(firstTag + i);
    blocks.push_back({3, tag, "", patternBytes(100 + i % 7, tag)});
  }
  return blocks;
}

std::vector<BlockSpec> join(std::initializer_list<std::vector<BlockSpec>> parts) {
  std::vector<BlockSpec> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

} // namespace

TEST(IOSessionRawLargePayloads, ArriveByteExactWhateverPiecesTheyComeIn) {
  const std::string path = "/dev8/demods/0/sample";
  // In the path case the three small blocks take 112 + 113 + 114 = 339 bytes. The first piece of
  // 356 therefore ends after the header, the path length and 3 of the 21 path bytes; the second
  // brings 5 more. The last case can never miss 1048576 bytes, so it must stay without a direct
  // receive.
  const std::vector<LargePayloadCase> cases = {
      {"one payload, split header, odd pieces",
       {{15, 1, "", patternBytes(3 * 1048576 + 333, 1)}},
       {5, 7, 70001, 1048579, 3, 524287},
       true},
      {"two payloads back to back, then small blocks",
       join({{{15, 1, "", patternBytes(2621440 + 1, 2)}, {15, 2, "", patternBytes(4194304 - 29, 3)}},
             smallBlocks(10, 50)}),
       {131071, 1, 2000003, 999999, 17},
       true},
      {"payload behind a path split across pieces, small blocks around it",
       join({smallBlocks(1, 3), {{4, 7, path, patternBytes(3 * 1048576 + 17, 4)}}, smallBlocks(20, 3)}),
       {3 * 112 + 20, 5, 65537, 300001},
       true},
      {"payloads at full speed",
       join({{{15, 1, "", patternBytes(4194304, 5)}},
             smallBlocks(2, 5),
             {{4, 8, path, patternBytes(4194304 + 41, 6)}},
             {{15, 9, "", patternBytes(4194304 - 1, 7)}}}),
       {},
       true},
      {"payload short of the direct minimum",
       {{15, 1, "", patternBytes(1048576 - 1, 8)}},
       {1000, 300000},
       false},
  };
  for (const LargePayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream;
    for (const BlockSpec& block : c.blocks) {
      const Bytes bytes = blockBytes(block.type, block.tag, block.path, block.payload);
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    RawPeer peer;
    // A new session for each case, since the record sequence and the direct receive count both run
    // on for the life of a session.
    IOSessionRaw session(peer.endpoint());
    peer.accept();
    if (c.pieces.empty()) {
      peer.sendInBackground(std::move(stream));
    } else {
      peer.sendInPiecesInBackground(std::move(stream), c.pieces, 20ms);
    }
    SessionRawQueue_t queue;
    ASSERT_TRUE(pumpUntil(session, queue, [&] { return queue.size() >= c.blocks.size(); }));
    peer.join();
    // One more read would bring out a surplus record, which the pump above, ending at the expected
    // count, could miss.
    session.read(queue);
    ASSERT_EQ(queue.size(), c.blocks.size());
    for (size_t i = 0; i < queue.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(queue[i].messageType, c.blocks[i].type);
      EXPECT_EQ(queue[i].replyTag, c.blocks[i].tag);
      EXPECT_EQ(queue[i].pathText(), c.blocks[i].path);
      ASSERT_EQ(queue[i].payloadLength, c.blocks[i].payload.size());
      EXPECT_TRUE(payloadOf(queue[i]) == c.blocks[i].payload);
      // No record is consumed, so none leaves the queue and the position equals the sequence
      // number, for gathered payloads as for those left in place.
      EXPECT_EQ(queue[i].sequence, i);
    }
    EXPECT_EQ(session.impl().directReceiveCount() > 0, c.direct);
  }
}

// A peer that falls silent in the middle of a directly received payload
// never holds up the end of the session: the receive in flight ends
// aborted once the socket closes.
TEST_F(SessionWithPeer, ASessionEndsAtOnceWhileItsDirectReceiveWaitsForASilentPeer) {
  open();
  const Bytes block = blockBytes(15, 2, "", patternBytes(3 * 1048576, 9));
  peer.sendInBackground(Bytes(block.begin(), block.begin() + 2621440));
  // The count has to rise when a direct receive starts, because this payload never completes: the
  // peer holds back the last 3145740 - 2621440 = 524300 bytes.
  ASSERT_TRUE(pumpUntil(*session, queue, [&] { return session->impl().directReceiveCount() == 1; }));
  peer.join();
  const auto start = std::chrono::steady_clock::now();
  session.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A payload that is still incomplete has no record.
  EXPECT_TRUE(queue.empty());
}

TEST_F(SessionWithPeer, PeerClosingInALargePayloadDeliversTheBlocksBeforeItThenFails) {
  open();
  const Bytes block = blockBytes(15, 2, "", patternBytes(3 * 1048576, 9));
  // More than the receives in flight take, so that the rest is received directly.
  peer.sendInBackground(
      concat({blockBytes(3, 9, "", {'x', 0}), Bytes(block.begin(), block.begin() + 2621440)}));
  // The 13 receives of the first read take at most 13 * 131072 = 1703936 bytes. About 1.4 MB of
  // the payload are then still missing, more than directReceiveMinimum.
  ASSERT_TRUE(pumpUntil(*session, queue, [&] { return session->impl().directReceiveCount() == 1; }));
  peer.join();
  peer.closeGracefully();
  const std::string report = pumpUntilFailure(*session, queue);
  EXPECT_TRUE(boost::starts_with(report, "Exception: Remote error 2 during waitAsync() of read.")) << report;
  // Just the small block ahead of the large one; the part of the large payload that did arrive is
  // not handed out.
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].replyTag, 9);
  EXPECT_TRUE(boost::starts_with(pumpUntilFailure(*session, queue), report));
}
