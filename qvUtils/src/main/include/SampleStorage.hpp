#pragma once
// Room for appended samples. Growth is geometric, so a run of appends
// copies each sample a bounded number of times; large buffers ask for huge
// pages, because faulting in fresh memory 4 KiB at a time costs more than
// the copy that fills it.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace vextro {

/// Buffers of at least this many bytes ask for huge pages.
constexpr size_t hugePageAdviceBytes = size_t{4} << 20;

/// Asks the system to back [data, data + bytes) with huge pages; a hint
/// that changes no content and may be ignored.
void adviseHugePages(const void* data, size_t bytes);

/// An empty vector with room for `capacity` samples; large room asks for
/// huge pages before anything touches it.
template <class T> std::vector<T> reservedSamples(size_t capacity) {
  std::vector<T> samples;
  samples.reserve(capacity);
  if (capacity * sizeof(T) >= hugePageAdviceBytes) {
    adviseHugePages(samples.data(), capacity * sizeof(T));
  }
  return samples;
}

/// Makes room for `extra` more samples without touching the new storage
/// before the advice.
template <class T> void reserveForAppend(std::vector<T>& samples, size_t extra) {
  const size_t needed = samples.size() + extra;
  if (needed <= samples.capacity()) {
    return;
  }
  std::vector<T> grown = reservedSamples<T>(std::max(needed, 2 * samples.capacity()));
  grown.insert(grown.end(), std::make_move_iterator(samples.begin()), std::make_move_iterator(samples.end()));
  samples.swap(grown);
}

} // namespace vextro
