#pragma once
// qvData<T>: the container of one node's data for element type T, a list of
// chunks (oldest first; appending goes to the newest, the last chunk) and
// the last sample kept beside them. The twenty element types are listed in
// qvDataElementTypes.hpp.
//
// The members are defined in one source file per topic, each instantiating
// its own members for every element type (QV_NODE_ELEMENT_TYPES), so a
// topic never needs another topic's file:
//   qvDataBasics.cpp   visitor, emptiness, last value, chunk count, resize
//                      and grow, loss switches, headers, removals,
//                      annotations, last-chunk timestamps, createEmpty
//   qvDataCopy.cpp     copyTo, copySelectedTo, pushChunkCopy, copyLastChunk
//   qvDataTransfer.cpp transfer, transferRecycle, transferAndClear,
//                      moveFirstChunkData
//   qvDataWindow.cpp   createDataChunk, appendToDataChunk
//   qvDataShift.cpp    shiftBuffer, clearLastBuffer, shrinkBuffer
//   qvDataAlign.cpp    the trimming behind alignStart
//   qvDataSplit.cpp    split
//   qvDataResample.cpp createDataChunkResampled
//   qvDataAppend.cpp   appendData, the origin check, gatherableItemSize
//   qvDataEquisampled.cpp appendDataEquisampled (spacing checks, hole filling)
// README.md in this directory says which topic owns which operation.

#include "CoreNode/CoreNodeTypes.hpp"
#include "CoreNode/SampleTraits.hpp"
#include "CoreNode/qvDataChunk.hpp"
#include "CoreNode/qvDataElementTypes.hpp"
#include "CoreNode/qvNode.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

template <class T> class qvData : public qvNode {
public:
  using Element_t = T;
  using Chunk_t = qvDataChunk<T>;
  using ChunkPtr_t = typename Chunk_t::Ptr_t;
  using ChunkList_t = std::list<ChunkPtr_t>;
  using DataPtr_t = std::shared_ptr<qvData<T>>;

  /// An empty container: no chunk, default time base and flags, the
  /// default record as last sample.
  explicit qvData(bool timestamped) : qvNode(timestamped) {}
  ~qvData() override = default;

  void accept(CoreNodeVisitor& visitor) override;
  qvNode::Ptr_t createEmpty() const override;
  qvNode::Ptr_t copyLastChunk() const override;
  bool empty() const override { return m_chunks.empty(); }
  bool allChunksEmpty() const override;
  void appendData(const QVEvent& event) override;
  double lastValue() const override;
  size_t chunkCount() const override { return m_chunks.size(); }
  void resize(size_t count) override;
  void grow(size_t count) override;
  bool alignStart(tickType& timestamp) override;
  void setThrowOnLoss(bool enable) override;
  void setLossDetection(bool enable) override;
  void setFillHoles(bool enable) override;
  uint64_t lastChunkMinDelta() const override;
  /// An index not below chunkCount throws QVAPIException.
  ChunkHeader::Ptr_t chunkHeader(size_t index) const override;
  ChunkHeader::Ptr_t lastChunkHeader() const override;
  /// A null header throws QVAPIException: every chunk keeps a header.
  void setLastChunkHeader(const ChunkHeader::Ptr_t& header) override;
  Annotation::Ptr_t getAnnotation(const std::string& id) const override;
  Annotation::ConstPtr_t getConstAnnotation(const std::string& id) const override;
  void addAnnotation(tickType createdTimestamp, std::string id, tickType tick, double d1, double d2, double d3,
                     std::string text1, std::string text2, std::string text3, int64_t value1, int64_t value2,
                     std::string label) override;
  void removeAnnotation(const std::string& id) override;
  void shiftBuffer() override;
  void clearLastBuffer() override;
  void split(std::vector<qvNode::Ptr_t>& pieces, const StreamingTransitions_t& transitions,
             const std::string& device) const override;
  /// Copying a node into itself throws QVAPIException.
  void copyTo(qvNode::Ptr_t target, size_t expectedChunks) const override;
  void copySelectedTo(qvNode::Ptr_t target, size_t expectedChunks) const override;
  /// Transferring a node into itself throws QVAPIException.
  void transfer(qvNode::Ptr_t target, size_t count) override;
  void transferRecycle(qvNode::Ptr_t target, size_t count) override;
  void transferAndClear(qvNode::Ptr_t target, size_t count) override;
  void moveFirstChunkData(qvNode::Ptr_t target) override;
  void removeEmptyChunks() override;
  void removeUnfinishedChunks() override;
  bool removeChunk(tickType createdTimestamp) override;
  /// A source that is null, of another element type or this node itself
  /// throws QVAPIException (also for appendToDataChunk).
  bool createDataChunk(const qvNode* source, tickType start, tickType end, tickType trigger,
                       bool includeEnd) override;
  /// Such a source, delta 0, row not below rows, or more cells than size_t
  /// counts throw QVAPIException before anything changes.
  bool createDataChunkResampled(const qvNode* source, ChunkMetaData& meta, tickType start, tickType delta,
                                tickType trigger, size_t cols, uint32_t mode, uint32_t operation, bool newChunk,
                                size_t row, size_t rows, uint32_t direction) override;
  bool appendToDataChunk(const qvNode* source, tickType start, tickType end, tickType trigger,
                         bool includeEnd) override;
  void setLastSampleTimestamp(tickType timestamp) override;
  void setLastTimestamp(tickType timestamp) override;
  tickType lastTimestamp() const override;
  size_t gatherableItemSize(uint32_t valueType) const override;

  /// True for a default sample that no event filled (demodulator and
  /// auxiliary-input samples with NaN value and timestamp 0).
  virtual bool isInvalidSample(const T& sample) const;

  /// The newest chunk; none: QVAPIException "Accessing last data chunk on empty data.".
  const ChunkPtr_t& lastDataChunk() const;
  ChunkList_t& chunks() { return m_chunks; }
  const ChunkList_t& chunks() const { return m_chunks; }
  /// The newest value, kept when chunks are emptied or removed.
  T& lastSample() { return m_lastSample; }
  const T& lastSample() const { return m_lastSample; }

  /// Appends the items of an event of a fixed-rate type with spacing
  /// checks, loss marks and hole filling.
  void appendDataEquisampled(const QVEvent& event);
  /// Appends a copy of `chunk` as the newest chunk.
  void pushChunkCopy(const Chunk_t& chunk);

  /// `node` as a container of this element type, or null for any other node.
  static DataPtr_t sameType(const qvNode::Ptr_t& node) { return std::dynamic_pointer_cast<qvData<T>>(node); }

private:
  /// The work of alignStart on demodulator nodes, the only ones it trims.
  bool trimStartTo(tickType& timestamp);

  ChunkList_t m_chunks;
  T m_lastSample{};
};

} // namespace vextro
