/*
 * Reads single node values for Python. Each getter follows one path: a local C++ variable is
 * filled by the core inside released(), and only afterwards is it returned or converted to a
 * Python object. That order matters, because creating Python objects needs the interpreter lock.
 * The getters keep no state between calls. defineNodeGets() makes them methods of qvDAQServer.
 */
#include "Server/ServerClass.hpp"

#include <boost/python/def.hpp>

#include "NodeValueConversions.hpp"
#include "PythonValues.hpp"
#include "SingleRecordsToPython.hpp"

#include <complex>
#include <string>
#include <vector>

namespace vextro {

namespace bp = boost::python;

namespace {

// The core writes its result through a reference, so the value is a local that starts at 0.0. If
// the core throws, the exception leaves from here and Python never sees that starting value.
double getDouble(pyDAQServer& self, const std::string& path) {
  double value = 0.0;
  self.released([&](CoreServer& core) { core.getDouble(path, value); });
  return value;
}

// Boost.Python turns the std::complex into a Python complex by itself, so no conversion step is
// needed here.
std::complex<double> getComplex(pyDAQServer& self, const std::string& path) {
  std::complex<double> value;
  self.released([&](CoreServer& core) { core.getComplex(path, value); });
  return value;
}

int64_t getInt(pyDAQServer& self, const std::string& path) {
  int64_t value = 0;
  self.released([&](CoreServer& core) { core.getInt(path, value); });
  return value;
}

// The vector is sized by the core; the bytes object is made from it once the released call is
// over.
bp::object getByte(pyDAQServer& self, const std::string& path) {
  std::vector<uint8_t> value;
  self.released([&](CoreServer& core) { core.getByte(path, value); });
  return bytesToPython(value);
}

bp::object getString(pyDAQServer& self, const std::string& path) {
  std::string value;
  self.released([&](CoreServer& core) { core.getString(path, value); });
  return stringToPython(value);
}

// Makes the same core call as getString(); only the last step differs, a strict decoding from
// UTF-8 that fails on invalid bytes.
bp::object getStringUnicode(pyDAQServer& self, const std::string& path) {
  std::string value;
  self.released([&](CoreServer& core) { core.getString(path, value); });
  return stringToPythonUnicode(value);
}

// The three sample getters return a dict instead of a number, built field by field from a C++
// record that the core has filled.
bp::dict getSample(pyDAQServer& self, const std::string& path) {
  // The records start as timestamp 0, NaN values and zero bits.
  qvDemodSample sample;
  self.released([&](CoreServer& core) { core.getSample(path, sample); });
  return demodSampleToDict(sample);
}

bp::dict getDIO(pyDAQServer& self, const std::string& path) {
  qvDioSample sample;
  self.released([&](CoreServer& core) { core.getDIO(path, sample); });
  return dioSampleToDict(sample);
}

bp::dict getAuxInSample(pyDAQServer& self, const std::string& path) {
  qvAuxInSample sample;
  self.released([&](CoreServer& core) { core.getAuxInSample(path, sample); });
  return auxInSampleToDict(sample);
}

} // namespace

void defineNodeGets(ServerClass& server) {
  // The comma operator of bp::arg joins the two names into one keyword list, which every getter
  // below shares. This works only while they all take the server and then the path, in that order.
  const auto path = (bp::arg("self"), bp::arg("path"));
  server.def("getDouble", &getDouble, path,
             "Get a double value from the specified node.\n\npath: path string of the node.");
  server.def("getComplex", &getComplex, path,
             "Get a complex double value from the specified node.\n\npath: path string of the node.");
  server.def("getInt", &getInt, path,
             "Get an integer value from the specified node.\n\npath: path string of the node.");
  server.def("getByte", &getByte, path,
             "Get the bytes of the specified node, as bytes.\n\npath: path string of the node.");
  server.def("getString", &getString, path,
             "Get the text of the specified node, as str.\n\npath: path string of the node.");
  server.def(
      "getStringUnicode", &getStringUnicode, path,
      "Get the text of the specified node decoded from UTF-8; invalid UTF-8 raises UnicodeDecodeError.\n\n"
      "path: path string of the node.");
  server.def("getSample", &getSample, path,
             "Returns a single demodulator sample (including DIO and AUXIN) as dict.\n\n"
             "path: path string of the demodulator sample node.");
  server.def("getDIO", &getDIO, path,
             "Returns a single DIO sample as dict.\n\npath: path string of the DIO node.");
  server.def(
      "getAuxInSample", &getAuxInSample, path,
      "Returns a single auxiliary input sample as dict.\n\npath: path string of the auxiliary input node.");
}

} // namespace vextro
