#include "NodeValueConversions.hpp"

#include <boost/python/errors.hpp>
#include <boost/python/handle.hpp>

#include "NumpyApi.hpp"
#include "QVException.hpp"

#include <cstring>

namespace vextro {

namespace bp = boost::python;

namespace {

bp::object owned(PyObject* object) {
  if (object == nullptr) {
    bp::throw_error_already_set();
  }
  return bp::object(bp::handle<>(object));
}

[[noreturn]] void raiseTypeError(const char* text) {
  PyErr_SetString(PyExc_TypeError, text);
  throw bp::error_already_set();
}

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

} // namespace

QVVectorRef pythonToQVVector(const bp::object& value) {
  PyObject* object = value.ptr();
  const Py_ssize_t length = PyObject_Length(object);
  if (length < 0) {
    bp::throw_error_already_set();
  }
  QVVectorRef ref;
  if (PyArray_CheckExact(object)) {
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    ref.elementType = arrayElementType(array);
    if (PyArray_NDIM(array) != 1) {
      QV_THROW(QVException("Illegal number of dimensions in array (ndim != 1)"));
    }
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

QVVectorRef pythonToQVVectorCopy(const bp::object& value) {
  QVVectorRef vector = pythonToQVVector(value);
  const auto* first = static_cast<const uint8_t*>(vector.data);
  const auto copy =
      std::make_shared<std::vector<uint8_t>>(first, first + vector.count * vectorElementSize(vector.elementType));
  vector.data = copy->data();
  vector.keeper = copy;
  return vector;
}

std::string pythonToUtf8String(const bp::object& value) {
  PyObject* object = value.ptr();
  if (PyUnicode_Check(object)) {
    const Py_ssize_t length = PyUnicode_GetLength(object);
    Py_ssize_t end = PyUnicode_FindChar(object, 0, 0, length, 1);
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
  raiseTypeError("A text value must be str or bytes.");
}

bp::object stringToPythonUnicode(const std::string& text) {
  return owned(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

bp::object bytesToPython(const std::vector<uint8_t>& bytes) {
  return owned(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<Py_ssize_t>(bytes.size())));
}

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
    raiseTypeError("A byte value must be bytes or bytearray.");
  }
  return std::vector<uint8_t>(data, data + size);
}

} // namespace vextro
