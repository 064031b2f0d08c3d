/*
 * Implements a node that holds neither data chunks nor annotations but can still stand wherever a
 * qvNode is expected. Visiting, making an empty copy and reading a chunk header work without any
 * stored data. Operations that would change, move or look up chunks or annotations throw a
 * QVException, so a caller that picks the wrong node type hears of it at once.
 */
#include "CoreNode/qvNodeNone.hpp"

#include "CoreNode/CoreNodeVisitor.hpp"
#include "QVException.hpp"

#include <memory>

namespace vextro {

// Macros, so that each refusal carries the location of its own operation.
#define QV_REFUSE_CHUNKS() QV_THROW(QVException("qvNodeNone does not contain data chunks."))
#define QV_REFUSE_ANNOTATIONS()                                                                              \
  QV_THROW(QVException("qvNodeNone does not contain data chunks as well as no annotations."))

// The static type of *this selects the visitor overload for qvNodeNone, which a call through the
// base class could not do.
void qvNodeNone::accept(CoreNodeVisitor& visitor) { visitor.visit(*this); }

// The timestamped flag has to go through the constructor; the other three properties are set
// afterwards. The new node does not share state with this one through these calls.
qvNode::Ptr_t qvNodeNone::createEmpty() const {
  auto node = std::make_shared<qvNodeNone>(timestamped());
  node->setTimeBase(timeBase());
  node->setMultiChunk(multiChunk());
  node->setEquisampled(equisampled());
  return node;
}

// With no last chunk to copy, the result is the same as that of createEmpty().
qvNode::Ptr_t qvNodeNone::copyLastChunk() const { return createEmpty(); }

// Throws for every size, zero included.
void qvNodeNone::grow(size_t) { QV_THROW(QVException("qvNodeNone cannot grow.")); }

// The index is ignored, so no value counts as out of range.
ChunkHeader::Ptr_t qvNodeNone::chunkHeader(size_t) const { return ChunkHeader::create(); }

ChunkHeader::Ptr_t qvNodeNone::lastChunkHeader() const { return ChunkHeader::create(); }

// Refuses although lastChunkHeader() answers: there is no chunk that could keep the header.
void qvNodeNone::setLastChunkHeader(const ChunkHeader::Ptr_t&) { QV_REFUSE_CHUNKS(); }

Annotation::Ptr_t qvNodeNone::getAnnotation(const std::string&) const { QV_REFUSE_ANNOTATIONS(); }

Annotation::ConstPtr_t qvNodeNone::getConstAnnotation(const std::string&) const { QV_REFUSE_ANNOTATIONS(); }

void qvNodeNone::addAnnotation(tickType, std::string, tickType, double, double, double, std::string, std::string,
                               std::string, int64_t, int64_t, std::string) {
  QV_REFUSE_ANNOTATIONS();
}

void qvNodeNone::removeAnnotation(const std::string&) { QV_REFUSE_ANNOTATIONS(); }

void qvNodeNone::shiftBuffer() { QV_REFUSE_CHUNKS(); }

void qvNodeNone::clearLastBuffer() { QV_REFUSE_CHUNKS(); }

void qvNodeNone::split(std::vector<qvNode::Ptr_t>&, const StreamingTransitions_t&, const std::string&) const {
  QV_REFUSE_CHUNKS();
}

void qvNodeNone::copyTo(qvNode::Ptr_t, size_t) const { QV_REFUSE_CHUNKS(); }

void qvNodeNone::copySelectedTo(qvNode::Ptr_t, size_t) const { QV_REFUSE_CHUNKS(); }

void qvNodeNone::transfer(qvNode::Ptr_t, size_t) { QV_REFUSE_CHUNKS(); }

void qvNodeNone::transferRecycle(qvNode::Ptr_t, size_t) { QV_REFUSE_CHUNKS(); }

void qvNodeNone::transferAndClear(qvNode::Ptr_t, size_t) { QV_REFUSE_CHUNKS(); }

void qvNodeNone::moveFirstChunkData(qvNode::Ptr_t) { QV_REFUSE_CHUNKS(); }

void qvNodeNone::removeEmptyChunks() { QV_REFUSE_CHUNKS(); }

void qvNodeNone::removeUnfinishedChunks() { QV_REFUSE_CHUNKS(); }

// No result is ever returned, since the refusal leaves by exception.
bool qvNodeNone::removeChunk(tickType) { QV_REFUSE_CHUNKS(); }

bool qvNodeNone::createDataChunk(const qvNode*, tickType, tickType, tickType, bool) { QV_REFUSE_CHUNKS(); }

bool qvNodeNone::createDataChunkResampled(const qvNode*, ChunkMetaData&, tickType, tickType, tickType, size_t,
                                          uint32_t, uint32_t, bool, size_t, size_t, uint32_t) {
  QV_REFUSE_CHUNKS();
}

bool qvNodeNone::appendToDataChunk(const qvNode*, tickType, tickType, tickType, bool) { QV_REFUSE_CHUNKS(); }

} // namespace vextro
