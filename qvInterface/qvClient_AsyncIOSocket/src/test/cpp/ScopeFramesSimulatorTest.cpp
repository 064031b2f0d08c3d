/*
 * Runs scope shots from a simulator process through a live session link and compares what poll
 * delivers with the sine samples expected from the simulator. A test sets up the stream with
 * configure(), fires shot(), then lets receive() pump the link until enough records are out. The
 * fixture members build on each other in declaration order, and the log gathers the warnings
 * raised along the way.
 */
#include "LogCapture.hpp"
#include "ScopeFrameTestData.hpp"
#include "ScopeFramesPollHarness.hpp"
#include "SimulatorProcess.hpp"
#include "VectorTransferSessionLink.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace {

using testing::Delivered;
using testing::SimulatorProcess;
using testing::sineWords12;

const std::string scopePath = "/dev8/scopes/0/wave";

class ScopeFramesSimulatorTest : public ::testing::Test {
protected:
  void configure(const nlohmann::json& settings) {
    nlohmann::json args = settings;
    args["path"] = scopePath;
    sim.call("stream_config", args);
  }

  void shot() { sim.call("scope_shot", {{"path", scopePath}, {"session", session}}); }

  // Stops as soon as `records` records are out and waits at most 3 seconds, so callers check the
  // exact size before they index the result.
  std::vector<Delivered> receive(size_t records) {
    return poll.collect(std::chrono::milliseconds(3000),
                        [records](const std::vector<Delivered>& out) { return out.size() >= records; });
  }

  // Declaration order matters here: the link needs the simulator's port, waitSession() runs once
  // the link exists, and the poll takes the link's queue and pumps it.
  testing::LogCapture log{logging::trace};
  SimulatorProcess sim;
  testing::VectorTransferSessionLink link{sim.port()};
  int session = sim.waitSession();
  testing::ScopePoll poll{link.receiveQueue(), [this] { link.pump(); }, QV_API_LEVEL4};
};

TEST_F(ScopeFramesSimulatorTest, TwelveBitTwoChannelShotDecodesToTheSourceSamples) {
  // The value 3 for channels is a bit mask that selects two channels. samplecount counts per
  // channel, so 1000 stands for 2000 values in samples.
  configure({{"bits", 12}, {"channels", 3}, {"length", 1000}, {"frame_words", 96}, {"frames_per_record", 3}});
  shot();
  const std::vector<Delivered> out = receive(1);
  ASSERT_EQ(out.size(), 1u);
  const Delivered& d = out[0];
  EXPECT_EQ(d.path, scopePath);
  EXPECT_EQ(d.valueType, VT_SCOPE_WAVE);
  EXPECT_EQ(d.samplecount, 1000u);
  EXPECT_EQ(d.blockmarker, 1);
  EXPECT_EQ(d.flags, 0);
  EXPECT_EQ(d.sampleformat, 4);
  EXPECT_EQ(d.datatransfermode, 0);
  EXPECT_FLOAT_EQ(d.scaling0, 1.0f / 32768);
  EXPECT_FLOAT_EQ(d.scaling1, 1.0f / 32768);
  EXPECT_TRUE(d.samples == sineWords12(1000, 2));
}

TEST_F(ScopeFramesSimulatorTest, MissingFrameEndsTheBlockAndZerosCompleteTheShot) {
  // A frame of 96 32-bit words is 384 bytes, or 256 packed 12-bit samples, 128 per channel. Frames
  // 0 and 1 thus deliver 256 samples per channel, 512 values, before the gap at frame 2.
  configure({{"bits", 12}, {"channels", 3}, {"length", 1000}, {"frame_words", 96}, {"drop_frames", {2}}});
  shot();
  std::vector<Delivered> out = receive(1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].samplecount, 256u);
  EXPECT_EQ(out[0].blockmarker, 0);
  EXPECT_EQ(out[0].flags, 0);
  EXPECT_EQ(out[0].datatransfermode, 1);
  const std::vector<int32_t> source = sineWords12(1000, 2);
  EXPECT_TRUE(out[0].samples == std::vector<int32_t>(source.begin(), source.begin() + 512));
  EXPECT_EQ(log.count("Detected scope frame counter continuity violation. Frames will be ignored."), 1u);

  // The broken shot gets its missing 1000 - 256 = 744 samples per channel as zeros when the next
  // shot arrives, in block 1 with flags 1, ahead of the new shot's own block 0.
  configure({{"drop_frames", nlohmann::json::array()}});
  shot();
  out = receive(2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].blocknumber, 1u);
  EXPECT_EQ(out[0].samplecount, 1000u - 256);
  EXPECT_EQ(out[0].blockmarker, 1);
  EXPECT_EQ(out[0].flags, 1);
  EXPECT_EQ(out[0].samples, std::vector<int32_t>(2 * (1000 - 256), 0));
  EXPECT_EQ(out[1].blocknumber, 0u);
  EXPECT_EQ(out[1].flags, 0);
  EXPECT_TRUE(out[1].samples == source);
}

TEST_F(ScopeFramesSimulatorTest, ShotLargerThanOneRecordContinuesInRisingBlocks) {
  // Two channels make 2200000 values, more than the 2097108 16-bit words one record can hold, so
  // the shot needs a second block.
  const size_t length = 1100000;
  configure(
      {{"bits", 12}, {"channels", 3}, {"length", length}, {"frame_words", 16000}, {"frames_per_record", 4}});
  shot();
  const std::vector<Delivered> out = receive(2);
  ASSERT_EQ(out.size(), 2u);
  std::vector<int32_t> joined;
  for (size_t b = 0; b < out.size(); ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(out[b].blocknumber, b);
    EXPECT_EQ(out[b].datatransfermode, 1);
    EXPECT_EQ(out[b].blockmarker, b == 1 ? 1 : 0);
    EXPECT_EQ(out[b].flags, 0);
    EXPECT_EQ(out[b].samplecount * 2, out[b].samples.size());
    joined.insert(joined.end(), out[b].samples.begin(), out[b].samples.end());
  }
  EXPECT_TRUE(joined == sineWords12(length, 2));
}

} // namespace
} // namespace vextro
