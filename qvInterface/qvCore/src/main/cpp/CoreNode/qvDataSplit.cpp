// Cutting a node at the transitions of a recording into one new node per
// output file. Every chunk is cut, so data recorded after the oldest chunk
// reach a file too; the source is not changed.

#include "CoreNode/qvData.hpp"

#include "CoreNode/SampleTimeOrder.hpp"
#include "QVException.hpp"

#include <memory>
#include <vector>

namespace vextro {

namespace {

// The samples [begin, end) of one source chunk that go into a piece.
template <class T> struct Slice {
  const qvDataChunk<T>* chunk;
  size_t begin;
  size_t end;
};

template <class T> void copyScalars(qvDataChunk<T>& to, const qvDataChunk<T>& from) {
  to.detect_loss = from.detect_loss;
  to.fill_holes = from.fill_holes;
  to.throw_on_loss = from.throw_on_loss;
  to.min_delta = from.min_delta;
  to.pending_delta_change = from.pending_delta_change;
  to.data_loss = from.data_loss;
  to.block_loss = from.block_loss;
  to.rate_change = from.rate_change;
  to.invalid_delta = from.invalid_delta;
  to.trigger = from.trigger;
  to.last_timestamp = from.last_timestamp;
}

template <class T> void appendSlice(std::vector<T>& to, const Slice<T>& slice) {
  const auto& from = slice.chunk->samples;
  to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(slice.begin),
            from.begin() + static_cast<std::ptrdiff_t>(slice.end));
}

// Builds one piece from one slice per source chunk (oldest first). The piece
// keeps the source's time base and flags, so its timestamps keep their
// meaning in the file. A multi-chunk node keeps one chunk per slice that
// holds samples, each a result of its own with a copy of its header; any
// other node delivers only its newest chunk, so its slices are joined into
// one chunk that carries the loss marks of all of them. A piece always
// holds at least one chunk.
template <class T>
qvNode::Ptr_t makePiece(const qvData<T>& source, const std::vector<Slice<T>>& slices, bool cloneHeader) {
  auto piece = std::static_pointer_cast<qvData<T>>(source.createEmpty());
  piece->lastSample() = source.lastSample();

  std::vector<Slice<T>> used;
  for (const auto& slice : slices) {
    if (slice.end > slice.begin) {
      used.push_back(slice);
    }
  }
  if (used.empty()) {
    used.push_back(slices.front());
  }

  if (source.multiChunk()) {
    for (const auto& slice : used) {
      auto chunk = qvDataChunk<T>::create();
      copyScalars(*chunk, *slice.chunk);
      if (slice.chunk->header) {
        chunk->header = slice.chunk->header->clone();
      }
      chunk->samples.reserve(slice.end - slice.begin);
      appendSlice(chunk->samples, slice);
      piece->chunks().push_back(std::move(chunk));
    }
    return piece;
  }

  auto chunk = qvDataChunk<T>::create();
  const auto& first = *used.front().chunk;
  copyScalars(*chunk, first);
  if (cloneHeader && first.header) {
    chunk->header = first.header->clone();
  }
  size_t total = 0;
  for (const auto& slice : used) {
    total += slice.end - slice.begin;
    const auto& from = *slice.chunk;
    chunk->pending_delta_change = chunk->pending_delta_change || from.pending_delta_change;
    chunk->data_loss = chunk->data_loss || from.data_loss;
    chunk->block_loss = chunk->block_loss || from.block_loss;
    chunk->rate_change = chunk->rate_change || from.rate_change;
    chunk->invalid_delta = chunk->invalid_delta || from.invalid_delta;
  }
  chunk->last_timestamp = used.back().chunk->last_timestamp;
  chunk->samples.reserve(total);
  for (const auto& slice : used) {
    appendSlice(chunk->samples, slice);
  }
  piece->chunks().push_back(std::move(chunk));
  return piece;
}

template <class T> std::vector<Slice<T>> wholeChunks(const qvData<T>& source) {
  std::vector<Slice<T>> slices;
  for (const auto& chunk : source.chunks()) {
    slices.push_back({chunk.get(), 0, chunk->samples.size()});
  }
  return slices;
}

[[noreturn]] void throwNoChunk() { QV_THROW(QVAPIException("No chunk available to split.")); }

} // namespace

template <class T>
void qvData<T>::split(std::vector<qvNode::Ptr_t>& pieces, const StreamingTransitions_t& transitions,
                      const std::string& device) const {
  if constexpr (!hasSampleTimestamp<T>) {
    // Without a time axis nothing can be cut: every piece holds all data.
    const size_t count = (transitions.size() + 1) / 2;
    if (count > 0 && empty()) {
      throwNoChunk();
    }
    const auto slices = wholeChunks(*this);
    for (size_t i = 0; i < count; ++i) {
      pieces.push_back(makePiece(*this, slices, true));
    }
  } else {
    if (empty() || transitions.empty()) {
      throwNoChunk();
    }
    if (!timestamped()) {
      if (!transitions.back().continuesRecording) {
        pieces.push_back(makePiece(*this, wholeChunks(*this), false));
      }
      return;
    }
    // Per chunk: where the open span starts and how far the cuts have come.
    // Positions only move forward, each by one binary search.
    std::vector<Slice<T>> span = wholeChunks(*this);
    std::vector<size_t> position(span.size(), 0);
    for (auto& slice : span) {
      slice.end = slice.begin;
    }
    for (const auto& transition : transitions) {
      const tickType tick = transition.getTransitionTick(device);
      for (size_t i = 0; i < span.size(); ++i) {
        position[i] = firstNotBefore(span[i].chunk->samples, position[i], tick);
        span[i].end = position[i];
      }
      if (!transition.startsRecording) {
        pieces.push_back(makePiece(*this, span, false));
      }
      // An opening starts the span; a closing one ends the piece, and the
      // next piece starts after it, so no sample lands in two pieces.
      for (size_t i = 0; i < span.size(); ++i) {
        span[i].begin = position[i];
      }
    }
    if (transitions.back().startsRecording) {
      for (auto& slice : span) {
        slice.end = slice.chunk->samples.size();
      }
      pieces.push_back(makePiece(*this, span, false));
    }
  }
}

#define QV_INSTANTIATE_SPLIT(T)                                                                              \
  template void qvData<T>::split(std::vector<qvNode::Ptr_t>&, const StreamingTransitions_t&,                 \
                                 const std::string&) const;

QV_NODE_ELEMENT_TYPES(QV_INSTANTIATE_SPLIT)

} // namespace vextro
