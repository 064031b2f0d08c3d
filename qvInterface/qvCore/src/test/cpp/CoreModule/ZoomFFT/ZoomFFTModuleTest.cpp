// The zoom FFT module against the simulator's demodulator stream, read
// while it runs: loops counted into chunks, the loop in progress kept for
// the next read, and the finished results read again.

#include "../../CoreServer/SimulatedCoreServer.hpp"

#include "CoreNode/qvData.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace vextro {
namespace testing {
namespace {

using namespace std::chrono_literals;

const std::string zoomDemod = "/dev8/demods/0/sample";

struct ZoomFFTRun : SimulatedCoreServer {
  ZoomFFTRun() {
    simulator.call("stream_config", {{"path", zoomDemod}, {"rate", 20000.0}});
    server.moduleCreate(handle, "zoomFFT");
    server.set(handle, "device", std::string("dev8"));
    server.set(handle, "bit", int64_t{8});
  }

  std::shared_ptr<qvData<CoreSpectrumWave>> read() {
    CoreNodeTree tree;
    server.modRead(handle, tree);
    const auto it = tree.find(zoomDemod);
    return it == tree.end() ? nullptr : qvData<CoreSpectrumWave>::sameType(it->second);
  }
  bool finished() {
    bool done = false;
    server.modFinished(handle, done);
    return done;
  }

  CoreServer::handle_t handle = 0;
};

TEST(ZoomFFTModule, ReadsWhileRunningReturnEveryLoopOnce) {
  ZoomFFTRun z;
  z.server.set(z.handle, "loopcount", int64_t{6});
  z.server.modSubscribe(z.handle, zoomDemod);
  z.server.modExecute(z.handle);
  // Final spectra by timestamp: a read while the module runs hands a
  // completed loop over once.
  std::set<uint64_t> loops;
  size_t repeated = 0;
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (!z.finished() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(2ms);
    const auto node = z.read();
    if (!node) {
      continue;
    }
    for (const auto& chunk : node->chunks()) {
      ASSERT_EQ(chunk->samples.size(), 1u);
      const CoreSpectrumWave& wave = chunk->samples.front();
      if ((wave.flags & 8) != 0 && !loops.insert(wave.timestamp).second) {
        ++repeated;
      }
    }
  }
  ASSERT_TRUE(z.finished());
  EXPECT_EQ(repeated, 0u);
  // The finished results may repeat what the last read took.
  const auto rest = z.read();
  ASSERT_TRUE(rest);
  for (const auto& chunk : rest->chunks()) {
    loops.insert(chunk->samples.front().timestamp);
  }
  EXPECT_EQ(loops.size(), 6u);
  double progress = 0.0;
  z.server.modProgress(z.handle, progress);
  EXPECT_EQ(progress, 1.0);
  // Finished results are read again, unchanged.
  const auto again = z.read();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->chunkCount(), rest->chunkCount());
}

} // namespace
} // namespace testing
} // namespace vextro
