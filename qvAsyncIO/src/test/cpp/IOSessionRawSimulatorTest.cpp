// The transport against the data-server simulator.

#include "BlockBytes.hpp"
#include "ExceptionReport.hpp"
#include "LogCapture.hpp"
#include "QVException.hpp"
#include "Session_Corvane/IOSessionRaw.hpp"
#include "SimulatorProcess.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <gtest/gtest.h>

#include <thread>

using namespace vextro;
using namespace vextro::testing;
using namespace std::chrono_literals;

namespace {

class SessionToSimulator : public ::testing::Test {
protected:
  /// Opens a session and completes the hello exchange at API level 4.
  void SetUp() override {
    session = std::make_unique<IOSessionRaw>(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), simulator.port()));
    // The line has to be taken before the first read, which pumpUntil makes; readLine keeps
    // whatever follows the newline for that read.
    ASSERT_TRUE(boost::starts_with(session->readLine(), "qvDataServer V"));
    const std::string answer = "proto bin v4 r70000\n";
    session->transfer(answer.data(), static_cast<uint32_t>(answer.size()));
    session->flush();
    // The server's first block is of type 1. It is marked consumed below so that take and
    // unconsumed count just the blocks a test asked for.
    ASSERT_TRUE(pumpUntil([&] { return !queue.empty(); }));
    ASSERT_EQ(queue.front().messageType, 1);
    queue.front().markConsumed();
    simulator.waitSession();
  }

  /// Pumps until `done` holds (10 s at most).
  template <typename Done> bool pumpUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The predicate is tested before each read, so a condition that already holds leaves the
    // session untouched. A failed transfer leaves here as read's exception, not as false.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) {
        return false;
      }
      session->read(queue);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  /// Unconsumed records, consumed on the way.
  std::vector<SessionRawSeqRD_t> take() {
    // The copies still point at payload bytes in the session's buffers. Marking the originals
    // consumed lets the next read recycle those buffers, so payloads must be compared before
    // pumping again.
    std::vector<SessionRawSeqRD_t> records;
    for (auto& record : queue) {
      if (!record.isConsumed()) {
        records.push_back(record);
        record.markConsumed();
      }
    }
    return records;
  }

  size_t unconsumed() const {
    return static_cast<size_t>(
        std::count_if(queue.begin(), queue.end(), [](const auto& r) { return !r.isConsumed(); }));
  }

  // Members are destroyed in reverse order: first the queue, whose records point into the
  // session's buffers, then the session, and last the simulator it is connected to.
  SimulatorProcess simulator;
  std::unique_ptr<IOSessionRaw> session;
  SessionRawQueue_t queue;
};

} // namespace

TEST_F(SessionToSimulator, BlockReachesTheServerByteExact) {
  // Path length 6, the path /dev1/ and the double 1.5 in little-endian order: 2 + 6 + 8 = 16
  // payload bytes, which give the block length 28 with the header.
  std::vector<uint8_t> payload = {0x06, 0x00, '/', 'd', 'e', 'v', '1', '/', 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  const Bytes expected =
      concat({Bytes{0x08, 0x00, 0x00, 0x00, 28, 0, 0, 0, 0x2A, 0x00, 0x00, 0x00}, payload});
  session->transfer(8, 0x2A, payload);
  session->flush();
  const auto block = simulator.waitBlock(8);
  EXPECT_EQ(SimulatorProcess::fromHex(block["raw"].get<std::string>()), expected);
  EXPECT_EQ(block["tag"], 0x2A);
  EXPECT_EQ(block["path"], "/dev1/");
}

TEST_F(SessionToSimulator, LargeRecordInMegabytePiecesWithSplitHeaderArrivesWhole) {
  // One receive asks for at most 128 KiB, so the 3 MiB payload spans many buffers and has to be
  // gathered.
  const Bytes payload = patternBytes(3 * 1048576, 7);
  const Bytes block = blockBytes(15, 0, "", payload);
  // Header split 5 + 7, then the payload in 1 MiB pieces.
  simulator.rawSend(block, {5, 7, 1048576, 1048576, 1048576}, 0.05);
  ASSERT_TRUE(pumpUntil([&] { return unconsumed() == 1; }));
  const auto records = take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].messageType, 15);
  ASSERT_EQ(records[0].payloadLength, payload.size());
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), records[0].payload));
}

TEST_F(SessionToSimulator, ManySmallRecordsInOneWriteArriveAsManyRecords) {
  Bytes stream;
  for (uint32_t i = 0; i < 1000; ++i) {
    // Each block takes 12 + 100 = 112 bytes, so the stream of 112000 bytes is shorter than one
    // 131072-byte receive and many records can point into the same buffer.
    const Bytes record = blockBytes(3, static_cast<uint16_t>(i + 1), "", patternBytes(100, i));
    stream.insert(stream.end(), record.begin(), record.end());
  }
  simulator.rawSend(stream);
  ASSERT_TRUE(pumpUntil([&] { return unconsumed() == 1000; }));
  const auto records = take();
  for (uint32_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(records[i].replyTag, i + 1);
    ASSERT_EQ(Bytes(records[i].payload, records[i].payload + records[i].payloadLength), patternBytes(100, i));
  }
}

TEST_F(SessionToSimulator, ServerClosingIsReportedAsRemoteError2) {
  simulator.closeSession("fin");
  std::string report;
  try {
    // The predicate never holds, so only read's exception ends the pumping early; after 10 s
    // without one the report stays empty and the check below fails.
    pumpUntil([] { return false; });
  } catch (const QVException& e) {
    report = formatExceptionReport(e);
  }
  EXPECT_TRUE(boost::starts_with(report, "Exception: Remote error 2 during waitAsync() of read.\nSource: "))
      << report;
}

TEST_F(SessionToSimulator, ServerResetIsAConnectionReset) {
  simulator.closeSession("rst");
  EXPECT_THROW(pumpUntil([] { return false; }), QVIOConnectionResetException);
}

TEST_F(SessionToSimulator, PathLongerThanItsBlockEndsTheSessionWithTheLogText) {
  LogCapture capture(logging::error);
  // Type 4 carries a path: length 20 leaves room for 6 path bytes, not 7.
  const Bytes malformed =
      concat({headerBytes(4, 0, 20), Bytes{7, 0}, Bytes(6, 'a'), blockBytes(1, 0, "", {})});
  // The type 1 block at the end is well formed, so a parser that carried on would leave a record
  // for take to find.
  simulator.rawSend(malformed);
  try {
    pumpUntil([] { return false; });
    FAIL() << "no exception";
  } catch (const QVIOInternalException& e) {
    EXPECT_EQ(std::string(e.what()), "Block length too short. Serious protocol error.");
  }
  EXPECT_EQ(capture.count("Block length too short. Serious protocol error."), 1u);
  EXPECT_TRUE(take().empty()) << "nothing after the bad block is parsed";
  EXPECT_THROW(session->read(queue), QVIOInternalException);
  EXPECT_NO_THROW(simulator.call("wait_closed", {{"timeout", 5.0}})) << "the client closed its end";
}
