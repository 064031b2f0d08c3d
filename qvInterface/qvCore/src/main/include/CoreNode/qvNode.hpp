#pragma once
// qvNode: the abstract container of one node's data, held as qvNode::Ptr_t.
// The typed container is qvData<T> (qvData.hpp); qvNodeNone (qvNodeNone.hpp)
// stands for "no data". The virtual operations below are in their fixed
// slot order. Operations on the newest chunk of a container without chunks
// throw QVAPIException "Accessing last data chunk on empty data.".

#include "CoreNode/Annotation.hpp"
#include "CoreNode/ChunkHeader.hpp"
#include "CoreNode/CoreNodeTypes.hpp"
#include "CoreNode/StreamingTransition.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

struct QVEvent;

class qvNode {
public:
  using Ptr_t = std::shared_ptr<qvNode>;

  /// Seconds per tick of a new node: 1/210 MHz.
  static constexpr double defaultTimeBase = 4.761904761904762e-9;

  explicit qvNode(bool timestamped);
  virtual ~qvNode();

  /// Calls the visitor's overload for this node's element type.
  virtual void accept(CoreNodeVisitor& visitor) = 0;
  /// A new node of the same element type with the same time base and
  /// flags, no chunk, an empty origin and a default last sample.
  virtual Ptr_t createEmpty() const = 0;
  /// As createEmpty, holding a copy of this node's newest chunk (if any).
  virtual Ptr_t copyLastChunk() const = 0;
  /// True when the node holds no chunk.
  virtual bool empty() const;
  /// True when no chunk holds a sample, also without chunks.
  virtual bool allChunksEmpty() const;
  /// Refused on every node: QVException "Illegal mixing of types.".
  virtual void push_back(unsigned char value);
  virtual void push_back(double value);
  virtual void push_back(int64_t value);
  virtual void push_back(uint64_t value);
  /// Appends the samples of one data event to the newest chunk.
  /// Here: QVException "Cannot assign data to qvNode.".
  virtual void appendData(const QVEvent& event);
  /// The newest value as a double (double and integer nodes); NaN otherwise.
  virtual double lastValue() const;
  virtual size_t chunkCount() const = 0;
  /// Makes the node hold `count` chunks: new chunks at the newest end take
  /// the newest chunk's loss switches and last timestamp; shrinking drops
  /// the oldest chunks.
  virtual void resize(size_t count);
  /// Appends `count` new chunks set up as resize sets them up.
  virtual void grow(size_t count) = 0;
  /// Trims the newest chunk of a demodulator node to start at `timestamp`;
  /// every other node answers true and changes nothing.
  virtual bool alignStart(tickType& timestamp);
  /// Set the per-chunk copies of the poll flags THROW, DETECT and FILL.
  virtual void setThrowOnLoss(bool enable);
  virtual void setLossDetection(bool enable);
  virtual void setFillHoles(bool enable);
  /// min_delta of the newest chunk.
  virtual uint64_t lastChunkMinDelta() const = 0;
  /// Header of the chunk at `index`, 0 being the oldest.
  virtual ChunkHeader::Ptr_t chunkHeader(size_t index) const = 0;
  virtual ChunkHeader::Ptr_t lastChunkHeader() const = 0;
  /// The newest chunk shares `header` from now on.
  virtual void setLastChunkHeader(const ChunkHeader::Ptr_t& header) = 0;
  /// The first annotation with this id, oldest chunk first; none:
  /// QVException "qvData has no Annotation with id '<id>'.".
  virtual Annotation::Ptr_t getAnnotation(const std::string& id) const = 0;
  virtual Annotation::ConstPtr_t getConstAnnotation(const std::string& id) const = 0;
  /// Attaches a new annotation to the first chunk whose header carries
  /// `createdTimestamp`; none: logs an error and changes nothing.
  virtual void addAnnotation(tickType createdTimestamp, std::string id, tickType tick, double d1, double d2,
                             double d3, std::string text1, std::string text2, std::string text3, int64_t value1,
                             int64_t value2, std::string label) = 0;
  /// Removes the first annotation with this id; none: throws as getAnnotation.
  virtual void removeAnnotation(const std::string& id) = 0;
  /// Moves the oldest chunk, emptied, to the newest end; fewer than two
  /// chunks: QVAPIException "Accessing last data chunk on empty data.".
  virtual void shiftBuffer() = 0;
  /// Empties the newest chunk in place, keeping its newest sample as the
  /// node's last sample.
  virtual void clearLastBuffer() = 0;
  /// Cuts every chunk at the transitions (each device at its own tick) into
  /// one new node per recording span, appended to `pieces`; no chunk or no
  /// transition: QVAPIException "No chunk available to split.".
  virtual void split(std::vector<Ptr_t>& pieces, const StreamingTransitions_t& transitions,
                     const std::string& device) const = 0;
  /// Appends copies of all chunks to `target`, a node of the same element
  /// type; `expectedChunks` must equal chunkCount.
  virtual void copyTo(Ptr_t target, size_t expectedChunks) const = 0;
  /// As copyTo, copying only the selected chunks.
  virtual void copySelectedTo(Ptr_t target, size_t expectedChunks) const = 0;
  /// Move the `count` oldest chunks to the end of `target`: whole, emptied,
  /// or emptied and topped up with new chunks.
  virtual void transfer(Ptr_t target, size_t count) = 0;
  virtual void transferRecycle(Ptr_t target, size_t count) = 0;
  virtual void transferAndClear(Ptr_t target, size_t count) = 0;
  /// Moves the content of the oldest chunk into the newest chunk of `target`.
  virtual void moveFirstChunkData(Ptr_t target) = 0;
  virtual void removeEmptyChunks() = 0;
  /// Removes the newest chunk when its header lacks the finished flag.
  virtual void removeUnfinishedChunks() = 0;
  /// Removes the oldest chunk whose header carries `createdTimestamp`;
  /// true when it was the newest chunk.
  virtual bool removeChunk(tickType createdTimestamp) = 0;
  /// Starts a new chunk with the source samples in [start, end).
  virtual bool createDataChunk(const qvNode* source, tickType start, tickType end, tickType trigger,
                               bool includeEnd) = 0;
  /// Resamples the source samples onto one row of a grid.
  virtual bool createDataChunkResampled(const qvNode* source, ChunkMetaData& meta, tickType start,
                                        tickType delta, tickType trigger, size_t cols, uint32_t mode,
                                        uint32_t operation, bool newChunk, size_t row, size_t rows,
                                        uint32_t direction) = 0;
  /// Continues the newest chunk with the source samples of a window.
  virtual bool appendToDataChunk(const qvNode* source, tickType start, tickType end, tickType trigger,
                                 bool includeEnd) = 0;
  /// Stamps the newest sample, the newest header's changedtimestamp and the
  /// newest chunk's last timestamp (less for types without timestamps).
  virtual void setLastSampleTimestamp(tickType timestamp) = 0;
  virtual void setLastTimestamp(tickType timestamp) = 0;
  virtual tickType lastTimestamp() const = 0;
  /// Bytes per item where the items of several events of `valueType` may
  /// be gathered into one event: appended at once they leave the node as
  /// appending the events one by one would. 0 where the boundaries between
  /// events count (untimed nodes, items of varying size, spacing checks
  /// and loss reports), and here.
  virtual size_t gatherableItemSize(uint32_t valueType) const;

  double timeBase() const { return m_timeBase; }
  void setTimeBase(double timeBase) { m_timeBase = timeBase; }
  /// Lower-cased path of the events appended so far; empty before.
  const std::string& origin() const { return m_origin; }
  /// Stores a lower-cased copy of `path` as the origin.
  void setOrigin(const std::string& path);
  /// Refuses a path that differs (ignoring case) from a non-empty origin.
  void checkAppendOrigin(const std::string& path) const;
  bool multiChunk() const { return m_multiChunk; }
  void setMultiChunk(bool multiChunk) { m_multiChunk = multiChunk; }
  bool equisampled() const { return m_equisampled; }
  void setEquisampled(bool equisampled) { m_equisampled = equisampled; }
  bool timestamped() const { return m_timestamped; }

  qvNode(const qvNode&) = delete;
  qvNode& operator=(const qvNode&) = delete;

private:
  double m_timeBase = defaultTimeBase;
  std::string m_origin;
  bool m_multiChunk = false;
  bool m_equisampled = false;
  const bool m_timestamped;
};

} // namespace vextro
