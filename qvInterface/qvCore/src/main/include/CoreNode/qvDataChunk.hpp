#pragma once
// One chunk of a qvData<T>: a run of samples in arrival order with its
// loss-handling switches, spacing and loss marks, trigger, last timestamp,
// header and annotations. Held by boost::shared_ptr; the header is never
// null.

#include "CoreNode/Annotation.hpp"
#include "CoreNode/ChunkHeader.hpp"
#include "CoreNode/CoreNodeTypes.hpp"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace vextro {

template <class T> struct qvDataChunk {
  using Ptr_t = boost::shared_ptr<qvDataChunk<T>>;

  bool detect_loss = false;
  bool fill_holes = false;
  bool throw_on_loss = false;
  /// Expected spacing of timestamps in ticks; 0 until known.
  uint64_t min_delta = 0;
  bool pending_delta_change = false;
  bool data_loss = false;
  bool block_loss = false;
  bool rate_change = false;
  bool invalid_delta = false;
  uint64_t trigger = 0;
  tickType last_timestamp = 0;
  std::vector<T> samples;
  ChunkHeader::Ptr_t header = ChunkHeader::create();
  std::list<Annotation::Ptr_t> annotations;

  qvDataChunk() = default;
  /// The chunk copy: samples, switches, marks, trigger and last timestamp;
  /// a clone of the header (a default one for a chunk without header); no
  /// annotations.
  qvDataChunk(const qvDataChunk& other);
  qvDataChunk& operator=(const qvDataChunk&) = delete;

  static Ptr_t create() { return boost::make_shared<qvDataChunk<T>>(); }

  bool empty() const { return samples.empty(); }

  /// Empties the chunk for reuse: samples destroyed with their storage
  /// kept, switches, marks and numbers reset, a new default header; the
  /// annotations stay.
  void clear();

  /// Gives storage back when the capacity is far above `expected` samples.
  void shrinkBuffer(uint64_t expected);

  /// The first annotation with this id, or null.
  Annotation::Ptr_t findAnnotation(const std::string& id) const;
};

template <class T>
qvDataChunk<T>::qvDataChunk(const qvDataChunk& other)
    : detect_loss(other.detect_loss), fill_holes(other.fill_holes), throw_on_loss(other.throw_on_loss),
      min_delta(other.min_delta), pending_delta_change(other.pending_delta_change), data_loss(other.data_loss),
      block_loss(other.block_loss), rate_change(other.rate_change), invalid_delta(other.invalid_delta),
      trigger(other.trigger), last_timestamp(other.last_timestamp), samples(other.samples),
      header(other.header ? other.header->clone() : ChunkHeader::create()) {}

template <class T> void qvDataChunk<T>::clear() {
  samples.clear();
  detect_loss = false;
  fill_holes = false;
  throw_on_loss = false;
  min_delta = 0;
  pending_delta_change = false;
  data_loss = false;
  block_loss = false;
  rate_change = false;
  invalid_delta = false;
  trigger = 0;
  last_timestamp = 0;
  header = ChunkHeader::create();
}

template <class T> Annotation::Ptr_t qvDataChunk<T>::findAnnotation(const std::string& id) const {
  for (const auto& annotation : annotations) {
    if (annotation->id == id) {
      return annotation;
    }
  }
  return Annotation::Ptr_t();
}

} // namespace vextro
