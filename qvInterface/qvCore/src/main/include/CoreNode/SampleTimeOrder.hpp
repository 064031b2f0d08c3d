#pragma once
// Time order of samples within a chunk. Timestamps are compared by their
// signed 64-bit difference, so the order survives a wrap of the device
// counter. The searches rely on a chunk's samples being in time order.

#include "CoreNode/CoreNodeTypes.hpp"
#include "CoreNode/SampleTraits.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vextro {

/// True when `timestamp` lies before `time`.
inline bool tickBefore(tickType timestamp, tickType time) { return static_cast<int64_t>(time - timestamp) > 0; }

/// True when `timestamp` lies after `time`.
inline bool tickAfter(tickType timestamp, tickType time) { return static_cast<int64_t>(timestamp - time) > 0; }

/// Index of the first sample at or after `from` that does not lie before `time`.
template <class T> size_t firstNotBefore(const std::vector<T>& samples, size_t from, tickType time) {
  auto it = std::partition_point(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(),
                                 [time](const T& sample) { return tickBefore(sampleTimestamp(sample), time); });
  return static_cast<size_t>(it - samples.begin());
}

/// Index of the first sample that lies after `time`.
template <class T> size_t firstAfter(const std::vector<T>& samples, tickType time) {
  auto it = std::partition_point(samples.begin(), samples.end(),
                                 [time](const T& sample) { return !tickAfter(sampleTimestamp(sample), time); });
  return static_cast<size_t>(it - samples.begin());
}

} // namespace vextro
