/*
 * Lets Boost.Python pass numpy scalars and zero-dimensional arrays to C++ functions that take
 * plain numbers. Each converter works in two stages: convertible matches the numpy type number,
 * then construct has numpy cast the value to a C type and range-checks it into the target. The
 * numpy C API must be loaded before the first conversion runs.
 */
#include "Module/NumpyScalarConverters.hpp"

#include <boost/numeric/conversion/cast.hpp>
#include <boost/python/converter/registry.hpp>
#include <boost/python/converter/rvalue_from_python_data.hpp>
#include <boost/python/errors.hpp>
#include <boost/python/handle.hpp>
#include <boost/python/type_id.hpp>

#include "NumpyApi.hpp"

#include <new>

namespace vextro {

namespace {

namespace bp = boost::python;

/// The numpy type number of a numpy scalar or zero-dimensional array; -1
/// for any other object.
int numpyTypeNumber(PyObject* object) {
  if (object == nullptr) {
    return -1;
  }
  if (PyArray_IsScalar(object, Generic)) {
    PyArray_Descr* descr = PyArray_DescrFromScalar(object);
    if (descr == nullptr) {
      // The answer here is just "no match", so no Python error may stay pending while Boost.Python
      // tries other converters.
      PyErr_Clear();
      return -1;
    }
    const int typeNumber = descr->type_num;
    // PyArray_DescrFromScalar returned a new reference, unlike PyArray_DESCR below, which lends
    // the array's own.
    Py_DECREF(descr);
    return typeNumber;
  }
  if (PyArray_Check(object) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(object)) == 0) {
    return PyArray_DESCR(reinterpret_cast<PyArrayObject*>(object))->type_num;
  }
  return -1;
}

/// Target from the numpy types `Accepted`, cast by numpy to `Cast` (numpy
/// type `CastType`) first.
template <class Target, class Cast, int CastType, int... Accepted> struct NumpyScalarConverter {
  static void* convertible(PyObject* object) {
    const int typeNumber = numpyTypeNumber(object);
    return ((typeNumber == Accepted) || ...) ? object : nullptr;
  }

  static void construct(PyObject* object, bp::converter::rvalue_from_python_stage1_data* data) {
    bp::handle<> scalar(bp::borrowed(object));
    // The cast below takes scalars, so a zero-dimensional array is turned into one first; handle<>
    // owns the new object and throws if numpy returned null.
    if (PyArray_Check(object)) {
      auto* array = reinterpret_cast<PyArrayObject*>(object);
      scalar = bp::handle<>(PyArray_ToScalar(PyArray_DATA(array), array));
    }
    Cast value{};
    PyArray_Descr* castDescr = PyArray_DescrFromType(CastType);
    const int status = PyArray_CastScalarToCtype(scalar.get(), &value, castDescr);
    Py_DECREF(castDescr);
    if (status < 0) {
      bp::throw_error_already_set();
    }
    void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<Target>*>(data)->storage.bytes;
    // numeric_cast throws instead of wrapping: with a 32-bit int and a 64-bit long, a numpy long
    // of 3000000000 does not fit an int target.
    new (storage) Target(boost::numeric_cast<Target>(value));
    // Set last, because Boost.Python destroys the object in the storage once convertible points
    // there, so it must already be constructed.
    data->convertible = storage;
  }

  static void registerConverter() {
    bp::converter::registry::push_back(&convertible, &construct, bp::type_id<Target>());
  }
};

} // namespace

void registerNumpyScalarConverters() {
  NumpyScalarConverter<signed char, npy_byte, NPY_BYTE, NPY_BYTE>::registerConverter();
  NumpyScalarConverter<short, npy_short, NPY_SHORT, NPY_SHORT>::registerConverter();
  NumpyScalarConverter<int, npy_int, NPY_INT, NPY_INT>::registerConverter();
  NumpyScalarConverter<int, npy_long, NPY_LONG, NPY_LONG>::registerConverter();
  // This target also takes the narrower signed types, and double below takes signed integers too;
  // unsigned numpy integers match unsigned targets only.
  NumpyScalarConverter<long, npy_longlong, NPY_LONGLONG, NPY_BYTE, NPY_SHORT, NPY_INT, NPY_LONG,
                       NPY_LONGLONG>::registerConverter();
  NumpyScalarConverter<unsigned char, npy_ubyte, NPY_UBYTE, NPY_UBYTE>::registerConverter();
  NumpyScalarConverter<unsigned short, npy_ushort, NPY_USHORT, NPY_USHORT>::registerConverter();
  NumpyScalarConverter<unsigned int, npy_uint, NPY_UINT, NPY_UINT>::registerConverter();
  NumpyScalarConverter<unsigned int, npy_ulong, NPY_ULONG, NPY_ULONG>::registerConverter();
  NumpyScalarConverter<unsigned long, npy_ulonglong, NPY_ULONGLONG, NPY_ULONGLONG>::registerConverter();
  NumpyScalarConverter<float, npy_float, NPY_FLOAT, NPY_FLOAT>::registerConverter();
  NumpyScalarConverter<double, npy_double, NPY_DOUBLE, NPY_BYTE, NPY_SHORT, NPY_INT, NPY_LONG, NPY_FLOAT,
                       NPY_DOUBLE>::registerConverter();
}

} // namespace vextro
