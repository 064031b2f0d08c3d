// Bookkeeping of qvData<T>: visitor dispatch, emptiness, last value, chunk
// count and headers, the loss switches, removals, annotations and the
// timestamps of the newest chunk.

#include "CoreNode/qvData.hpp"

#include "CoreNode/CoreNodeVisitor.hpp"
#include "CoreNode/NodeErrors.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <boost/make_shared.hpp>

#include <cmath>
#include <iterator>
#include <memory>
#include <type_traits>

namespace vextro {

namespace {

// Manages the list of chunks held by a qvData<T> node, oldest at the front and newest at the back,
// with the state stored in each chunk. Calls about the current data go through lastDataChunk(),
// which reports an error when the list is empty, so a chunk must exist first. Loss settings live
// in the chunks themselves, and appended chunks take them over from the newest one. Behaviour that
// depends on the element type is chosen at compile time. The template bodies are visible only
// here, so the macro at the end instantiates them for the element types.
template <class T> constexpr bool hasNumericValue = std::is_same<T, CoreDouble>::value || std::is_same<T, CoreInteger>::value;

// New chunks continue the newest chunk's loss handling and last timestamp,
// so appending goes on as before.
template <class T> void appendChunks(std::list<boost::shared_ptr<qvDataChunk<T>>>& chunks, size_t count) {
  bool detectLoss = false;
  bool fillHoles = false;
  bool throwOnLoss = false;
  tickType lastTimestamp = 0;
  // With no chunk to continue from, the new ones start with all three switches off and a last
  // timestamp of 0.
  if (!chunks.empty()) {
    const auto& newest = *chunks.back();
    detectLoss = newest.detect_loss;
    fillHoles = newest.fill_holes;
    throwOnLoss = newest.throw_on_loss;
    lastTimestamp = newest.last_timestamp;
  }
  for (size_t i = 0; i < count; ++i) {
    auto chunk = qvDataChunk<T>::create();
    chunk->detect_loss = detectLoss;
    chunk->fill_holes = fillHoles;
    chunk->throw_on_loss = throwOnLoss;
    chunk->last_timestamp = lastTimestamp;
    chunks.push_back(std::move(chunk));
  }
}

[[noreturn]] void throwNoAnnotation(const std::string& id) {
  QV_THROW(QVException("qvData has no Annotation with id '" + id + "'."));
}

} // namespace

template <class T> void qvData<T>::accept(CoreNodeVisitor& visitor) { visitor.visit(*this); }

template <class T> qvNode::Ptr_t qvData<T>::createEmpty() const {
  auto node = std::make_shared<qvData<T>>(timestamped());
  node->setTimeBase(timeBase());
  node->setMultiChunk(multiChunk());
  node->setEquisampled(equisampled());
  return node;
}

// A node without chunks also counts as empty, because the loop then finds nothing to refute it.
template <class T> bool qvData<T>::allChunksEmpty() const {
  for (const auto& chunk : m_chunks) {
    if (!chunk->samples.empty()) {
      return false;
    }
  }
  return true;
}

template <class T> double qvData<T>::lastValue() const {
  if constexpr (hasNumericValue<T>) {
    // A newest chunk without samples falls through to m_lastSample, which the equisampled append
    // updates with each non-empty event, so the value outlasts the start of a new chunk.
    if (!m_chunks.empty() && !m_chunks.back()->samples.empty()) {
      return static_cast<double>(m_chunks.back()->samples.back().value);
    }
    return static_cast<double>(m_lastSample.value);
  } else {
    return qvNaN;
  }
}

// Growing adds at the back and shrinking drops from the front, so the newest data survives. With 5
// chunks, resize(2) removes the three oldest and resize(7) appends two; resize(0) leaves no chunk.
template <class T> void qvData<T>::resize(size_t count) {
  if (m_chunks.size() < count) {
    appendChunks(m_chunks, count - m_chunks.size());
  }
  while (m_chunks.size() > count) {
    m_chunks.pop_front();
  }
}

// Here count is the number of chunks to add, not the final total as in resize().
template <class T> void qvData<T>::grow(size_t count) { appendChunks(m_chunks, count); }

// Only demodulator samples are trimmed; for other types the timestamp stays as passed and the
// result is true.
template <class T> bool qvData<T>::alignStart(tickType& timestamp) {
  if constexpr (std::is_same<T, qvDemodSample>::value) {
    return trimStartTo(timestamp);
  } else {
    return true;
  }
}

// The equisampled append tests this switch after it has stored the event, so the samples are
// already in the chunk when the exception leaves. With no chunks the call has no effect, and
// chunks appended later start with the switch off.
template <class T> void qvData<T>::setThrowOnLoss(bool enable) {
  for (auto& chunk : m_chunks) {
    chunk->throw_on_loss = enable;
  }
}

template <class T> void qvData<T>::setLossDetection(bool enable) {
  for (auto& chunk : m_chunks) {
    chunk->detect_loss = enable;
  }
}

// Hole filling turns on the spacing checks by itself, even with detect_loss off. Fillers are added
// only once loss is marked, the spacing is known and the rate has not changed.
template <class T> void qvData<T>::setFillHoles(bool enable) {
  for (auto& chunk : m_chunks) {
    chunk->fill_holes = enable;
  }
}

// The equisampled append treats 0 as a spacing not learned yet.
template <class T> uint64_t qvData<T>::lastChunkMinDelta() const { return lastDataChunk()->min_delta; }

template <class T> ChunkHeader::Ptr_t qvData<T>::chunkHeader(size_t index) const {
  // The check has to precede std::next, since stepping beyond the end of a list is undefined.
  // Index 0 is the oldest chunk, and reaching an index takes that many steps.
  if (index >= m_chunks.size()) {
    QV_THROW(QVAPIException("Chunk index " + std::to_string(index) + " is out of range for " +
                            std::to_string(m_chunks.size()) + " chunks."));
  }
  return (*std::next(m_chunks.begin(), static_cast<std::ptrdiff_t>(index)))->header;
}

template <class T> ChunkHeader::Ptr_t qvData<T>::lastChunkHeader() const { return lastDataChunk()->header; }

template <class T> void qvData<T>::setLastChunkHeader(const ChunkHeader::Ptr_t& header) {
  const auto& chunk = lastDataChunk();
  // Other members, such as addAnnotation() and removeChunk(), dereference the header without a
  // test, so a null one must not get in.
  if (!header) {
    QV_THROW(QVAPIException("A chunk cannot be given an empty header."));
  }
  chunk->header = header;
}

// Searches from the oldest chunk on and returns the first match. Ids are not checked for
// uniqueness when added, so a later chunk may hold another annotation with the same id.
template <class T> Annotation::Ptr_t qvData<T>::getAnnotation(const std::string& id) const {
  for (const auto& chunk : m_chunks) {
    if (auto annotation = chunk->findAnnotation(id)) {
      return annotation;
    }
  }
  throwNoAnnotation(id);
}

template <class T> Annotation::ConstPtr_t qvData<T>::getConstAnnotation(const std::string& id) const {
  return getAnnotation(id);
}

template <class T>
void qvData<T>::addAnnotation(tickType createdTimestamp, std::string id, tickType tick, double d1, double d2,
                              double d3, std::string text1, std::string text2, std::string text3, int64_t value1,
                              int64_t value2, std::string label) {
  for (auto& chunk : m_chunks) {
    if (chunk->header->createdtimestamp == createdTimestamp) {
      // The strings are moved only in this branch, which returns at once, so id is still intact
      // for the log message after the loop.
      chunk->annotations.push_back(boost::make_shared<Annotation>(std::move(id), tick, d1, d2, d3,
                                                                  std::move(text1), std::move(text2),
                                                                  std::move(text3), value1, value2, std::move(label)));
      return;
    }
  }
  // An unknown chunk is only logged, whereas looking up or removing an unknown annotation throws.
  QV_LOG(error) << "Unable to create annotation '" << id << "'. Cannot find Chunk with created TS "
                << createdTimestamp << ".";
}

template <class T> void qvData<T>::removeAnnotation(const std::string& id) {
  for (auto& chunk : m_chunks) {
    auto& annotations = chunk->annotations;
    for (auto it = annotations.begin(); it != annotations.end(); ++it) {
      if ((*it)->id == id) {
        // Erasing invalidates the iterator, so the method must return right away. It removes one
        // annotation per call, even if the id occurs again.
        annotations.erase(it);
        return;
      }
    }
  }
  throwNoAnnotation(id);
}

// The newest chunk goes too if it has no samples. When none is left, the loss switches are gone
// with them and lastDataChunk() reports an error.
template <class T> void qvData<T>::removeEmptyChunks() {
  m_chunks.remove_if([](const ChunkPtr_t& chunk) { return chunk->samples.empty(); });
}

template <class T> void qvData<T>::removeUnfinishedChunks() {
  // Only the newest chunk is examined; an older one without the finished flag stays. The emptiness
  // test must come first because back() needs an element.
  if (!m_chunks.empty() && (m_chunks.back()->header->flags & ChunkHeader::flagFinished) == 0) {
    m_chunks.pop_back();
  }
}

// Returns true only if the removed chunk was the newest. False means either that an older chunk
// was removed or that no created timestamp matched.
template <class T> bool qvData<T>::removeChunk(tickType createdTimestamp) {
  for (auto it = m_chunks.begin(); it != m_chunks.end(); ++it) {
    if ((*it)->header->createdtimestamp == createdTimestamp) {
      // Holding a reference keeps the chunk alive while every entry of it goes.
      const ChunkPtr_t chunk = *it;
      // This has to be read before the removal, which changes what back() refers to. The removal
      // also invalidates the iterator, so the loop cannot go on.
      const bool wasNewest = m_chunks.back() == chunk;
      m_chunks.remove(chunk);
      return wasNewest;
    }
  }
  return false;
}

template <class T> void qvData<T>::setLastSampleTimestamp(tickType timestamp) {
  const auto& chunk = lastDataChunk();
  if constexpr (std::is_same<T, qvScopeWave>::value) {
    // A scope record keeps its header untouched but all three of its times.
    if (!chunk->samples.empty()) {
      auto& wave = chunk->samples.back();
      wave.timestamp = timestamp;
      wave.firstsampletimestamp = timestamp;
      wave.triggertimestamp = timestamp;
    }
  } else if constexpr (hasSampleTimestamp<T>) {
    if (!chunk->samples.empty()) {
      chunk->samples.back().timestamp = timestamp;
    }
    // The header's changed time is set even when the chunk has no samples to adjust.
    chunk->header->changedtimestamp = timestamp;
  }
  // Element types without a timestamp get only this update. The equisampled checks measure the
  // next event from here: after setting 1000, a first sample at 1100 gives a spacing of 100.
  chunk->last_timestamp = timestamp;
}

// Samples and header keep their times, unlike in setLastSampleTimestamp().
template <class T> void qvData<T>::setLastTimestamp(tickType timestamp) {
  lastDataChunk()->last_timestamp = timestamp;
}

// This is the chunk's own record, not read from a sample, so a freshly appended chunk already
// reports the time inherited from its predecessor.
template <class T> tickType qvData<T>::lastTimestamp() const { return lastDataChunk()->last_timestamp; }

template <class T> bool qvData<T>::isInvalidSample(const T& sample) const {
  if constexpr (std::is_same<T, qvDemodSample>::value) {
    // Both conditions are needed: a filler sample may hold NaN too, but carries the time of its
    // place in the gap.
    return std::isnan(sample.x) && sample.timestamp == 0;
  } else if constexpr (std::is_same<T, qvAuxInSample>::value) {
    return std::isnan(sample.ch0) && sample.timestamp == 0;
  } else {
    return false;
  }
}

// The reference points into the list and is valid only until that entry is removed; appending
// further chunks does not disturb it.
template <class T> const typename qvData<T>::ChunkPtr_t& qvData<T>::lastDataChunk() const {
  if (m_chunks.empty()) {
    throwLastDataChunkNotFound();
  }
  return m_chunks.back();
}

// A member defined here and used from another source file needs its line in this macro, or linking
// fails. appendDataEquisampled() is instantiated separately, for the fixed-rate types only.
#define QV_INSTANTIATE_BASICS(T)                                                                             \
  template void qvData<T>::accept(CoreNodeVisitor&);                                                         \
  template qvNode::Ptr_t qvData<T>::createEmpty() const;                                                     \
  template bool qvData<T>::allChunksEmpty() const;                                                           \
  template double qvData<T>::lastValue() const;                                                              \
  template void qvData<T>::resize(size_t);                                                                   \
  template void qvData<T>::grow(size_t);                                                                     \
  template bool qvData<T>::alignStart(tickType&);                                                            \
  template void qvData<T>::setThrowOnLoss(bool);                                                             \
  template void qvData<T>::setLossDetection(bool);                                                           \
  template void qvData<T>::setFillHoles(bool);                                                               \
  template uint64_t qvData<T>::lastChunkMinDelta() const;                                                    \
  template ChunkHeader::Ptr_t qvData<T>::chunkHeader(size_t) const;                                          \
  template ChunkHeader::Ptr_t qvData<T>::lastChunkHeader() const;                                            \
  template void qvData<T>::setLastChunkHeader(const ChunkHeader::Ptr_t&);                                    \
  template Annotation::Ptr_t qvData<T>::getAnnotation(const std::string&) const;                             \
  template Annotation::ConstPtr_t qvData<T>::getConstAnnotation(const std::string&) const;                   \
  template void qvData<T>::addAnnotation(tickType, std::string, tickType, double, double, double, std::string,  \
                                         std::string, std::string, int64_t, int64_t, std::string);           \
  template void qvData<T>::removeAnnotation(const std::string&);                                             \
  template void qvData<T>::removeEmptyChunks();                                                              \
  template void qvData<T>::removeUnfinishedChunks();                                                         \
  template bool qvData<T>::removeChunk(tickType);                                                            \
  template void qvData<T>::setLastSampleTimestamp(tickType);                                                 \
  template void qvData<T>::setLastTimestamp(tickType);                                                       \
  template tickType qvData<T>::lastTimestamp() const;                                                        \
  template bool qvData<T>::isInvalidSample(const T&) const;                                                  \
  template const qvData<T>::ChunkPtr_t& qvData<T>::lastDataChunk() const;

QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_BASICS)

} // namespace vextro
