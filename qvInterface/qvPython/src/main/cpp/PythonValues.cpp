/*
 * Turns C++ numbers, texts and raw bytes into Python objects. Numbers go through copyToNumpyArray,
 * a single one as an array of one element, and texts through stringToPython. These calls create
 * Python objects, so the caller must hold the interpreter lock.
 */
#include "PythonValues.hpp"

#include <boost/python/errors.hpp>
#include <boost/python/handle.hpp>

#include "NumpyArray.hpp"

namespace vextro {

using python::copyToNumpyArray;
using python::NumpyType;

boost::python::object uint64ToNumpyArray(uint64_t value) {
  return copyToNumpyArray(NumpyType<uint64_t>::value, &value, 1);
}

boost::python::object uint32ToNumpyArray(uint32_t value) {
  return copyToNumpyArray(NumpyType<uint32_t>::value, &value, 1);
}

boost::python::object doubleToNumpyArray(double value) {
  return copyToNumpyArray(NumpyType<double>::value, &value, 1);
}

boost::python::object doubleVectorToNumpyArray(const std::vector<double>& values) {
  return copyToNumpyArray(NumpyType<double>::value, values.data(), values.size());
}

boost::python::object uint64VectorToNumpyArray(const std::vector<unsigned long>& values) {
  return copyToNumpyArray(NumpyType<uint64_t>::value, values.data(), values.size());
}

boost::python::object stringToPython(const std::string& text) {
  // With surrogateescape, bytes that are not valid UTF-8 become lone surrogates instead of
  // raising: 0xFF becomes U+DCFF.
  PyObject* str = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  if (str == nullptr) {
    boost::python::throw_error_already_set();
  }
  // The handle takes over the new reference, so no extra increment is needed.
  return boost::python::object(boost::python::handle<>(str));
}

boost::python::list stringVectorToPythonList(const std::vector<std::string>& texts) {
  boost::python::list list;
  for (const auto& text : texts) {
    list.append(stringToPython(text));
  }
  return list;
}

boost::python::object vectorDataToPython(const uint8_t* bytes, size_t size, uint32_t elementType) {
  switch (elementType) {
  case 0:
    return copyToNumpyArray(NPY_UBYTE, bytes, size);
  case 1:
    // Integer division drops an incomplete last element: 7 bytes give 3 values.
    return copyToNumpyArray(NPY_USHORT, bytes, size / 2);
  case 2:
    return copyToNumpyArray(NPY_UINT, bytes, size / 4);
  case 3:
    return copyToNumpyArray(NPY_ULONG, bytes, size / 8);
  case 4:
    return copyToNumpyArray(NPY_FLOAT, bytes, size / 4);
  case 5:
    return copyToNumpyArray(NPY_DOUBLE, bytes, size / 8);
  case 6: {
    // The size is tested first because an empty value may come with a null pointer. A leading zero
    // byte makes the whole text empty.
    if (size == 0 || bytes[0] == 0) {
      return stringToPython(std::string());
    }
    // Only one closing zero is dropped, so three bytes "ab" and zero give length 2; zeros further
    // inside stay.
    const size_t length = bytes[size - 1] == 0 ? size - 1 : size;
    return stringToPython(std::string(reinterpret_cast<const char*>(bytes), length));
  }
  default:
    return stringToPython(std::string());
  }
}

} // namespace vextro
