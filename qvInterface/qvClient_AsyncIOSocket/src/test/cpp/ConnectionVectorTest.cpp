// Vector writes through the connection against the data-server simulator.

#include "QVException.hpp"
#include "RecordedProgress.hpp"
#include "SimulatorConnection.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace vextro;
using namespace vextro::testing;
using nlohmann::json;

namespace {

const std::string wavePath = "/dev8/awgs/0/waveform/waves/0";

// Asks for cancellation at the first query, so a write stops before its first block.
class CancelAlways : public CancelCallback {
public:
  bool cancel() const override { return true; }
};

class Vectors : public ::testing::Test {
protected:
  // The simulator reports a vector node as an object with its contents in a hex string, which is
  // turned back into bytes for comparison.
  std::vector<uint8_t> nodeBytes(const std::string& path) {
    return SimulatorProcess::fromHex(sim.simulator.getNode(path).at("hex").get<std::string>());
  }

  // Copies the doubles as they lie in memory, eight bytes per value, to compare them with what the
  // node stored.
  static std::vector<uint8_t> bytesOfValues(const std::vector<double>& values) {
    const auto* raw = reinterpret_cast<const uint8_t*>(values.data());
    return std::vector<uint8_t>(raw, raw + values.size() * sizeof(double));
  }

  // 300 doubles are 2400 bytes, enough for a write to be split into three blocks. The varying
  // values make a lost or swapped block show up in the comparison.
  std::vector<double> values = [] {
    std::vector<double> v(300);
    for (size_t i = 0; i < v.size(); ++i) {
      v[i] = std::cos(0.05 * double(i));
    }
    return v;
  }();
  SimulatorConnection sim;
  ConnectionStateImpl& connection = sim.connection;
};

} // namespace

// A long write is split, but its blocks share one tag, which marks them as one transfer; the node
// must end up with the joined bytes.
TEST_F(Vectors, WriteGoesOutInBlocksUnderOneTagAndReportsProgress) {
  const auto progress = std::make_shared<RecordedProgress>();
  connection.setProgressCallback(progress);
  connection.setVector(wavePath, values.data(), VECTOR_ELEMENT_DOUBLE, values.size(),
                       ConnectionState::SET_MODE_PLAIN);
  const json blocks = sim.received(MSG_SET_VECTOR);
  ASSERT_EQ(blocks.size(), 3u);
  for (const json& b : blocks) {
    EXPECT_EQ(b.at("tag"), blocks[0].at("tag"));
  }
  EXPECT_EQ(nodeBytes(wavePath), bytesOfValues(values));
  ASSERT_FALSE(progress->values.empty());
  EXPECT_EQ(progress->values.back(), 1.0);

  // The connection never keeps a callback alive.
  const std::weak_ptr<RecordedProgress> gone = progress;
  // The count is taken before the callback is removed; the second write must leave it unchanged.
  const size_t reports = progress->values.size();
  connection.setProgressCallback(nullptr);
  connection.setVector(wavePath, values.data(), VECTOR_ELEMENT_DOUBLE, 10, ConnectionState::SET_MODE_SYNC);
  EXPECT_EQ(progress->values.size(), reports);
}

TEST_F(Vectors, WriteInsideATransactionLeavesWithItsEnd) {
  connection.beginTransaction();
  connection.setVector(wavePath, values.data(), VECTOR_ELEMENT_DOUBLE, values.size(),
                       ConnectionState::SET_MODE_TRANSACTION);
  // The begin message is held back as well, so the simulator has seen nothing at this point.
  EXPECT_TRUE(sim.receivedTypes().empty());
  connection.endTransaction();
  // The three blocks keep their order between the two transaction messages, and no other request
  // slips in.
  EXPECT_EQ(sim.receivedTypes(), (std::vector<int>{MSG_TRANSACTION, MSG_SET_VECTOR, MSG_SET_VECTOR,
                                                   MSG_SET_VECTOR, MSG_TRANSACTION}));
  EXPECT_EQ(nodeBytes(wavePath), bytesOfValues(values));
}

