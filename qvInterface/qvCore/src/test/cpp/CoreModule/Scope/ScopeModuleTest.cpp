// The scope module against the simulator's scope, read while shots arrive:
// every complete record is handed over once, and finish hands over the
// rest.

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

const std::string scopeWave = "/dev8/scopes/0/wave";

struct ScopeModuleRun : SimulatedCoreServer {
  ScopeModuleRun() {
    simulator.call("stream_config", {{"path", scopeWave}, {"enabled", false}, {"length", 1000}});
    server.moduleCreate(handle, "scopeModule");
    server.set(handle, "mode", int64_t{0});
  }

  // Sequence numbers of the complete records of a read.
  void read(std::multiset<uint32_t>& complete) {
    CoreNodeTree tree;
    server.modRead(handle, tree);
    const auto it = tree.find(scopeWave);
    if (it == tree.end()) {
      return;
    }
    for (const auto& chunk : qvData<qvScopeWave>::sameType(it->second)->chunks()) {
      if ((chunk->header->flags & 1) != 0) {
        complete.insert(chunk->samples.back().sequencenumber);
      }
    }
  }

  CoreServer::handle_t handle = 0;
};

TEST(ScopeModule, ReadsWhileShotsArriveHandEachRecordOverOnce) {
  ScopeModuleRun run;
  run.server.modSubscribe(run.handle, scopeWave);
  run.server.modExecute(run.handle);
  std::multiset<uint32_t> complete;
  constexpr int shots = 12;
  for (int i = 0; i < shots; ++i) {
    run.simulator.call("scope_shot", {{"path", scopeWave}});
    run.read(complete);
  }
  int64_t records = 0;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (records < shots && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
    run.server.modGetInt(run.handle, "records", records);
  }
  EXPECT_EQ(records, shots);
  run.server.modFinish(run.handle);
  run.read(complete);
  EXPECT_EQ(complete.size(), static_cast<size_t>(shots));
  EXPECT_EQ(std::set<uint32_t>(complete.begin(), complete.end()).size(), static_cast<size_t>(shots));
}

} // namespace
} // namespace testing
} // namespace vextro
