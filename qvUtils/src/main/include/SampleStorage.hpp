#pragma once
// Room for appended samples. Growth is geometric, so a run of appends
// copies each sample a bounded number of times. Plain vectors come from the
// heap and get no huge-page advice: it would stay on heap pages after the
// buffer is freed (a HugePageVector of HugePageAllocator.hpp maps long
// buffers of its own, with the advice).

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vextro {

/// An empty vector of type `Vector` with room for `capacity` samples.
template <class Vector> Vector reservedSamples(size_t capacity) {
  Vector samples;
  samples.reserve(capacity);
  return samples;
}

/// Makes room for `extra` more samples, at least doubling the room.
template <class T> void reserveForAppend(std::vector<T>& samples, size_t extra) {
  const size_t needed = samples.size() + extra;
  if (needed > samples.capacity()) {
    samples.reserve(std::max(needed, 2 * samples.capacity()));
  }
}

} // namespace vextro
