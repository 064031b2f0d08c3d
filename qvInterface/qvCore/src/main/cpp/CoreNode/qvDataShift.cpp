// Rolling buffers of qvData<T>: the oldest chunk, emptied, becomes the
// newest, or the newest is emptied in place. Emptied chunks keep their
// storage unless it is far larger than what they are expected to take.

#include "CoreNode/qvData.hpp"

#include "CoreNode/NodeErrors.hpp"
#include "Logger.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vextro {

namespace {

template <class T> void takeSettings(qvDataChunk<T>& to, bool detectLoss, bool fillHoles, bool throwOnLoss,
                                     tickType lastTimestamp) {
  to.detect_loss = detectLoss;
  to.fill_holes = fillHoles;
  to.throw_on_loss = throwOnLoss;
  to.last_timestamp = lastTimestamp;
}

} // namespace

template <class T> void qvDataChunk<T>::shrinkBuffer(uint64_t expected) {
  const uint64_t capacity = samples.capacity();
  // Keep the storage unless it holds more than twice what is expected.
  if (expected <= 20 || expected >= capacity - capacity / 2) {
    return;
  }
  QV_LOG(debug) << "Buffer shrinking from " << capacity << " to " << expected;
  std::vector<T> fresh;
  fresh.reserve(std::max<uint64_t>(expected, samples.size()));
  fresh.insert(fresh.end(), std::make_move_iterator(samples.begin()), std::make_move_iterator(samples.end()));
  samples.swap(fresh);
}

template <class T> void qvData<T>::shiftBuffer() {
  // A ring needs two chunks; with fewer the oldest would be lost.
  if (m_chunks.size() < 2) {
    throwLastDataChunkNotFound();
  }
  auto oldest = std::move(m_chunks.front());
  m_chunks.pop_front();
  oldest->clear();
  const auto& newest = *m_chunks.back();
  oldest->shrinkBuffer(newest.samples.size());
  takeSettings(*oldest, newest.detect_loss, newest.fill_holes, newest.throw_on_loss, newest.last_timestamp);
  m_chunks.push_back(std::move(oldest));
}

template <class T> void qvData<T>::clearLastBuffer() {
  auto& chunk = *lastDataChunk();
  const bool detectLoss = chunk.detect_loss;
  const bool fillHoles = chunk.fill_holes;
  const bool throwOnLoss = chunk.throw_on_loss;
  const tickType lastTimestamp = chunk.last_timestamp;
  if (!chunk.samples.empty()) {
    m_lastSample = chunk.samples.back();
  }
  const uint64_t held = chunk.samples.size();
  chunk.clear();
  chunk.shrinkBuffer(2 * held);
  takeSettings(chunk, detectLoss, fillHoles, throwOnLoss, lastTimestamp);
}

#define QV_INSTANTIATE_SHIFT(T)                                                                              \
  template void qvDataChunk<T>::shrinkBuffer(uint64_t);                                                      \
  template void qvData<T>::shiftBuffer();                                                                    \
  template void qvData<T>::clearLastBuffer();

QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_SHIFT)

} // namespace vextro
