#pragma once
// Small node trees for the HDF5 tests: nodes with chunks of given creation
// times and samples.

#include "CoreNode/CoreNodeTree.hpp"
#include "CoreNode/qvData.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vextro {
namespace testing {

/// A node of T with one chunk per entry of `createdTimes`, each holding
/// `samplesPerChunk` samples made by `sample(chunkIndex, sampleIndex)`.
template <class T, class Make>
std::shared_ptr<qvData<T>> nodeWithChunks(bool multiChunk, const std::vector<uint64_t>& createdTimes,
                                          size_t samplesPerChunk, Make sample) {
  auto node = std::make_shared<qvData<T>>(true);
  node->setMultiChunk(multiChunk);
  size_t chunkIndex = 0;
  for (const uint64_t created : createdTimes) {
    auto chunk = qvDataChunk<T>::create();
    chunk->header->createdtimestamp = created;
    for (size_t i = 0; i < samplesPerChunk; ++i) {
      chunk->samples.push_back(sample(chunkIndex, i));
    }
    node->chunks().push_back(chunk);
    ++chunkIndex;
  }
  return node;
}

inline qvDemodSample demodSample(size_t chunk, size_t i) {
  qvDemodSample s;
  s.timestamp = 1000 * chunk + i;
  s.x = static_cast<double>(chunk) + 0.5 * static_cast<double>(i);
  s.y = -s.x;
  s.frequency = 1e3;
  s.phase = 0.25;
  s.dio = static_cast<uint32_t>(i);
  s.trigger = 1;
  s.auxin0 = 0.0;
  s.auxin1 = 1.0;
  return s;
}

inline CoreDouble doubleSample(size_t chunk, size_t i) {
  return {static_cast<tickType>(100 * chunk + i), 0.5 * static_cast<double>(chunk * 10 + i)};
}

/// A demodulator node of `samples` samples per chunk.
inline std::shared_ptr<qvData<qvDemodSample>> demodNode(bool multiChunk, const std::vector<uint64_t>& created,
                                                        size_t samples = 3) {
  return nodeWithChunks<qvDemodSample>(multiChunk, created, samples, demodSample);
}

inline std::shared_ptr<qvData<CoreDouble>> doubleNode(bool multiChunk, const std::vector<uint64_t>& created,
                                                      size_t samples = 2) {
  return nodeWithChunks<CoreDouble>(multiChunk, created, samples, doubleSample);
}

} // namespace testing
} // namespace vextro
