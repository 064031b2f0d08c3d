#pragma once
// New numpy arrays made through the C array interface: C order, owning
// their memory, never sharing it with the node containers.

#include <boost/python/object.hpp>

#include "NumpyApi.hpp"

#include <complex>
#include <cstddef>
#include <cstdint>

namespace vextro {
namespace python {

/// The numpy type of the arrays of sample fields of a C++ type.
template <class V> struct NumpyType;
template <> struct NumpyType<uint64_t> { static constexpr int value = NPY_ULONGLONG; };
template <> struct NumpyType<int64_t> { static constexpr int value = NPY_LONGLONG; };
template <> struct NumpyType<uint32_t> { static constexpr int value = NPY_UINT; };
template <> struct NumpyType<int32_t> { static constexpr int value = NPY_INT; };
template <> struct NumpyType<uint16_t> { static constexpr int value = NPY_USHORT; };
template <> struct NumpyType<int16_t> { static constexpr int value = NPY_SHORT; };
template <> struct NumpyType<uint8_t> { static constexpr int value = NPY_UBYTE; };
template <> struct NumpyType<int8_t> { static constexpr int value = NPY_BYTE; };
template <> struct NumpyType<float> { static constexpr int value = NPY_FLOAT; };
template <> struct NumpyType<double> { static constexpr int value = NPY_DOUBLE; };
template <> struct NumpyType<std::complex<double>> { static constexpr int value = NPY_CDOUBLE; };

/// The extents of an array: one or two.
struct ArrayShape {
  uint64_t extents[2] = {0, 0};
  int ndim = 1;

  static ArrayShape vector(uint64_t length) { return ArrayShape{{length, 0}, 1}; }
  static ArrayShape matrix(uint64_t rows, uint64_t cols) { return ArrayShape{{rows, cols}, 2}; }
};

/// A new array of numpy type `type`, its elements not yet set (or zero,
/// from numpy's zeroed allocation, with `zeroed`). Extents that numpy
/// cannot index raise MemoryError, a failing allocation numpy's own error
/// (both as boost::python::error_already_set).
class NumpyArray {
public:
  NumpyArray(int type, const ArrayShape& shape, bool zeroed = false);

  const boost::python::object& object() const { return m_object; }
  /// Number of elements.
  size_t size() const { return m_size; }
  template <class V> V* data() const { return static_cast<V*>(m_data); }

private:
  boost::python::object m_object;
  void* m_data = nullptr;
  size_t m_size = 0;
};

/// A 1-D array of `type` holding a copy of the `count` elements at `values`.
boost::python::object copyToNumpyArray(int type, const void* values, size_t count);

} // namespace python
} // namespace vextro
