#pragma once
// Sample fields into numpy arrays: one array per field ("column"), all of
// one shape, filled in one pass over the samples. Element i of every array
// takes sample i in C order; a shape that holds more elements than there
// are samples is filled up with zeros, and samples beyond the shape are left
// out, so nothing is read or written outside the data.

#include <boost/python/dict.hpp>

#include "NumpyArray.hpp"

#include "Logger.hpp"

#include <algorithm>
#include <array>
#include <complex>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

namespace vextro {
namespace python {

/// A field of record type T, copied as it is.
template <class T, class V> struct Column {
  using Out = V;
  static constexpr int type = NumpyType<V>::value;
  const char* key;
  V T::*member;
  Out get(const T& sample) const { return sample.*member; }
};

/// Two double fields of T as one complex value.
template <class T> struct ComplexColumn {
  using Out = std::complex<double>;
  static constexpr int type = NPY_CDOUBLE;
  const char* key;
  double T::*real;
  double T::*imag;
  Out get(const T& sample) const { return {sample.*real, sample.*imag}; }
};

/// The element itself, for containers of plain numbers.
template <class V> struct ElementColumn {
  using Out = V;
  static constexpr int type = NumpyType<V>::value;
  const char* key;
  Out get(const V& sample) const { return sample; }
};

template <class T, class V> Column<T, V> column(const char* key, V T::*member) {
  return {key, member};
}
template <class T> ComplexColumn<T> complexColumn(const char* key, double T::*real, double T::*imag) {
  return {key, real, imag};
}

namespace detail {

template <class T, class... C, size_t... I>
void fillColumns(const std::vector<T>& samples, const std::array<NumpyArray, sizeof...(C)>& arrays,
                 std::index_sequence<I...>, const C&... columns) {
  const size_t size = arrays[0].size();
  const size_t n = std::min(samples.size(), size);
  const std::tuple<typename C::Out*...> out{arrays[I].template data<typename C::Out>()...};
  for (size_t i = 0; i < n; ++i) {
    const T& sample = samples[i];
    ((std::get<I>(out)[i] = columns.get(sample)), ...);
  }
  (std::fill(std::get<I>(out) + n, std::get<I>(out) + size, typename C::Out{}), ...);
}

inline void warnGridMismatch(const ArrayShape& shape, size_t samples) {
  QV_LOG(warning) << "Grid of " << shape.extents[0] << " rows and " << shape.extents[1]
                  << " columns does not match the " << samples
                  << " samples of the chunk; missing cells are 0, extra samples are left out.";
}

} // namespace detail

/// One new array per column, of `shape`, filled from `samples`.
template <class T, class... C>
std::array<NumpyArray, sizeof...(C)> columnArrays(const std::vector<T>& samples, const ArrayShape& shape,
                                                  const C&... columns) {
  std::array<NumpyArray, sizeof...(C)> arrays{NumpyArray(C::type, shape)...};
  if (arrays[0].size() != samples.size()) {
    detail::warnGridMismatch(shape, samples.size());
  }
  detail::fillColumns(samples, arrays, std::index_sequence_for<C...>{}, columns...);
  return arrays;
}

/// columnArrays, each array set into `dict` under its column's key, in order.
template <class T, class... C>
void addColumns(boost::python::dict& dict, const std::vector<T>& samples, const ArrayShape& shape,
                const C&... columns) {
  const auto arrays = columnArrays(samples, shape, columns...);
  size_t k = 0;
  ((dict[columns.key] = arrays[k++].object()), ...);
}

} // namespace python
} // namespace vextro
