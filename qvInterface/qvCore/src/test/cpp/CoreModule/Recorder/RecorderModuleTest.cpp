// The recorder against the simulator, whose demodulator sends x as a square
// wave with a rising edge every 100 samples (0.1 s): the per-pass cap of
// "historylength" 0, continuous grid frames, and the parameter checks a
// caller sees.

#include "../../CoreServer/SimulatedCoreServer.hpp"

#include "CoreNode/qvData.hpp"
#include "LogCapture.hpp"
#include "ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

const std::string recordedDemod = "/dev8/demods/0/sample";

struct Recording : SimulatedCoreServer {
  Recording() {
    simulator.call("square_wave", {{"path", recordedDemod}, {"period", 100}});
    handle = server.record(1, 0.0);
  }

  /// Every rising edge of x through 0.5 a trigger, `count` of them.
  void edges(int64_t count) {
    server.set(handle, "0/triggernode", recordedDemod + ".x");
    server.set(handle, "0/level", 0.5);
    server.set(handle, "0/holdoff/time", 0.0);
    server.set(handle, "0/count", count);
  }
  /// Whether the module finished within a generous bound.
  bool finishes() {
    const auto end = std::chrono::steady_clock::now() + 20s;
    bool done = false;
    while (server.modFinished(handle, done), !done && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
    return done;
  }
  std::shared_ptr<qvData<qvDemodSample>> read() {
    CoreNodeTree tree;
    server.modRead(handle, tree);
    const auto it = tree.find(recordedDemod);
    return it == tree.end() ? nullptr : qvData<qvDemodSample>::sameType(it->second);
  }

  CoreServer::handle_t handle = 0;
};

TEST(RecorderModule, HistoryLengthZeroRecordsOneTriggerPerPassAndLogsTheRest) {
  Recording r;
  LogCapture log;
  r.edges(2);
  r.server.set(r.handle, "buffersize", 0.5);
  r.server.set(r.handle, "historylength", int64_t{0});
  r.server.modSubscribe(r.handle, recordedDemod);
  r.server.modExecute(r.handle);
  ASSERT_TRUE(r.finishes());
  const auto node = r.read();
  ASSERT_TRUE(node);
  ASSERT_EQ(node->chunkCount(), 2u);
  // The two recorded triggers lie a buffer period (about five edges) apart.
  const uint64_t first = node->chunks().front()->trigger;
  const uint64_t second = node->chunks().back()->trigger;
  EXPECT_GT(second - first, 6000000u * 2);
  EXPECT_TRUE(log.contains("Dropped "));
}

TEST(RecorderModule, ContinuousGridFramesFillRowsWithoutTriggers) {
  Recording r;
  r.server.set(r.handle, "buffersize", 0.2);
  r.server.set(r.handle, "0/type", int64_t{0});
  r.server.set(r.handle, "0/grid/mode", int64_t{1});
  r.server.set(r.handle, "0/grid/rows", int64_t{2});
  r.server.set(r.handle, "0/grid/cols", int64_t{10});
  r.server.set(r.handle, "0/duration", 0.1);
  r.server.set(r.handle, "0/delay", 0.0);
  r.server.modSubscribe(r.handle, recordedDemod);
  r.server.modExecute(r.handle);
  ASSERT_TRUE(r.finishes());
  const auto node = r.read();
  ASSERT_TRUE(node);
  ASSERT_EQ(node->chunkCount(), 1u);
  const auto& grid = *node->chunks().front();
  EXPECT_EQ(grid.header->gridrows, 2u);
  EXPECT_EQ(grid.header->gridcols, 10u);
  EXPECT_EQ(grid.header->flags & ChunkHeader::flagFinished, ChunkHeader::flagFinished);
  ASSERT_EQ(grid.samples.size(), 20u);
  // Frames follow each other: the second row starts where the first ends.
  EXPECT_TRUE(std::all_of(grid.samples.begin(), grid.samples.end(),
                          [](const qvDemodSample& s) { return std::isfinite(s.x); }));
  EXPECT_LT(grid.samples[9].timestamp, grid.samples[10].timestamp);
}

TEST(RecorderModule, UnresolvableTriggerNodesAreRaisedOnce) {
  Recording r;
  r.server.set(r.handle, "0/path", std::string("demods/0/sample"));
  EXPECT_EQ(
      thrownMessage([&] { r.server.modExecute(r.handle); }),
      "Device has not been set. The parameter 'trigger/device' must be set to a device ID in order for the "
      "recorder module to work.");
  r.server.set(r.handle, "device", std::string("dev8"));
  r.server.modExecute(r.handle);
  std::string path;
  r.server.modGetString(r.handle, "0/path", path);
  EXPECT_EQ(path, "demods/0/sample");
}

} // namespace
} // namespace testing
} // namespace vextro
