// Writing sweep points into the result history and the history's chunks.

#include "CoreModule/Sweeper/SweepResults.hpp"

#include "CoreModule/ModuleSupport.hpp"
#include "CoreNode/NodeTreeMerge.hpp"
#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/qvData.hpp"
#include "QVValueType.hpp"

#include <algorithm>
#include <limits>
#include <memory>

namespace vextro {

namespace {

using SweeperData = qvData<CoreSweeperWave>;

/// Header flag of a chunk that holds written points.
constexpr uint32_t writtenChunkFlag = 0x8;
// finishLoop sets this on the last chunk of every node that has one.
constexpr uint32_t finishedChunkFlag = 0x1;

// Any value type other than a demodulator or impedance sample is stored as plain values, which
// take no part in phase unwrapping.
SweepResultType_enum resultType(uint32_t valueType) {
  switch (valueType) {
  case VT_DEMOD_SAMPLE:
    return SWEEP_RESULT_DEMOD;
  case VT_IMPEDANCE_SAMPLE:
    return SWEEP_RESULT_IMPEDANCE;
  default:
    return SWEEP_RESULT_VALUE;
  }
}

} // namespace

// Writes point n into the last chunk of the path's node. Node, chunk header and wave are made on
// demand, so the first point after a clear or a new chunk needs no separate setup.
void SweepResults::writePoint(const std::string& path, uint32_t valueType, size_t n,
                              const EventStatisticsBase& statistics, const SweepPointValues& values,
                              const SweepWaveSettings& settings, ChunkNameGenerator& names) {
  auto it = history.find(path);
  if (it == history.end()) {
    // A path that first appears late gets as many chunks as the first node, so chunk positions
    // agree across the nodes; the count is never below 1.
    const uint64_t chunks = chunkCountOfFirstNode(history);
    auto node = std::make_shared<SweeperData>(true);
    node->resize(std::max<uint64_t>(chunks, 1));
    node->setMultiChunk(true);
    node->setTimeBase(settings.timeBase);
    it = history.emplace(path, node).first;
  }
  const auto node = SweeperData::sameType(it->second);
  // clearHistoryChunks(0) keeps the node but leaves it without chunks, and the code below needs a
  // last one.
  if (node->empty()) {
    node->grow(1);
  }
  const auto& chunk = node->lastDataChunk();
  // An unwritten chunk gets its own header, and the unwrap state of the path starts anew, so no
  // phase offset carries over from the previous chunk.
  if ((chunk->header->flags & writtenChunkFlag) == 0) {
    chunk->header = createChunkHeader(values.nextTimestamp, names.generate(values.nextTimestamp));
    chunk->header->bandwidth = std::numeric_limits<double>::quiet_NaN();
    m_unwrap[path].reset(settings.pointCount);
  }
  chunk->header->changedtimestamp = values.nextTimestamp;
  node->setLastTimestamp(values.nextTimestamp);

  const SweepResultType_enum type = resultType(valueType);
  // One wave holds all points of the chunk. Its flags use bit 0 for phase unwrapping and bit 1 for
  // the sinc filter, so both together give 3.
  if (chunk->samples.empty()) {
    const uint8_t flags = static_cast<uint8_t>((settings.phaseUnwrap ? 1 : 0) | (settings.sincFilter ? 2 : 0));
    chunk->samples.emplace_back(type, settings.pointCount, flags, settings.sweepMode, settings.bandwidthMode);
  }
  chunk->header->bandwidth = values.headerBandwidth;
  CoreSweeperWave& wave = chunk->samples.back();
  const auto& stats = statistics.statistics;
  switch (type) {
  case SWEEP_RESULT_DEMOD:
    wave.setPoint(statistics.lastTimestamp, stats, values.setTimestamp, values.nextTimestamp, n, values.grid,
                  values.bandwidth, values.timeConstant, values.timeConstant, values.settling);
    break;
  case SWEEP_RESULT_IMPEDANCE:
    wave.setImpedancePoint(statistics.lastTimestamp, stats, values.setTimestamp, values.nextTimestamp, n,
                           values.grid, values.bandwidth, values.timeConstant, values.timeConstant,
                           values.settling);
    break;
  default:
    wave.setValuePoint(statistics.lastTimestamp, stats, n, values.grid, values.bandwidth);
    return;
  }
  // Runs after the setters above because it works on the vector they have just filled.
  if (settings.phaseUnwrap) {
    m_unwrap[path].update(wave.getVector(type == SWEEP_RESULT_DEMOD ? "phase" : "phasez"), n);
  }
}

void SweepResults::clearHistoryChunks(uint64_t chunks) {
  for (auto& entry : history) {
    entry.second->resize(chunks);
  }
}

// Cuts every node to historyLength chunks, judged by the first node. A shorter history is left
// alone because resize would pad it: with a length of 3, five chunks become three, but two stay
// two.
void SweepResults::trimTo(uint64_t historyLength) {
  if (chunkCountOfFirstNode(history) >= historyLength) {
    clearHistoryChunks(historyLength);
  }
}

// Appends a fresh chunk only if the last ones are already written. An unwritten last chunk, left
// by startLoop for example, is reused, so restarts don't pile up blank chunks.
void SweepResults::startSweep(uint64_t historyLength) {
  if (!history.empty()) {
    bool append = true;
    for (const auto& entry : history) {
      if (entry.second->empty()) {
        break;
      }
      if ((entry.second->lastChunkHeader()->flags & writtenChunkFlag) == 0) {
        append = false;
        break;
      }
    }
    if (append) {
      appendChunkToAllNodes(history);
    }
  }
  trimTo(historyLength);
}

void SweepResults::finishLoop() {
  for (auto& entry : history) {
    if (!entry.second->empty()) {
      entry.second->lastChunkHeader()->flags |= finishedChunkFlag;
    }
  }
}

void SweepResults::startLoop() { appendChunkToAllNodes(history); }

void SweepResults::stampLastTimestamp(const std::string& path, uint64_t timestamp) {
  const auto it = history.find(path);
  if (it != history.end()) {
    it->second->setLastTimestamp(timestamp);
  }
}

} // namespace vextro
