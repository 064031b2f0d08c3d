// Latency of a parameter set plus execute on a module whose run step sleeps
// 1 ms, beside that run step alone: a request waits for the module thread to
// reach the start of its next run step.

#include "ChildExceptionSlot.hpp"
#include "SimulatorProcess.hpp"
#include "TestModule.hpp"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <thread>

namespace {

using namespace vextro;
using namespace vextro::testing;

void BM_RunStepAlone(benchmark::State& state) {
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void BM_SetAndExecute(benchmark::State& state) {
  SimulatorProcess sim;
  ChildExceptionSlot slot;
  TestModule module(boost::make_shared<TestModuleImpl>(&slot, sim.port()));
  double rate = 1.0;
  for (auto _ : state) {
    module.set("rate", rate);
    module.execute();
    rate = rate == 1.0 ? 2.0 : 1.0;
  }
}

BENCHMARK(BM_RunStepAlone)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetAndExecute)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
