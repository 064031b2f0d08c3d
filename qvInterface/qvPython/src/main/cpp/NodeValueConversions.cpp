/*
 * Converts values between Python and the forms that nodes take: 64-bit integers, typed vectors,
 * text and raw bytes. Python failures travel as a pending Python error plus error_already_set,
 * while unsuitable arrays raise QVException. Vectors come in two forms, one that borrows the
 * Python object's memory and one that owns a copy, and the caller must pick by how long the data
 * is needed.
 */
#include "NodeValueConversions.hpp"

#include <boost/python/errors.hpp>
#include <boost/python/handle.hpp>

#include "NumpyApi.hpp"
#include "QVException.hpp"

#include <cstring>
#include <string>

namespace vextro {

namespace bp = boost::python;

namespace {

// Takes over a new reference. Null means that a Python call failed and left its error pending,
// which is thrown on; a borrowed reference must not be passed, as it would be released once too
// often.
bp::object owned(PyObject* object) {
  if (object == nullptr) {
    bp::throw_error_already_set();
  }
  return bp::object(bp::handle<>(object));
}

// Signed and unsigned types of one width share an element type because the bytes are passed on
// unchanged: an int16 of -1 arrives as 65535. Arrays in foreign byte order are refused, since
// nothing swaps them.
QVVectorElementType_enum arrayElementType(PyArrayObject* array) {
  const PyArray_Descr* descr = PyArray_DESCR(array);
  if (!PyArray_ISNBO(descr->byteorder)) {
    QV_THROW(QVException("Illegal numpy array type"));
  }
  switch (descr->type_num) {
  case NPY_BYTE:
  case NPY_UBYTE:
    return VECTOR_ELEMENT_UINT8;
  case NPY_SHORT:
  case NPY_USHORT:
    return VECTOR_ELEMENT_UINT16;
  case NPY_INT:
  case NPY_UINT:
    return VECTOR_ELEMENT_UINT32;
  case NPY_LONG:
  case NPY_ULONG:
    return VECTOR_ELEMENT_UINT64;
  case NPY_FLOAT:
    return VECTOR_ELEMENT_FLOAT;
  case NPY_DOUBLE:
    return VECTOR_ELEMENT_DOUBLE;
  default:
    QV_THROW(QVException("Illegal numpy array type"));
  }
}

bool isUnsignedNumpyInteger(PyObject* object) {
  if (PyArray_IsScalar(object, UnsignedInteger)) {
    return true;
  }
  return PyArray_Check(object) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(object)) == 0 &&
         PyArray_ISUNSIGNED(reinterpret_cast<PyArrayObject*>(object));
}

} // namespace

// Never returns, which is why callers have no return statement after it.
void raisePythonError(PyObject* type, const std::string& text) {
  PyErr_SetString(type, text.c_str());
  throw bp::error_already_set();
}

void refuseValue(const std::string& path, const bp::object& value, const SetTakes& takes) {
  // The hint is given only where the path takes ints, since int(value) would be refused elsewhere.
  // The message adds the final period, so takes.text should not end in one.
  const bool hint = takes.ints && isUnsignedNumpyInteger(value.ptr());
  raisePythonError(PyExc_TypeError, "Cannot set '" + path + "' to a value of type '" +
                                        Py_TYPE(value.ptr())->tp_name + "': " + takes.text +
                                        (hint ? "; pass int(value) for an unsigned numpy integer." : "."));
}

// Gives none both for objects that are not ints and for ints that fit only an unsigned 64-bit
// type, so the caller has to tell these apart. For example, 2**63 - 1 is returned, 2**63 gives
// none, and 2**64 raises OverflowError.
boost::optional<int64_t> pythonIntWithin64Bits(const bp::object& value, const std::string& path) {
  PyObject* object = value.ptr();
  // In Python, bool is a subclass of int, so it has to be excluded explicitly.
  if (!PyLong_Check(object) || PyBool_Check(object)) {
    return boost::none;
  }
  int overflow = 0;
  const long long integer = PyLong_AsLongLongAndOverflow(object, &overflow);
  // -1 is also a valid value; only a pending error marks it as a failure.
  if (integer == -1 && PyErr_Occurred() != nullptr) {
    bp::throw_error_already_set();
  }
  if (overflow == 0) {
    return static_cast<int64_t>(integer);
  }
  if (overflow > 0) {
    // Called only for its range check: success means the value lies between 2**63 and 2**64 - 1.
    // Its own error is cleared in favour of the message below, which names the path.
    PyLong_AsUnsignedLongLong(object);
    if (PyErr_Occurred() == nullptr) {
      return boost::none;
    }
    PyErr_Clear();
  }
  raisePythonError(PyExc_OverflowError,
                   "Cannot set '" + path +
                       "' to an int beyond 64 bits: ints from -2**63 to 2**64 - 1 are taken.");
}

