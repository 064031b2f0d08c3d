// Saving node trees as HDF5 result files (bench_hdf5_save_h5py.py writes the
// same layout with h5py and prints both side by side):
//  - module results: 200 multi-chunk double nodes of 500 chunks of 100
//    samples, one save into a new file (500 chunk groups, one group per node
//    and chunk with "value", "timestamp", "chunkheader" and the attributes);
//    once more without creation times, so without "chunkheader" records,
//    whose text member h5py writes through a slow path;
//  - streaming: 100 saves of one chunk of 1000 demodulator samples on each
//    of 50 streamed nodes, appended to the nine columns of each node.
// QV_BENCH_RESULT_NODES sets a smaller number of result nodes for a shorter
// run (the h5py script passes its --result-nodes).

#include "CoreNode/qvData.hpp"
#include "HDF5Interface/HDF5FileCreator.hpp"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace vextro;

constexpr size_t resultChunks = 500;
constexpr size_t resultSamples = 100;
constexpr size_t streamNodes = 50;
constexpr size_t streamSamples = 1000;
constexpr size_t streamSaves = 100;

size_t resultNodes() {
  const char* nodes = std::getenv("QV_BENCH_RESULT_NODES");
  return nodes ? std::stoul(nodes) : 200;
}

CoreNodeTree resultTree(bool creationTimes) {
  CoreNodeTree tree;
  for (size_t n = 0; n < resultNodes(); ++n) {
    auto node = std::make_shared<qvData<CoreDouble>>(true);
    node->setMultiChunk(true);
    for (size_t c = 0; c < resultChunks; ++c) {
      auto chunk = qvDataChunk<CoreDouble>::create();
      chunk->header->createdtimestamp = creationTimes ? c + 1 : 0;
      chunk->header->name = "chunk";
      for (size_t i = 0; i < resultSamples; ++i) {
        chunk->samples.push_back({c * resultSamples + i, std::sin(static_cast<double>(i))});
      }
      node->chunks().push_back(chunk);
    }
    tree["/dev8/results/" + std::to_string(n) + "/value"] = node;
  }
  return tree;
}

CoreNodeTree streamTree() {
  CoreNodeTree tree;
  for (size_t n = 0; n < streamNodes; ++n) {
    auto node = std::make_shared<qvData<qvDemodSample>>(true);
    auto chunk = qvDataChunk<qvDemodSample>::create();
    for (size_t i = 0; i < streamSamples; ++i) {
      const double v = static_cast<double>(i);
      chunk->samples.push_back({i, v, -v, 1e3, 0.5, 1, 2, 0.0, 1.0});
    }
    node->chunks().push_back(chunk);
    tree["/dev8/demods/" + std::to_string(n) + "/sample"] = node;
  }
  return tree;
}

const std::string& benchDirectory() {
  static const std::string directory =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("qvBenchHDF5-%%%%-%%%%"))
          .string();
  return directory;
}

void BM_SaveMultiChunkResults(benchmark::State& state) {
  const CoreNodeTree tree = resultTree(state.range(0) != 0);
  uint64_t index = 0;
  for (auto _ : state) {
    HDF5FileCreator creator(benchDirectory(), "results", index++, 0, false, "daq", "OndraLI");
    creator.save(tree);
    state.PauseTiming();
    state.counters["bytes"] = static_cast<double>(creator.streamingFolderSize());
    boost::filesystem::remove_all(creator.sequenceDirectoryPath());
    state.ResumeTiming();
  }
  // The creators leave the folder itself behind.
  boost::filesystem::remove_all(benchDirectory());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * resultNodes() * resultChunks));
}
BENCHMARK(BM_SaveMultiChunkResults)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_SaveStreamingAppends(benchmark::State& state) {
  const CoreNodeTree tree = streamTree();
  uint64_t index = 0;
  for (auto _ : state) {
    HDF5FileCreator creator(benchDirectory(), "stream", index++, 0, false, "", "");
    for (size_t save = 0; save < streamSaves; ++save) {
      creator.save(tree);
    }
    state.PauseTiming();
    state.counters["bytes"] = static_cast<double>(creator.streamingFolderSize());
    boost::filesystem::remove_all(creator.sequenceDirectoryPath());
    state.ResumeTiming();
  }
  boost::filesystem::remove_all(benchDirectory());
  state.SetItemsProcessed(
      static_cast<int64_t>(state.iterations() * streamSaves * streamNodes * streamSamples));
}
BENCHMARK(BM_SaveStreamingAppends)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
