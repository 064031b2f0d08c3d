/*
 * Allocates one- or two-dimensional numpy arrays and exposes their memory to C++ code, which fills
 * them in place. The Python object owns the memory, so the data pointer is valid only while a
 * reference to that object is held.
 */
#include "NumpyArray.hpp"

#include <boost/python/errors.hpp>
#include <boost/python/handle.hpp>

#include <cstring>
#include <string>

namespace vextro {
namespace python {

NumpyArray::NumpyArray(int type, const ArrayShape& shape, bool zeroed) {
  npy_intp dims[2] = {0, 0};
  for (int k = 0; k < shape.ndim; ++k) {
    // Checked before the cast, which would otherwise turn a huge extent into a negative one.
    if (shape.extents[k] > static_cast<uint64_t>(NPY_MAX_INTP)) {
      PyErr_SetString(PyExc_MemoryError,
                      ("Array extent " + std::to_string(shape.extents[k]) + " is too large.").c_str());
      boost::python::throw_error_already_set();
    }
    dims[k] = static_cast<npy_intp>(shape.extents[k]);
  }
  PyObject* array = zeroed ? PyArray_ZEROS(shape.ndim, dims, type, 0) : PyArray_SimpleNew(shape.ndim, dims, type);
  if (array == nullptr) {
    boost::python::throw_error_already_set();
  }
  m_object = boost::python::object(boost::python::handle<>(array));
  m_data = PyArray_DATA(reinterpret_cast<PyArrayObject*>(array));
  // The product of the extents: a 2 by 3 matrix has size 6.
  m_size = static_cast<size_t>(PyArray_SIZE(reinterpret_cast<PyArrayObject*>(array)));
}

boost::python::object copyToNumpyArray(int type, const void* values, size_t count) {
  NumpyArray array(type, ArrayShape::vector(count));
  // An empty source may have a null pointer, which memcpy must not receive.
  if (count > 0) {
    const size_t itemSize =
        static_cast<size_t>(PyArray_ITEMSIZE(reinterpret_cast<PyArrayObject*>(array.object().ptr())));
    std::memcpy(array.data<void>(), values, count * itemSize);
  }
  return array.object();
}

} // namespace python
} // namespace vextro
