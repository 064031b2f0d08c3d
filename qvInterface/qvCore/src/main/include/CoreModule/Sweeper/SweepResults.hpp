#pragma once
// Results of a sweep: one sweeper result node per signal path (lower-cased,
// the statistics key), one chunk per sweep loop, one wave per chunk with an
// entry per grid point (entry n is grid point n in every scan order; points
// not measured read NaN). The run loop writes points here; a read takes the
// results directly once the sweep has finished, or through the hand-over
// between two run steps while it runs.

#include "CoreModule/ChunkNameGenerator.hpp"
#include "CoreModule/ResultHandOver.hpp"
#include "CoreModule/Sweeper/EventStatistics.hpp"
#include "CoreModule/Sweeper/PhaseColumnUnwrap.hpp"
#include "CoreNode/CoreNodeTree.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vextro {

/// The values of one grid point that a written point records, resolved by
/// the run loop from the point plan and the bandwidth control mode.
struct SweepPointValues {
  uint64_t setTimestamp = 0;
  /// Settle end; stamps the chunk header and the node.
  uint64_t nextTimestamp = 0;
  double grid = 0.0;
  double bandwidth = 0.0;
  double timeConstant = 0.0;
  double settling = 0.0;
  /// The chunk header's bandwidth (NaN in automatic bandwidth mode).
  double headerBandwidth = 0.0;
};

/// What every wave of the current sweep carries.
struct SweepWaveSettings {
  size_t pointCount = 0;
  bool phaseUnwrap = false;
  bool sincFilter = false;
  uint8_t sweepMode = 0;
  uint8_t bandwidthMode = 0;
  /// Time base of new nodes: the first device's.
  double timeBase = 0.0;
};

using SweepTransfer = ResultTransfer;

class SweepResults {
public:
  /// Writes point `n` of the signal `path` from `statistics`, in the wave
  /// form of `valueType` (3 demodulator, 68 impedance, else plain value). A
  /// new node gets as many chunks as the first node holds; a chunk gets its
  /// header and wave with its first point. `n` outside the wave throws
  /// std::out_of_range.
  void writePoint(const std::string& path, uint32_t valueType, size_t n, const EventStatisticsBase& statistics,
                  const SweepPointValues& values, const SweepWaveSettings& settings, ChunkNameGenerator& names);

  /// Every node keeps its newest `chunks` chunks (missing ones appended
  /// empty); 0 empties every node.
  void clearHistoryChunks(uint64_t chunks);
  /// The start of a sweep: a new empty chunk on every node unless a node
  /// holds an unwritten newest chunk, then every node cut to `historyLength`
  /// chunks when it has reached that many.
  void startSweep(uint64_t historyLength);
  /// The end of a loop: the newest chunk of every node is marked finished.
  void finishLoop();
  /// The start of a further loop: a new empty chunk on every node.
  void startLoop();
  /// Every node cut to its newest `historyLength` chunks when it has reached
  /// that many (the chunk count of the first node decides).
  void trimTo(uint64_t historyLength);
  /// Marks the newest timestamp of the node of `path`, when there is one.
  void stampLastTimestamp(const std::string& path, uint64_t timestamp);

  /// Read of a finished sweep (caller holds the module mutex): `tree`
  /// receives every result node, which leave the history.
  void takeFinished(CoreNodeTree& tree);
  /// Read of a running sweep, on the reader's thread: hands `tree` to the
  /// run loop and waits for its hand-over. Returns without results when the
  /// module thread has ended (before: silently; during the wait: with a
  /// warning). A hand-over not done within readHandOverTimeout is withdrawn
  /// (results stay for the next read) and raises QVAPIException
  /// "Timeout during read.".
  void readRunning(CoreNodeTree& tree, SweepTransfer transfer);
  /// Run-loop side, between two run steps: when a reader still waits (checked
  /// again under the transfer mutex, so a reader that gave up leaves the
  /// history alone), calls `beforeHandOver` with the history, moves the
  /// results to the reader and keeps copies unless `finished`, then wakes
  /// the reader.
  void handOver(SweepTransfer transfer, bool finished,
                const std::function<void(const CoreNodeTree&)>& beforeHandOver);

  CoreNodeTree history;
  CoreNodeTree readBuffer;

private:
  /// The phase column state of each node's current chunk.
  std::map<std::string, PhaseColumnUnwrap> m_unwrap;
};

} // namespace vextro
