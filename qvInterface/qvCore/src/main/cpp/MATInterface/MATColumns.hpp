#pragma once
// Building blocks of the chunk converters: a field of every sample as one
// column in the order a MAT array stores it, and the small value kinds.

#include "MATInterface/MATArray.hpp"
#include "MATInterface/MATElementFactory.hpp"
#include "MATInterface/MATStruct.hpp"
#include "MATStreamIO.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vextro {
namespace matconv {

using Shape = std::pair<uint64_t, uint64_t>;

/// The MAT class of an array of M.
template <class M> constexpr MATArrayType_enum classOf() {
  if constexpr (std::is_same<M, double>::value) {
    return mxDOUBLE_CLASS;
  } else if constexpr (std::is_same<M, float>::value) {
    return mxSINGLE_CLASS;
  } else if constexpr (std::is_same<M, uint64_t>::value) {
    return mxUINT64_CLASS;
  } else if constexpr (std::is_same<M, int64_t>::value) {
    return mxINT64_CLASS;
  } else if constexpr (std::is_same<M, uint32_t>::value) {
    return mxUINT32_CLASS;
  } else if constexpr (std::is_same<M, int32_t>::value) {
    return mxINT32_CLASS;
  } else {
    static_assert(std::is_same<M, uint8_t>::value, "a field type without a MAT class");
    return mxUINT8_CLASS;
  }
}

inline Shape rowShape(uint64_t n) {
  return {1, n};
}

/// A column of `n` zero values, on huge pages when large.
template <class V> HugePageVector<V> zeros(size_t n) {
  HugePageVector<V> values;
  matio::resizeLarge(values, n);
  return values;
}

/// Calls `store(k, sample)` for every sample, k its position in a MAT
/// column of `shape`: the samples lie row by row in the grid, a MAT array
/// holds it column by column.
template <class Samples, class F> void inFileOrder(const Samples& samples, Shape shape, F store) {
  const uint64_t rows = shape.first;
  const uint64_t columns = shape.second;
  if (rows <= 1 || columns <= 1) {
    for (size_t k = 0; k < samples.size(); ++k) {
      store(k, samples[k]);
    }
    return;
  }
  size_t k = 0;
  for (uint64_t c = 0; c < columns; ++c) {
    for (uint64_t r = 0; r < rows; ++r) {
      store(k++, samples[r * columns + c]);
    }
  }
}

template <class V> MATBase::Ptr_t array(Shape shape, MATArrayType_enum arrayClass, HugePageVector<V> values) {
  return std::make_shared<MATArray<V>>("", shape.first, shape.second, arrayClass, std::move(values));
}

/// A complex array; without values a plain empty double array.
inline MATBase::Ptr_t complexArray(Shape shape, HugePageVector<double> real, HugePageVector<double> imag) {
  return std::make_shared<MATArray<double>>("", shape.first, shape.second, mxDOUBLE_CLASS, std::move(real),
                                            std::move(imag));
}

/// A 1 x n array of a vector's values.
template <class V> MATBase::Ptr_t row(MATArrayType_enum arrayClass, HugePageVector<V> values) {
  const Shape shape = rowShape(values.size());
  return array(shape, arrayClass, std::move(values));
}

/// A 1 x n byte array of a string's bytes.
inline MATBase::Ptr_t byteRow(const std::string& text) {
  return row(mxUINT8_CLASS, HugePageVector<uint8_t>(text.begin(), text.end()));
}

/// A 1 x `columns` struct array of the fields in `fields`.
template <size_t N>
std::shared_ptr<MATStruct> structArray(const char* name, uint64_t columns, const char* const (&fields)[N]) {
  return std::make_shared<MATStruct>(name, 1, columns, N, fields);
}
template <size_t N>
std::shared_ptr<MATStruct> structArray(const char* name, uint64_t columns, const std::array<const char*, N>& fields) {
  return std::make_shared<MATStruct>(name, 1, columns, N, fields.data());
}

/// A scalar field as a 1 x 1 array, a four-channel field as a 1 x 4 row, a
/// text as a string element.
inline MATBase::Ptr_t fieldValue(uint8_t value) {
  return createUInt8Scalar(value);
}
inline MATBase::Ptr_t fieldValue(uint32_t value) {
  return createUInt32Scalar(value);
}
inline MATBase::Ptr_t fieldValue(uint64_t value) {
  return createUInt64Scalar(value);
}
inline MATBase::Ptr_t fieldValue(double value) {
  return createDoubleScalar(value);
}
inline MATBase::Ptr_t fieldValue(const std::string& value) {
  return createStringElement(value);
}
template <class V, size_t N> MATBase::Ptr_t fieldValue(const V (&values)[N]) {
  return row(classOf<V>(), HugePageVector<V>(values, values + N));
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
