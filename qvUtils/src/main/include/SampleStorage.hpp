#pragma once
// Room for appended samples. Growth is geometric, so a run of appends
// copies each sample a bounded number of times. New sample buffers are
// HugePageVectors: long room is a mapping of its own with huge-page advice,
// short room comes from the heap without it. A plain vector grows on the
// heap and is never advised.

#include "HugePageAllocator.hpp"

#include <algorithm>
#include <cstddef>

namespace vextro {

/// An empty vector with room for `capacity` samples.
template <class T> HugePageVector<T> reservedSamples(size_t capacity) {
  HugePageVector<T> samples;
  samples.reserve(capacity);
  return samples;
}

/// Makes room for `extra` more samples, at least doubling the room.
template <class Samples> void reserveForAppend(Samples& samples, size_t extra) {
  const size_t needed = samples.size() + extra;
  if (needed > samples.capacity()) {
    samples.reserve(std::max(needed, 2 * samples.capacity()));
  }
}

} // namespace vextro
