/*
 * Offers device discovery to Python as the class qvDiscovery. Each lookup hands a local variable
 * to m_connectivity to fill, then returns it, converted to a Python list or dict where it is not a
 * plain string.
 */
#include <boost/python.hpp>

#include "Discovery/pyDiscovery.hpp"

#include "Logger.hpp"
#include "PythonValues.hpp"
#include "ScopedGilRelease.hpp"
#include "SingleRecordsToPython.hpp"

#include <vector>

namespace bp = boost::python;

namespace vextro {

bp::list pyDiscovery::findAll() {
  std::vector<std::string> ids;
  m_connectivity.findAll(ids);
  return stringVectorToPythonList(ids);
}

std::string pyDiscovery::find(const std::string& address) {
  // Starts empty, so Python gets an empty string if the call leaves it untouched.
  std::string deviceId;
  m_connectivity.find(address, deviceId);
  return deviceId;
}

bp::dict pyDiscovery::get(const std::string& deviceId) const {
  CoreDiscoveryProperty record;
  m_connectivity.get(deviceId, record);
  return discoveryPropertiesToDict(record);
}

void pyDiscovery::setDebugLevel(uint64_t severity) {
  // The log's set-up may wait on the file system; other Python threads run
  // meanwhile.
  const ScopedGilRelease release;
  // No Python object may be touched while the release is in scope; severity is already a plain
  // integer here.
  logging::initLogging("qvPythonDiscovery");
  logging::setLogLevel(severity);
}

// Needs a current Boost.Python scope, as during module initialisation. Without an init argument,
// class_ exposes the default constructor, so pyDiscovery must keep one.
void registerDiscoveryClass() {
  bp::class_<pyDiscovery>("qvDiscovery", "Class to find devices and get their connectivity properties.")
      .def("findAll", &pyDiscovery::findAll, (bp::arg("self")), "Return a list of all discoverable devices.\n")
      .def("find", &pyDiscovery::find, (bp::arg("self"), bp::arg("dev")),
           "Return the device id for a given device address.\n"
           "    dev: Device address string e.g. Pellas-DEV2000.")
      .def("get", &pyDiscovery::get, (bp::arg("self"), bp::arg("dev")),
           "Return the device properties for a given device id.\n"
           "    dev: Device id string e.g. DEV2000.")
      .def("setDebugLevel", &pyDiscovery::setDebugLevel, (bp::arg("self"), bp::arg("severity")),
           "Set debug level.\n"
           "    severity: debug level.");
}

} // namespace vextro
