#pragma once
// Python values handed to the core as node values, and texts handed back:
// vectors, texts and byte payloads. Every function needs the interpreter
// lock; a failing Python operation throws boost::python::error_already_set.

#include <boost/optional.hpp>
#include <boost/python/object.hpp>

#include "VectorTransferItem.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vextro {

/// A vector value that points into the Python object it came from: valid
/// while that object lives unchanged, so use it before returning to Python
/// (or make a private copy and keep it in `keeper`).
struct QVVectorRef {
  const void* data = nullptr;
  QVVectorElementType_enum elementType = VECTOR_ELEMENT_UINT8;
  uint64_t count = 0;
  std::shared_ptr<void> keeper;
};

/// What a set takes, as the TypeError of a value it refuses says.
struct SetTakes {
  /// The message's end: the call and its values.
  const char* text;
  /// It takes an int, so int(value) makes an unsigned numpy integer fit.
  bool ints;
};

/// set(path, value) of the module objects, which picks the setter by the value.
inline constexpr SetTakes moduleSetTakes{
    "set takes an int, float, complex, str or a one-dimensional numpy array", true};
/// set(items) of the server and the module objects.
inline constexpr SetTakes listSetTakes{"set takes a list of (path, value) pairs, each value an int, float, "
                                       "complex, str or a one-dimensional numpy array",
                                       true};
inline constexpr SetTakes vectorSetTakes{"setVector takes a one-dimensional numpy array or a str", false};

/// Raises the Python error `type` with `text` (throws
/// boost::python::error_already_set).
[[noreturn]] void raisePythonError(PyObject* type, const std::string& text);

/// TypeError "Cannot set '<path>' to a value of type '<type>': <takes>."; for
/// an unsigned numpy integer (scalar or zero-dimensional array) where an int
/// is taken, the end is "...; pass int(value) for an unsigned numpy integer.".
[[noreturn]] void refuseValue(const std::string& path, const boost::python::object& value,
                              const SetTakes& takes);

/// A Python int (bool aside) that fits a signed 64-bit integer; none for
/// any other object and for an int from 2**63 to 2**64 - 1 (which goes on
/// as a double). OverflowError "Cannot set '<path>' to an int beyond 64
/// bits: ints from -2**63 to 2**64 - 1 are taken." for any other int, which
/// no set may round to a double.
boost::optional<int64_t> pythonIntWithin64Bits(const boost::python::object& value, const std::string& path);

/// A one-dimensional numpy array, or a text (str as UTF-8, or bytes) as
/// asciiz, as the vector value of a set of `path` that takes `takes`. Array
/// element types by width, signed and unsigned alike (the bytes pass
/// unchanged): int8/uint8 uint8, int16/uint16 uint16, int32/uint32 uint32,
/// int64/uint64 uint64; float32 float, float64 double. An object without a
/// length (None, a number, a numpy scalar, a zero-dimensional array):
/// refuseValue. QVException "Illegal type" for any other object, "Illegal
/// numpy array type" for any other element type or a byte order other than
/// the machine's, "Illegal number of dimensions in array (ndim != 1)",
/// "Numpy array must be contiguous in memory" (C-contiguous and aligned).
QVVectorRef pythonToQVVector(const boost::python::object& value, const std::string& path,
                             const SetTakes& takes);

/// pythonToQVVector with the data copied into the result's keeper, so that
/// it may be used without the interpreter lock after the object changed.
QVVectorRef pythonToQVVectorCopy(const boost::python::object& value, const std::string& path,
                                 const SetTakes& takes);

/// A text value as UTF-8 bytes: a str up to its first U+0000, lone
/// surrogates left out; bytes up to the first 0 byte, unchanged. TypeError
/// for any other object.
std::string pythonToUtf8String(const boost::python::object& value);

/// The text decoded strictly from UTF-8; invalid bytes raise Python's
/// UnicodeDecodeError.
boost::python::object stringToPythonUnicode(const std::string& text);

/// A bytes object of the bytes.
boost::python::object bytesToPython(const std::vector<uint8_t>& bytes);
/// The bytes of a bytes or bytearray object, NUL bytes included. TypeError
/// for any other object.
std::vector<uint8_t> pythonToBytes(const boost::python::object& value);

} // namespace vextro
