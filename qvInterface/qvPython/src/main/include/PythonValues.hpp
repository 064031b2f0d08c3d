#pragma once
// Python values made from single C++ values: one-element numpy arrays,
// 1-D arrays of vectors, texts and vector payloads. Every function needs the
// interpreter lock and numpy's array interface (NumpyImport.hpp); a failing
// Python operation throws boost::python::error_already_set.

#include <boost/python/list.hpp>
#include <boost/python/object.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

/// New arrays of shape (1,) holding the value: uint64, uint32, float64.
boost::python::object uint64ToNumpyArray(uint64_t value);
boost::python::object uint32ToNumpyArray(uint32_t value);
boost::python::object doubleToNumpyArray(double value);

/// New 1-D arrays (float64, uint64) holding a copy of the vector.
boost::python::object doubleVectorToNumpyArray(const std::vector<double>& values);
boost::python::object uint64VectorToNumpyArray(const std::vector<unsigned long>& values);

/// A str of the UTF-8 text; bytes that are not UTF-8 are kept as lone
/// surrogates (Python's "surrogateescape"), so nothing is lost and
/// `s.encode("utf-8", "surrogateescape")` gives the bytes back.
boost::python::object stringToPython(const std::string& text);
/// A new list with one str per element (stringToPython), in order.
boost::python::list stringVectorToPythonList(const std::vector<std::string>& texts);

/// The payload of a vector value as Python object, by element type: 0 to 5
/// a 1-D array (uint8, uint16, uint32, uint64, float32, float64) of the
/// whole elements the bytes hold, copied in host byte order; 6 (asciiz) a
/// str of the bytes less one final 0 byte (empty when the first byte is 0);
/// any other type an empty str.
boost::python::object vectorDataToPython(const uint8_t* bytes, size_t size, uint32_t elementType);

} // namespace vextro