// The result points into the memory of value and has no keeper, so value must stay alive and
// unchanged while it is used.
QVVectorRef pythonToQVVector(const bp::object& value, const std::string& path, const SetTakes& takes) {
  PyObject* object = value.ptr();
  const Py_ssize_t length = PyObject_Length(object);
  if (length < 0) {
    // A TypeError means the object has no length, as with a float or a zero-dimensional array, and
    // becomes the refusal that names the path. Other errors pass through as they are.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
      bp::throw_error_already_set();
    }
    PyErr_Clear();
    refuseValue(path, value, takes);
  }
  QVVectorRef ref;
  if (PyArray_CheckExact(object)) {
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    ref.elementType = arrayElementType(array);
    if (PyArray_NDIM(array) != 1) {
      QV_THROW(QVException("Illegal number of dimensions in array (ndim != 1)"));
    }
    // The consumer sees just a pointer and a count, so a strided view such as a[::2] cannot be
    // described and is refused.
    if (!PyArray_CHKFLAGS(array, NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED)) {
      QV_THROW(QVException("Numpy array must be contiguous in memory"));
    }
    ref.data = PyArray_DATA(array);
    ref.count = static_cast<uint64_t>(length);
  } else if (PyUnicode_CheckExact(object)) {
    Py_ssize_t size = 0;
    ref.data = PyUnicode_AsUTF8AndSize(object, &size);
    if (ref.data == nullptr) {
      bp::throw_error_already_set();
    }
    ref.elementType = VECTOR_ELEMENT_ASCIIZ;
    // Counts UTF-8 bytes, not characters: "é" has length 1 but size 2. The buffer belongs to the
    // str object.
    ref.count = static_cast<uint64_t>(size);
  } else if (PyBytes_CheckExact(object)) {
    ref.data = PyBytes_AS_STRING(object);
    ref.elementType = VECTOR_ELEMENT_ASCIIZ;
    ref.count = static_cast<uint64_t>(length);
  } else {
    QV_THROW(QVException("Illegal type"));
  }
  return ref;
}

QVVectorRef pythonToQVVectorCopy(const bp::object& value, const std::string& path, const SetTakes& takes) {
  QVVectorRef vector = pythonToQVVector(value, path, takes);
  const auto* first = static_cast<const uint8_t*>(vector.data);
  // count is in elements, so three doubles copy 24 bytes. The keeper shares ownership of the
  // buffer, which keeps data valid after the Python object is gone.
  const auto copy =
      std::make_shared<std::vector<uint8_t>>(first, first + vector.count * vectorElementSize(vector.elementType));
  vector.data = copy->data();
  vector.keeper = copy;
  return vector;
}

// Text ends at the first null character for both input types, so "ab\0cd" gives "ab". Characters
// that UTF-8 cannot encode, such as lone surrogates, are dropped from a str, while bytes are taken
// without checking their encoding.
std::string pythonToUtf8String(const bp::object& value) {
  PyObject* object = value.ptr();
  if (PyUnicode_Check(object)) {
    const Py_ssize_t length = PyUnicode_GetLength(object);
    Py_ssize_t end = PyUnicode_FindChar(object, 0, 0, length, 1);
    // -2 reports an error, whereas -1 merely means that no null character was found.
    if (end == -2) {
      bp::throw_error_already_set();
    }
    bp::object text = owned(PyUnicode_Substring(object, 0, end < 0 ? length : end));
    bp::object utf8 = owned(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "ignore"));
    return std::string(PyBytes_AS_STRING(utf8.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(utf8.ptr())));
  }
  if (PyBytes_Check(object)) {
    const char* bytes = PyBytes_AS_STRING(object);
    return std::string(bytes, ::strnlen(bytes, static_cast<size_t>(PyBytes_GET_SIZE(object))));
  }
  raisePythonError(PyExc_TypeError, "A text value must be str or bytes.");
}

bp::object stringToPythonUnicode(const std::string& text) {
  return owned(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

bp::object bytesToPython(const std::vector<uint8_t>& bytes) {
  return owned(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<Py_ssize_t>(bytes.size())));
}

// Copies the whole buffer, embedded zero bytes included, so later changes to a bytearray do not
// reach the result.
std::vector<uint8_t> pythonToBytes(const bp::object& value) {
  PyObject* object = value.ptr();
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_Check(object)) {
    data = PyBytes_AS_STRING(object);
    size = PyBytes_GET_SIZE(object);
  } else if (PyByteArray_Check(object)) {
    data = PyByteArray_AS_STRING(object);
    size = PyByteArray_GET_SIZE(object);
  } else {
    raisePythonError(PyExc_TypeError, "A byte value must be bytes or bytearray.");
  }
  return std::vector<uint8_t>(data, data + size);
}

} // namespace vextro
