/*
 * Runs vector uploads over a real session link against a simulator process and checks what arrived
 * there. The fixture starts the simulator and connects a link to its port; tests call uploadVector
 * on the link, then ask the simulator for the set-vector messages it received or for the bytes now
 * stored in the node. One test goes the other way: the simulator sends a failed vector, which is
 * taken from the link and decoded.
 */
#include "LogCapture.hpp"
#include "RecordedProgress.hpp"
#include "SimulatorProcess.hpp"
#include "VectorTransferSessionLink.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vextro {
namespace {

using testing::RecordedProgress;
using testing::SimulatorProcess;
using testing::VectorTransferSessionLink;

const std::string wavePath = "/dev8/awgs/0/waveform/waves/0";

class VectorTransferSimulatorTest : public ::testing::Test {
protected:
  std::vector<uint8_t> nodeBytes(const std::string& path) {
    return SimulatorProcess::fromHex(sim.getNode(path).at("hex").get<std::string>());
  }

  // Has to be declared before `link`: members are built in this order, and the link needs the
  // port. They are destroyed in reverse, so the link goes before its server.
  SimulatorProcess sim;
  VectorTransferSessionLink link{sim.port()};
};

TEST_F(VectorTransferSimulatorTest, DoublesArriveInThreeBlocksAndReassembleToTheArray) {
  std::vector<double> values(300);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = std::sin(0.1 * double(i)) * 1e3;
  }
  RecordedProgress progress;
  VectorUploadOptions options;
  options.progress = &progress;
  uploadVector(link, wavePath, values.data(), VECTOR_ELEMENT_DOUBLE, values.size(), options);

  const nlohmann::json blocks = sim.received(-1, msgSetVector);
  ASSERT_EQ(blocks.size(), 3u);
  // A block carries at most 1024 bytes, which is 128 doubles, so 300 doubles split into 128 + 128
  // + 44. Offsets and counts are in elements, not bytes.
  const int counts[] = {128, 128, 44};
  const int offsets[] = {0, 128, 256};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& f = blocks[i].at("fields");
    EXPECT_EQ(blocks[i].at("tag"), blocks[0].at("tag"));
    EXPECT_EQ(f.at("path"), wavePath);
    EXPECT_EQ(f.at("total"), 300);
    EXPECT_EQ(f.at("offset"), offsets[i]);
    EXPECT_EQ(f.at("count"), counts[i]);
    EXPECT_EQ(f.at("elem_type"), VECTOR_ELEMENT_DOUBLE);
  }
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(values.data());
  EXPECT_EQ(nodeBytes(wavePath), std::vector<uint8_t>(raw, raw + values.size() * sizeof(double)));
  EXPECT_EQ(sim.getNode(wavePath).at("elem_type"), VECTOR_ELEMENT_DOUBLE);
  // One report for each of the three blocks and a final one of 1.0.
  ASSERT_EQ(progress.values.size(), 4u);
  EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
  EXPECT_EQ(progress.values.back(), 1.0);
}

TEST_F(VectorTransferSimulatorTest, TextGoesWithATrailingZero) {
  // The caller counts 3 characters; the zero added by the upload makes total and count 4.
  uploadVector(link, wavePath, "abc", VECTOR_ELEMENT_ASCIIZ, 3);
  const nlohmann::json blocks = sim.received(-1, msgSetVector);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].at("fields").at("total"), 4);
  EXPECT_EQ(blocks[0].at("fields").at("count"), 4);
  EXPECT_EQ(nodeBytes(wavePath), (std::vector<uint8_t>{'a', 'b', 'c', 0}));
}

TEST_F(VectorTransferSimulatorTest, LargeUploadStreamsAndIsAcknowledgedBlockByBlock) {
  std::vector<float> values(200000);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = float(i) * 0.25f;
  }
  uploadVector(link, wavePath, values.data(), VECTOR_ELEMENT_FLOAT, values.size());
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(values.data());
  EXPECT_EQ(nodeBytes(wavePath), std::vector<uint8_t>(raw, raw + values.size() * sizeof(float)));
  // Blocks of 1024 bytes hold 256 floats. The division rounds up: 200000 / 256 is 781.25, so 782
  // blocks.
  EXPECT_EQ(sim.received(-1, msgSetVector).size(), (values.size() + 255) / 256);
}

// The first refusal is the cause; the simulator refuses the blocks after it
// as out of sequence.
TEST_F(VectorTransferSimulatorTest, RefusedBlockRaisesTheServersFirstCode) {
  sim.injectError(msgSetVector, 0x8013);
  const std::vector<double> values(300, 1.0);
  try {
    uploadVector(link, wavePath, values.data(), VECTOR_ELEMENT_DOUBLE, values.size());
    ADD_FAILURE() << "no exception";
  } catch (const QVAPIServerException& e) {
    EXPECT_EQ(e.getStatusCode(), 0x8013);
  }
}

TEST_F(VectorTransferSimulatorTest, CancelStopsTheUpload) {
  class CancelAfterProgress : public CancelCallback, public ProgressCallback {
  public:
    // One object serves as both callbacks, so the upload's own reports decide when it is
    // cancelled: after the fifth report, far from the 100 blocks the values would need.
    bool cancel() const override { return reports >= 5; }
    void progress(double) override { ++reports; }
    int reports = 0;
  } steer;
  const std::vector<double> values(128 * 100, 3.0);
  VectorUploadOptions options;
  options.cancel = &steer;
  options.progress = &steer;
  EXPECT_THROW(uploadVector(link, wavePath, values.data(), VECTOR_ELEMENT_DOUBLE, values.size(), options),
               QVInterruptException);
  // The five blocks queued before the cancel went out, and nothing after them.
  nlohmann::json blocks;
  // The simulator receives the blocks on its own time, so this asks again for up to 5 seconds (500
  // times 10 ms). A default json value is null and has size 0, which lets the loop start.
  for (int i = 0; i < 500 && blocks.size() < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    blocks = sim.received(-1, msgSetVector);
  }
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[4].at("fields").at("offset"), 4 * 128);
}

TEST_F(VectorTransferSimulatorTest, NackFrameIsLoggedAndFlagged) {
  testing::LogCapture log(logging::trace);
  const int session = sim.waitSession();
  sim.call("send_vector", {{"path", wavePath}, {"error", 0xFFFF}, {"session", session}});
  SessionRawSeqRD_t& record = link.waitFor([](const SessionRawSeqRD_t& r) { return r.messageType == 15; });
  ASSERT_GE(record.payloadLength, 8u);
  // The path length is a little-endian 16-bit number at bytes 6 and 7, and the path follows at
  // byte 8. The vector frame starts right behind the path; the size check above covers these two
  // reads.
  const size_t pathLength = record.payload[6] | (record.payload[7] << 8);
  const uint8_t* cursor = record.payload + 8 + pathLength;
  auto event = std::make_unique<QVEvent>();
  fillEventVectorData(cursor, record.payload + record.payloadLength, *event);
  EXPECT_EQ(readVectorItem(*event).flags, vectorItemFailed);
  EXPECT_EQ(log.count("Error on vector read: NACK without payload"), 1u);
}

} // namespace
} // namespace vextro
