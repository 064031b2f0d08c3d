/*
 * Gives code that works through qvNode::Ptr_t a real object to hold where there is no data. The
 * class adds no fields to qvNode: the answers written inline are constants, so no earlier call can
 * change them. Operations it does not override, such as push_back, appendData and lastValue, keep
 * the behaviour of the base class.
 */
#pragma once
// The node of value type 0: holds no data. Queries answer "empty", the
// chunk-flag and timestamp setters do nothing, and every chunk or annotation
// operation throws QVException.

#include "CoreNode/qvNode.hpp"

namespace vextro {

// Each pure virtual of qvNode needs an override here, even one that can do nothing useful; a new
// one without it makes this class abstract and impossible to create.
class qvNodeNone : public qvNode {
public:
  // The flag is const in the base, so it is fixed here for the life of the node; explicit keeps a
  // plain bool from turning into a node.
  explicit qvNodeNone(bool timestamped = false) : qvNode(timestamped) {}

  void accept(CoreNodeVisitor& visitor) override;
  qvNode::Ptr_t createEmpty() const override;
  qvNode::Ptr_t copyLastChunk() const override;
  // A loop over indices below this count runs zero times and so never asks for a header.
  size_t chunkCount() const override { return 0; }
  /// Throws "qvNodeNone cannot grow.".
  void grow(size_t count) override;
  // 0 is also what a chunk reports while its spacing is unknown.
  uint64_t lastChunkMinDelta() const override { return 0; }
  /// A new default header, whatever the index.
  ChunkHeader::Ptr_t chunkHeader(size_t index) const override;
  ChunkHeader::Ptr_t lastChunkHeader() const override;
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
  void copyTo(qvNode::Ptr_t target, size_t expectedChunks) const override;
  void copySelectedTo(qvNode::Ptr_t target, size_t expectedChunks) const override;
  void transfer(qvNode::Ptr_t target, size_t count) override;
  void transferRecycle(qvNode::Ptr_t target, size_t count) override;
  void transferAndClear(qvNode::Ptr_t target, size_t count) override;
  void moveFirstChunkData(qvNode::Ptr_t target) override;
  void removeEmptyChunks() override;
  void removeUnfinishedChunks() override;
  bool removeChunk(tickType createdTimestamp) override;
  bool createDataChunk(const qvNode* source, tickType start, tickType end, tickType trigger,
                       bool includeEnd) override;
  bool createDataChunkResampled(const qvNode* source, ChunkMetaData& meta, tickType start, tickType delta,
                                tickType trigger, size_t cols, uint32_t mode, uint32_t operation, bool newChunk,
                                size_t row, size_t rows, uint32_t direction) override;
  bool appendToDataChunk(const qvNode* source, tickType start, tickType end, tickType trigger,
                         bool includeEnd) override;
  // The argument is dropped: after setLastTimestamp(500), lastTimestamp() still gives 0.
  void setLastSampleTimestamp(tickType) override {}
  void setLastTimestamp(tickType) override {}
  tickType lastTimestamp() const override { return 0; }
};

} // namespace vextro
