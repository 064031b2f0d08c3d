// Trimming the newest chunk of a demodulator node to a common start
// timestamp. Callers run it twice over a tree: first to raise the timestamp
// to the latest first sample of all nodes, then to trim every node to it.

#include "CoreNode/qvData.hpp"

#include <algorithm>

namespace vextro {

template <class T> bool qvData<T>::trimStartTo(tickType& timestamp) {
  auto& chunk = *lastDataChunk();
  auto& samples = chunk.samples;
  if (samples.empty()) {
    return false;
  }
  const tickType first = samples.front().timestamp;
  if (timestamp < first) {
    timestamp = first;
    return false;
  }
  if (timestamp == first) {
    return true;
  }
  size_t index = 0;
  if (chunk.fill_holes && chunk.min_delta != 0 && !chunk.invalid_delta) {
    // Hole filling keeps the spacing fixed, so the index follows directly.
    index = static_cast<size_t>((timestamp - first) / chunk.min_delta);
    if (index >= samples.size()) {
      return false;
    }
  } else {
    auto it = std::find_if(samples.begin(), samples.end(),
                           [timestamp](const T& sample) { return sample.timestamp >= timestamp; });
    if (it == samples.end()) {
      return false;
    }
    index = static_cast<size_t>(it - samples.begin());
  }
  timestamp = samples[index].timestamp;
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Only demodulator nodes are trimmed.
template bool qvData<qvDemodSample>::trimStartTo(tickType&);

} // namespace vextro
