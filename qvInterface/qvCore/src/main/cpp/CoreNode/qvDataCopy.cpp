// Copying chunks of qvData<T>: every chunk or the selected ones into another
// node, one chunk into this node, the newest chunk into a new node. A chunk
// copy shares nothing with its source but the byte buffers of vector data.

#include "CoreNode/qvData.hpp"

#include "QVException.hpp"

#include <boost/make_shared.hpp>

#include <memory>

namespace vextro {

namespace {

// Returns the target as a node of the source's element type, refusing any
// other node and the source itself (copying it into itself would never end).
template <class T>
std::shared_ptr<qvData<T>> copyTarget(const qvData<T>& source, const qvNode::Ptr_t& target, size_t expected) {
  if (expected != source.chunkCount()) {
    QV_THROW(QVAPIException("Not enough or too many chunks available to copy."));
  }
  auto typed = qvData<T>::sameType(target);
  if (!typed) {
    QV_THROW(QVAPIException("Nodes of different types cannot be transferred."));
  }
  if (typed.get() == &source) {
    QV_THROW(QVAPIException("A node cannot be copied into itself."));
  }
  typed->setMultiChunk(source.multiChunk());
  typed->setEquisampled(source.equisampled());
  return typed;
}

} // namespace

template <class T> void qvData<T>::copyTo(qvNode::Ptr_t target, size_t expectedChunks) const {
  auto typed = copyTarget(*this, target, expectedChunks);
  for (const auto& chunk : m_chunks) {
    typed->pushChunkCopy(*chunk);
  }
}

template <class T> void qvData<T>::copySelectedTo(qvNode::Ptr_t target, size_t expectedChunks) const {
  auto typed = copyTarget(*this, target, expectedChunks);
  for (const auto& chunk : m_chunks) {
    if (chunk->header && (chunk->header->status & ChunkHeader::statusSelected) != 0) {
      typed->pushChunkCopy(*chunk);
    }
  }
}

template <class T> void qvData<T>::pushChunkCopy(const Chunk_t& chunk) {
  m_chunks.push_back(boost::make_shared<Chunk_t>(chunk));
}

template <class T> qvNode::Ptr_t qvData<T>::copyLastChunk() const {
  auto node = std::make_shared<qvData<T>>(timestamped());
  node->setTimeBase(timeBase());
  node->setMultiChunk(multiChunk());
  node->setEquisampled(equisampled());
  if (!m_chunks.empty()) {
    node->pushChunkCopy(*m_chunks.back());
  }
  return node;
}

#define QV_INSTANTIATE_COPY(T)                                                                               \
  template void qvData<T>::copyTo(qvNode::Ptr_t, size_t) const;                                              \
  template void qvData<T>::copySelectedTo(qvNode::Ptr_t, size_t) const;                                      \
  template void qvData<T>::pushChunkCopy(const Chunk_t&);                                                    \
  template qvNode::Ptr_t qvData<T>::copyLastChunk() const;

QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_COPY)

} // namespace vextro
