#pragma once
// Building blocks of the chunk converters: a field of every sample as one
// column in the order a MAT array stores it, and the small value kinds.

#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATElementFactory.hpp"
#include "MATInterface/MATStruct.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vextro {
namespace matconv {

using Shape = std::pair<uint64_t, uint64_t>;

inline Shape rowShape(uint64_t n) {
  return {1, n};
}

/// Field `field` of every sample; samples lie row by row in a grid of
/// `shape`, the column is filled column by column.
template <class V, class T, class F>
std::vector<V> gather(const std::vector<T>& samples, Shape shape, F field) {
  std::vector<V> values;
  values.reserve(samples.size());
  const uint64_t rows = shape.first;
  const uint64_t columns = shape.second;
  if (rows <= 1 || columns <= 1) {
    for (const T& sample : samples) {
      values.push_back(static_cast<V>(field(sample)));
    }
    return values;
  }
  for (uint64_t c = 0; c < columns; ++c) {
    for (uint64_t r = 0; r < rows; ++r) {
      values.push_back(static_cast<V>(field(samples[r * columns + c])));
    }
  }
  return values;
}

template <class V> MATBase::Ptr_t array(Shape shape, MATArrayType_enum arrayClass, std::vector<V> values) {
  return std::make_shared<MATArray<V>>("", shape.first, shape.second, arrayClass, std::move(values));
}

template <class T, class F> MATBase::Ptr_t doubleColumn(const std::vector<T>& samples, Shape shape, F field) {
  return array(shape, mxDOUBLE_CLASS, gather<double>(samples, shape, field));
}

template <class T, class F> MATBase::Ptr_t uint64Column(const std::vector<T>& samples, Shape shape, F field) {
  return array(shape, mxUINT64_CLASS, gather<uint64_t>(samples, shape, field));
}

template <class T, class F> MATBase::Ptr_t uint32Column(const std::vector<T>& samples, Shape shape, F field) {
  return array(shape, mxUINT32_CLASS, gather<uint32_t>(samples, shape, field));
}

/// A complex column; without samples a plain empty double array.
template <class T, class R, class I>
MATBase::Ptr_t complexColumn(const std::vector<T>& samples, Shape shape, R real, I imag) {
  return std::make_shared<MATArray<double>>("", shape.first, shape.second, mxDOUBLE_CLASS,
                                            gather<double>(samples, shape, real),
                                            gather<double>(samples, shape, imag));
}

/// A 1 x n array of a vector's values.
template <class V> MATBase::Ptr_t row(MATArrayType_enum arrayClass, std::vector<V> values) {
  const Shape shape = rowShape(values.size());
  return array(shape, arrayClass, std::move(values));
}

/// A 1 x n byte array of a string's bytes.
inline MATBase::Ptr_t byteRow(const std::string& text) {
  return row(mxUINT8_CLASS, std::vector<uint8_t>(text.begin(), text.end()));
}

/// A 1 x `columns` struct array of the fields in `fields`.
template <size_t N>
std::shared_ptr<MATStruct> structArray(const char* name, uint64_t columns, const char* const (&fields)[N]) {
  return std::make_shared<MATStruct>(name, 1, columns, N, fields);
}

/// Stores `values` as fields 0, 1, ... of struct element (0, column).
inline void fill(MATStruct& target, uint64_t column, std::initializer_list<MATBase::Ptr_t> values) {
  size_t field = 0;
  for (const auto& value : values) {
    target.set(0, column, field++, value);
  }
}

} // namespace matconv
} // namespace vextro