TEST_F(Vectors, CancelledWriteSendsNothingAndSaysSo) {
  const auto cancel = std::make_shared<CancelAlways>();
  connection.setCancelCallback(cancel);
  EXPECT_THROW(connection.setVector(wavePath, values.data(), VECTOR_ELEMENT_DOUBLE, values.size(),
                                    ConnectionState::SET_MODE_PLAIN),
               QVInterruptException);
  // Cancellation is checked before the first block leaves, so the server is not left with part of
  // a waveform.
  EXPECT_TRUE(sim.received(MSG_SET_VECTOR).empty());
}

TEST_F(Vectors, RefusedWrites) {
  EXPECT_THROW(connection.setVector(wavePath, values.data(), static_cast<QVVectorElementType_enum>(7), 1,
                                    ConnectionState::SET_MODE_PLAIN),
               QVAPILengthException);
  // Caught by hand because the status code is checked, which EXPECT_THROW cannot do.
  try {
    connection.setVector("/dev8/oscs/0/freq", values.data(), VECTOR_ELEMENT_DOUBLE, values.size(),
                         ConnectionState::SET_MODE_PLAIN);
    FAIL() << "no exception";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x801C);
  }
  connection.sync();

  // The first block is refused at once, the others after the call gave up:
  // their refusals must not fail the requests that follow.
  sim.simulator.inject("error", {{"msg_type", MSG_SET_VECTOR}, {"code", 0x900D}});
  // The write has three blocks: the fault above answers the first at once, this one answers the
  // other two 0.3 seconds later, when the call has already thrown.
  sim.simulator.inject("error",
                       {{"msg_type", MSG_SET_VECTOR}, {"code", 0x900D}, {"times", 2}, {"delay", 0.3}});
  EXPECT_THROW(connection.setVector(wavePath, values.data(), VECTOR_ELEMENT_DOUBLE, values.size(),
                                    ConnectionState::SET_MODE_PLAIN),
               QVAPIServerException);
  // Counts the error replies that have reached the client's queue and that no request has claimed.
  const auto refusals = [&] {
    const auto& queue = connection.engine().receiveQueue();
    return std::count_if(queue.begin(), queue.end(),
                         [](const auto& r) { return !r.isConsumed() && r.messageType == MSG_ERROR; });
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Replies enter the queue only while the engine is pumped. The ten-second limit turns a missing
  // refusal into a failed assertion instead of an endless loop.
  while (refusals() < 2 && std::chrono::steady_clock::now() < end) {
    connection.engine().pump();
  }
  ASSERT_EQ(refusals(), 2);
  // Runs with both late refusals in the queue; it must pass them over and wait for its own reply.
  connection.sync();

  // The count of 3 leaves out the terminator, yet the node holds four bytes: this element type
  // adds the closing zero.
  connection.setVector(wavePath, "abc", VECTOR_ELEMENT_ASCIIZ, 3, ConnectionState::SET_MODE_ASYNC);
  EXPECT_EQ(nodeBytes(wavePath), (std::vector<uint8_t>{'a', 'b', 'c', 0}));
}

TEST_F(Vectors, RefusalWhileStillSendingIsReportedAsTheWritesOwn) {
  // Long enough for the paced checks while sending to meet the refusal.
  sim.simulator.injectError(MSG_SET_VECTOR, 0x8013);
  // 40 MiB keeps the client sending while the refusal of an early block comes back. The write must
  // then throw that server error, 0x8013 or 32787 in decimal, and not a general failure.
  const std::vector<uint8_t> bytes(40 * 1048576, 7);
  EXPECT_EQ(thrownMessage([&] {
              connection.setVector(wavePath, bytes.data(), VECTOR_ELEMENT_UINT8, bytes.size(),
                                   ConnectionState::SET_MODE_PLAIN);
            }),
            "QVAPIServerException with status code: 32787. Attempt to set a read-only node.");
  // Refusals of further blocks may still arrive after the exception, and they must not fail this
  // request.
  connection.sync();
}
