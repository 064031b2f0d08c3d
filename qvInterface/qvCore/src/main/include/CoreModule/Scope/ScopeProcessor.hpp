#pragma once
// The processors of the scope module: each receives the complete segments
// of one scope node path and writes the records of the path's result node.
// ScopeProcessorPassThrough stores every segment as a record of its own;
// the in-place processors (moving average and FFT) assemble each segment
// into a working chunk and build records of all segments of a shot.

#include "CoreModule/ChunkNameGenerator.hpp"
#include "CoreModule/LogThrottle.hpp"
#include "CoreModule/Scope/ScopeChannel.hpp"
#include "CoreModule/Scope/ScopeModuleValues.hpp"
#include "CoreNode/qvData.hpp"
#include "CoreNode/qvScopeWave.hpp"
#include "FFT/FFTWFPlan.hpp"
#include "FFT/FFTWindowCache.hpp"
#include "TimeTracker.hpp"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace vextro {

using ScopeNode = qvData<qvScopeWave>;
using ScopeChunkPtr = ScopeNode::ChunkPtr_t;

/// Bounds on what a scope header may claim: the record's four channels, and
/// per channel the longest shot the frame tracker assembles.
constexpr uint32_t maxScopeChannels = 4;
constexpr uint64_t maxScopeSamplesPerChannel = uint64_t{1} << 26;

/// The header's chunksizebytes of a pass-through record: per wave its
/// structure and the allocated bytes of its sample buffers. An averaging
/// or FFT record counts the values its segments wrote: the rest of it is
/// zero pages never touched.
uint64_t scopeChunkSizeBytes(const ScopeNode::Chunk_t& chunk);

class ScopeProcessorBase {
public:
  /// `values` are read at every call; the in-place processors write the
  /// error value into them.
  ScopeProcessorBase(ScopeModuleValues& values, std::shared_ptr<ScopeNode> node,
                     boost::shared_ptr<TimeTracker> tracker, ChunkNameGenerator& names);
  virtual ~ScopeProcessorBase() = default;

  /// Restart: a new record, segments from 0, no records counted.
  virtual void reset() = 0;
  /// The chunk whose last wave receives the segment that `block` starts.
  virtual ScopeChunkPtr beginSegment(const qvScopeWave& block) = 0;
  /// The chunk's last wave holds a complete segment.
  virtual void segmentComplete(const ScopeChunkPtr& chunk) = 0;
  /// A block that did not end its segment was copied into the chunk.
  virtual void segmentUpdate(const ScopeChunkPtr& chunk);

  double progress() const { return m_progress; }
  int64_t recordCount() const { return m_recordCount; }

  /// Runs `map`, which throws std::bad_alloc when the address space has no
  /// room, again in the room of the oldest records but the newest until it
  /// succeeds; rethrows once only the newest is left.
  void mapBesideNewestRecord(const std::function<void()>& map);

protected:
  /// Appends one record to the result node under the history limits.
  ScopeChunkPtr appendRecordChunk(const ChunkHeader::Ptr_t& header);
  /// The newest record `chunk` changed its size: its chunksizebytes
  /// follows, and the oldest records go while the history holds more than
  /// the byte bound.
  void newestRecordResized(ScopeNode::Chunk_t& chunk);
  /// Re-arms the result-update time-out and stamps the node.
  void markResultUpdate(tickType timestamp);
  /// Drops the oldest records while the history holds more than the byte
  /// bounds (by their headers' chunksizebytes, and by the address space
  /// their buffers take); the newest stays.
  void boundHistoryBytes();
  /// Zeros for a new record of `n` values, before it is appended; while the
  /// address space has no room for them, the oldest records of the
  /// history go first. Empty when even an empty history leaves no room.
  boost::optional<ScopeBuffer<float>> mapNewRecord(size_t n);

