// Cutting a time window of samples out of a buffer node into this node:
// start a new chunk with it, or continue the newest chunk with the part of
// it that lies after what the chunk already holds.

#include "CoreNode/qvData.hpp"

#include "CoreNode/SampleTimeOrder.hpp"
#include "QVException.hpp"

#include <utility>

namespace vextro {

namespace {

// The source as a node of this element type. Reading a window of the node
// being written would copy from the vector that grows.
template <class T> const qvData<T>& windowSource(const qvData<T>& node, const qvNode* source) {
  const auto* typed = dynamic_cast<const qvData<T>*>(source);
  if (typed == nullptr) {
    QV_THROW(QVAPIException("Nodes of different types cannot be transferred."));
  }
  if (typed == &node) {
    QV_THROW(QVAPIException("A node cannot take a window of its own samples."));
  }
  return *typed;
}

// Widening takes one neighbour on each side, only from inside the chunk.
template <class T>
std::pair<size_t, size_t> window(const std::vector<T>& samples, tickType start, tickType end, bool widen) {
  const size_t count = samples.size();
  size_t lo = firstNotBefore(samples, 0, start);
  size_t hi = firstNotBefore(samples, lo, end);
  if (widen) {
    if (lo > 0 && lo < count) {
      --lo;
    }
    if (hi > 0 && hi < count) {
      ++hi;
    }
  }
  return {lo, hi};
}

template <class T> void appendRange(std::vector<T>& to, const std::vector<T>& from, size_t lo, size_t hi) {
  to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(lo), from.begin() + static_cast<std::ptrdiff_t>(hi));
}

} // namespace

template <class T>
bool qvData<T>::createDataChunk(const qvNode* source, tickType start, tickType end, tickType trigger,
                                bool includeEnd) {
  if constexpr (!hasSampleTimestamp<T>) {
    return false;
  } else {
    const auto& from = windowSource(*this, source);
    auto chunk = Chunk_t::create();
    chunk->trigger = trigger;
    m_chunks.push_back(chunk);
    for (const auto& sourceChunk : from.chunks()) {
      const auto range = window(sourceChunk->samples, start, end, includeEnd);
      chunk->samples.reserve(chunk->samples.size() + (range.second - range.first));
      appendRange(chunk->samples, sourceChunk->samples, range.first, range.second);
    }
    return true;
  }
}

template <class T>
bool qvData<T>::appendToDataChunk(const qvNode* source, tickType start, tickType end, tickType trigger,
                                  bool includeEnd) {
  if constexpr (!hasSampleTimestamp<T>) {
    return false;
  } else {
    const auto& from = windowSource(*this, source);
    if (empty() || m_chunks.back()->samples.empty() || start > sampleTimestamp(m_chunks.back()->samples.back())) {
      return createDataChunk(source, start, end, trigger, includeEnd);
    }
    auto& samples = m_chunks.back()->samples;
    const tickType last = sampleTimestamp(samples.back());
    for (const auto& sourceChunk : from.chunks()) {
      const auto& available = sourceChunk->samples;
      const size_t count = available.size();
      const size_t lo = firstAfter(available, last);
      size_t hi = firstNotBefore(available, lo, end);
      if (includeEnd && hi > 0 && hi < count) {
        ++hi;
      }
      appendRange(samples, available, lo, hi);
    }
    return false;
  }
}

#define QV_INSTANTIATE_WINDOW(T)                                                                             \
  template bool qvData<T>::createDataChunk(const qvNode*, tickType, tickType, tickType, bool);               \
  template bool qvData<T>::appendToDataChunk(const qvNode*, tickType, tickType, tickType, bool);

QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_WINDOW)

} // namespace vextro
