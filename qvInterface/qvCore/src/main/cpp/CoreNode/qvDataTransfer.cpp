// Moving chunks of qvData<T> to another node of the same element type: the
// chunk objects change owner, no sample is copied.

#include "CoreNode/qvData.hpp"

#include "QVException.hpp"

#include <memory>
#include <utility>

namespace vextro {

namespace {

// The target as a node of the source's element type; anything else is
// refused before either node changes. Moving a node into itself would only
// rotate or empty its own chunks.
template <class T> std::shared_ptr<qvData<T>> transferTarget(const qvData<T>& source, const qvNode::Ptr_t& target) {
  auto typed = qvData<T>::sameType(target);
  if (!typed) {
    QV_THROW(QVAPIException("Nodes of different types cannot be transferred."));
  }
  if (typed.get() == &source) {
    QV_THROW(QVAPIException("A node cannot be transferred into itself."));
  }
  return typed;
}

[[noreturn]] void throwNotEnoughChunks() { QV_THROW(QVAPIException("Not enough chunks available to transfer.")); }

// Moves up to `count` of the oldest chunks, emptied, to the end of `target`.
// Each takes the loss switches and last timestamp of the target's newest
// chunk, so appending continues there as before. Returns how many moved.
template <class T> size_t moveEmptied(qvData<T>& source, qvData<T>& target, size_t count) {
  size_t moved = 0;
  while (!source.empty() && moved < count) {
    auto chunk = std::move(source.chunks().front());
    source.chunks().pop_front();
    chunk->clear();
    if (!target.empty()) {
      const auto& newest = *target.lastDataChunk();
      chunk->detect_loss = newest.detect_loss;
      chunk->fill_holes = newest.fill_holes;
      chunk->throw_on_loss = newest.throw_on_loss;
      chunk->last_timestamp = newest.last_timestamp;
    }
    target.chunks().push_back(std::move(chunk));
    ++moved;
  }
  return moved;
}

} // namespace

template <class T> void qvData<T>::transfer(qvNode::Ptr_t target, size_t count) {
  auto typed = transferTarget(*this, target);
  size_t moved = 0;
  while (!empty() && moved < count) {
    typed->m_chunks.push_back(std::move(m_chunks.front()));
    m_chunks.pop_front();
    ++moved;
  }
  typed->m_lastSample = m_lastSample;
  if (moved < count) {
    throwNotEnoughChunks();
  }
}

template <class T> void qvData<T>::transferAndClear(qvNode::Ptr_t target, size_t count) {
  auto typed = transferTarget(*this, target);
  if (moveEmptied(*this, *typed, count) < count) {
    throwNotEnoughChunks();
  }
}

template <class T> void qvData<T>::transferRecycle(qvNode::Ptr_t target, size_t count) {
  auto typed = transferTarget(*this, target);
  typed->grow(count - moveEmptied(*this, *typed, count));
}

template <class T> void qvData<T>::moveFirstChunkData(qvNode::Ptr_t target) {
  auto typed = sameType(target);
  // Into itself a single chunk is both the oldest and the newest: nothing to move then.
  if (!typed || typed->empty() || empty() || (typed.get() == this && m_chunks.size() < 2)) {
    return;
  }
  auto& destination = *typed->m_chunks.back();
  auto& source = *m_chunks.front();
  destination.samples.swap(source.samples);
  destination.detect_loss = source.detect_loss;
  destination.fill_holes = source.fill_holes;
  destination.throw_on_loss = source.throw_on_loss;
  destination.last_timestamp = source.last_timestamp;
  destination.min_delta = source.min_delta;
  destination.pending_delta_change = source.pending_delta_change;
  destination.data_loss = source.data_loss;
  destination.block_loss = source.block_loss;
  destination.rate_change = source.rate_change;
  destination.invalid_delta = source.invalid_delta;
  destination.trigger = source.trigger;

  // A colour or name that the target's chunk pinned (status bits 1 and 2)
  // survives the change of header.
  const auto previous = destination.header;
  destination.header = source.header ? source.header : ChunkHeader::create();
  if (previous) {
    auto& header = *destination.header;
    if ((previous->status & 2u) != 0) {
      header.color = previous->color;
      header.status |= 2u;
    }
    if ((previous->status & 4u) != 0) {
      header.name = previous->name;
      header.status |= 4u;
    }
  }
  m_chunks.pop_front();
}

#define QV_INSTANTIATE_TRANSFER(T)                                                                           \
  template void qvData<T>::transfer(qvNode::Ptr_t, size_t);                                                  \
  template void qvData<T>::transferRecycle(qvNode::Ptr_t, size_t);                                           \
  template void qvData<T>::transferAndClear(qvNode::Ptr_t, size_t);                                          \
  template void qvData<T>::moveFirstChunkData(qvNode::Ptr_t);

QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_TRANSFER)

} // namespace vextro
