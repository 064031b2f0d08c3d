/*
 * Writes single node values from Python in three manners: plain sets, synchronous sets and
 * asynchronous sets. Each setter first has its value as a C++ object, converted by Boost.Python
 * for numbers or by a helper for bytes, text and vectors, and then calls the core inside
 * released(). The conversion must come first, since it reads Python objects and needs the
 * interpreter lock. The setters share no state except the server object. defineNodeSets()
 * registers them all with the same argument names.
 */
#include "Server/ServerClass.hpp"

#include <boost/python/def.hpp>

#include "NodeValueConversions.hpp"

#include <complex>
#include <string>

namespace vextro {

namespace bp = boost::python;

namespace {

void setDouble(pyDAQServer& self, const std::string& path, double value) {
  self.released([&](CoreServer& core) { core.setDouble(path, value); });
}

// The core takes the two parts as separate numbers, real part first: 1+2j is passed on as 1.0 and
// 2.0.
void setComplex(pyDAQServer& self, const std::string& path, std::complex<double> value) {
  self.released([&](CoreServer& core) { core.setComplex(path, value.real(), value.imag()); });
}

// A Python int that does not fit into 64 signed bits is refused during argument conversion, before
// the core is called.
void setInt(pyDAQServer& self, const std::string& path, int64_t value) {
  self.released([&](CoreServer& core) { core.setInt(path, value); });
}

// Takes a plain Python object, so the type check is left to pythonToBytes(). If that throws,
// nothing has been sent to the node.
void setByte(pyDAQServer& self, const std::string& path, const bp::object& value) {
  const auto bytes = pythonToBytes(value);
  self.released([&](CoreServer& core) { core.setByte(path, bytes); });
}

void setString(pyDAQServer& self, const std::string& path, const bp::object& value) {
  const std::string text = pythonToUtf8String(value);
  self.released([&](CoreServer& core) { core.setString(path, text); });
}

// The core gets a pointer, an element type and a count, so the memory has to stay valid until it
// returns. The caller's reference behind value keeps the Python object alive for that long.
void setVector(pyDAQServer& self, const std::string& path, const bp::object& value) {
  const QVVectorRef vector = pythonToQVVector(value, path, vectorSetTakes);
  self.released(
      [&](CoreServer& core) { core.setVector(path, vector.data, vector.elementType, vector.count); });
}

// Returns the parameter after the core call, not a copy taken before it, so that a value written
// back by the core reaches Python. Keep it non-const and keep this order.
double syncSetDouble(pyDAQServer& self, const std::string& path, double value) {
  self.released([&](CoreServer& core) { core.syncSetDouble(path, value); });
  return value;
}

int64_t syncSetInt(pyDAQServer& self, const std::string& path, int64_t value) {
  self.released([&](CoreServer& core) { core.syncSetInt(path, value); });
  return value;
}

// Unlike the two numeric forms this returns nothing, so whatever the core leaves in text is
// dropped.
void syncSetString(pyDAQServer& self, const std::string& path, const bp::object& value) {
  std::string text = pythonToUtf8String(value);
  self.released([&](CoreServer& core) { core.syncSetString(path, text); });
}

// Success here says only that the request was handed over, not that the device took the value. A
// wrong argument type still raises, as it is found before this function runs.
void asyncSetDouble(pyDAQServer& self, const std::string& path, double value) {
  self.released([&](CoreServer& core) { core.asyncSetDouble(path, value); });
}

void asyncSetInt(pyDAQServer& self, const std::string& path, int64_t value) {
  self.released([&](CoreServer& core) { core.asyncSetInt(path, value); });
}

// The text is a local that ends with this function, though the set itself may complete later.
void asyncSetString(pyDAQServer& self, const std::string& path, const bp::object& value) {
  const std::string text = pythonToUtf8String(value);
  self.released([&](CoreServer& core) { core.asyncSetString(path, text); });
}

} // namespace

void defineNodeSets(ServerClass& server) {
  // One keyword list for all setters, which is why each of them must take server, path and value
  // in this order.
  const auto pathValue = (bp::arg("self"), bp::arg("path"), bp::arg("value"));
  // The numeric synchronous sets give back a value, so Python code can compare what it asked for
  // with what was set.
  server.def("syncSetDouble", &syncSetDouble, pathValue,
             "Synchronous set of a double value; returns the value the device set.\n\n"
             "path: path string of the node.\nvalue: double value.");
  server.def("syncSetInt", &syncSetInt, pathValue,
             "Synchronous set of an integer value; returns the value the device set.\n\n"
             "path: path string of the node.\nvalue: integer value.");
  server.def(
      "syncSetString", &syncSetString, pathValue,
      "Synchronous set of a text value.\n\npath: path string of the node.\nvalue: str (or bytes) value.");
  server.def("asyncSetDouble", &asyncSetDouble, pathValue,
             "Set a double value; returns at once, errors are not reported.\n\n"
             "path: path string of the node.\nvalue: double value.");
  server.def("asyncSetInt", &asyncSetInt, pathValue,
             "Set an integer value; returns at once, errors are not reported.\n\n"
             "path: path string of the node.\nvalue: integer value.");
  server.def("asyncSetString", &asyncSetString, pathValue,
             "Set a text value; returns at once, errors are not reported.\n\n"
             "path: path string of the node.\nvalue: str (or bytes) value.");
  server.def("setDouble", &setDouble, pathValue,
             "Set a double value.\n\npath: path string of the node.\nvalue: double value.");
  server.def("setComplex", &setComplex, pathValue,
             "Set a complex double value.\n\npath: path string of the node.\nvalue: complex value.");
  server.def("setInt", &setInt, pathValue,
             "Set an integer value.\n\npath: path string of the node.\nvalue: integer value.");
  server.def("setByte", &setByte, pathValue,
             "Set the bytes of a node.\n\npath: path string of the node.\nvalue: bytes value.");
  server.def("setString", &setString, pathValue,
             "Set a text value.\n\npath: path string of the node.\nvalue: str (or bytes) value.");
  // The only setter that passes a typed array. The element type comes from the value itself, so
  // the caller chooses it through the dtype of the numpy array.
  server.def(
      "setVector", &setVector, pathValue,
      "Set a vector node.\n\npath: path string of the node.\n"
      "value: one-dimensional numpy array (int8 to uint64, float32, float64; a signed type goes as the "
      "unsigned type of the same width, bytes unchanged) or a str.");
}

} // namespace vextro