  ScopeModuleValues& m_values;
  std::shared_ptr<ScopeNode> m_node;
  boost::shared_ptr<TimeTracker> m_tracker;
  TrackedTimeout m_updateTimeout;
  ChunkNameGenerator& m_names;
  int64_t m_recordCount = 0;
  double m_progress = 0.0;
  LogThrottle m_throttle;

private:
  /// What records hold: the bytes their headers count, and the address
  /// space their buffers take.
  struct HistoryBytes {
    uint64_t held = 0;
    uint64_t mapped = 0;
  };
  static HistoryBytes bytesOf(const ScopeNode::Chunk_t& chunk);
  /// Bytes of every record but the newest, counted anew when the node's
  /// record count changed outside the processor (a read, a clear).
  HistoryBytes olderRecordBytes();
  bool beyondBounds(const HistoryBytes& older, const HistoryBytes& newest) const;
  /// The records a new one replaces under the history length go.
  void dropForNewRecord();
  void dropOldestRecord();

  HistoryBytes m_olderBytes;
  size_t m_countedChunks = 0;
};

/// What acceptSegment reports to the processor.
struct ScopeSegmentVerdict {
  bool accepted = false;
  double progress = 0.0;
};

class ScopeProcessorInPlace : public ScopeProcessorBase {
public:
  ScopeProcessorInPlace(ScopeModuleValues& values, std::shared_ptr<ScopeNode> node,
                        boost::shared_ptr<TimeTracker> tracker, ChunkNameGenerator& names);

  void reset() override;
  ScopeChunkPtr beginSegment(const qvScopeWave& block) override;

protected:
  /// Segment sequencing: opens or reopens the record for the segment (the
  /// chunk's last wave), updates the record wave's timestamps and flags.
  /// `w`: values per channel the segment adds to the record.
  ScopeSegmentVerdict acceptSegment(const ScopeChunkPtr& chunk, uint64_t w);
  /// The record wave the accepted segment goes into.
  qvScopeWave& recordWave();
  /// Steps 3 and 4 after the channels: timestamps, completion, count.
  void finishSegment(const qvScopeWave& segment);
  /// Weight and buffer of every enabled channel's averager.
  void prepareAveragers(const qvScopeWave& segment, size_t length);

  ScopeChunkPtr m_working;
  std::array<ScopeChannelAverager, 4> m_averagers;
  bool m_firstSegment = true;
  bool m_newRecord = true;
  uint32_t m_expectedSegment = 0;
  bool m_skipping = false;

private:
  /// No record, or the last one is complete.
  bool lastRecordClosed() const;

  /// Values per channel the accepted segments of the record wrote.
  uint64_t m_carried = 0;
};

class ScopeProcessorPassThrough : public ScopeProcessorBase {
public:
  using ScopeProcessorBase::ScopeProcessorBase;

  void reset() override {}
  ScopeChunkPtr beginSegment(const qvScopeWave& block) override;
  void segmentComplete(const ScopeChunkPtr& chunk) override;
  void segmentUpdate(const ScopeChunkPtr& chunk) override;
};

class ScopeProcessorMovingAverage : public ScopeProcessorInPlace {
public:
  using ScopeProcessorInPlace::ScopeProcessorInPlace;

  void segmentComplete(const ScopeChunkPtr& chunk) override;
};

/// FFT: the single-sided spectrum of every segment, as the moving average
/// builds and averages records of them.
class ScopeProcessorFFT : public ScopeProcessorInPlace {
public:
  using ScopeProcessorInPlace::ScopeProcessorInPlace;

  /// Throws QVAPIException "Unknown FFT window function." for a window
  /// type without a window.
  void segmentComplete(const ScopeChunkPtr& chunk) override;

private:
  template <class S> void transformChannel(const qvScopeWave& segment, qvScopeWave& record, unsigned channel);

  FFTWFRealToComplex m_plan;
  FFTWindowCache m_windows;
};

/// The processor of values.mode: 1 moving average, 3 FFT, else pass-through.
std::unique_ptr<ScopeProcessorBase> createScopeProcessor(ScopeModuleValues& values,
                                                         std::shared_ptr<ScopeNode> node,
                                                         boost::shared_ptr<TimeTracker> tracker,
                                                         ChunkNameGenerator& names);

} // namespace vextro
