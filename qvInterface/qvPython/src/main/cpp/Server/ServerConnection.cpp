/*
 * Gives qvDAQServer its constructors and the methods for the connection, devices, command log and
 * last error text. Each method is a free function taking the server object first, which
 * Boost.Python binds as self. Calls that may wait on the network, a device or a file go to the
 * core through released(), while the API level and error text queries go through held(). version()
 * and revision() need neither, being static in the core. Nothing is callable from Python until
 * defineServerConnection() has registered it.
 */
#include "Server/ServerClass.hpp"

#include <boost/python/def.hpp>
#include <boost/python/init.hpp>

#include <string>

namespace vextro {

namespace bp = boost::python;

namespace {

// The server argument is unused, since the core function is static; it is there so that Python can
// call this as a method on an instance.
std::string version(pyDAQServer&) {
  return CoreServer::version();
}
uint64_t revision(pyDAQServer&) {
  return CoreServer::revision();
}

// The file name arrives as a C++ string that Boost.Python made while converting the arguments, so
// the lambda touches no Python object while the core works.
void logOn(pyDAQServer& self, uint32_t flags, const std::string& fileName, uint32_t style) {
  // Opening or closing a file may wait on the file system.
  self.released([&](CoreServer& core) { core.logOn(flags, fileName, style); });
}
void logOff(pyDAQServer& self) {
  self.released([&](CoreServer& core) { core.logOff(); });
}

void connect(pyDAQServer& self) {
  self.released([&](CoreServer& core) { core.connect(); });
}
void disconnect(pyDAQServer& self) {
  self.released([&](CoreServer& core) { core.disconnect(); });
}

int getConnectionAPILevel(pyDAQServer& self) {
  // Value-initialised, so the variable is zero rather than indeterminate before the core fills it
  // in. The cast below gives Python a plain int, which needs no converter registered for the enum.
  QVAPIVersion_enum level{};
  self.held([&](CoreServer& core) { core.getConnectionAPILevel(level); });
  return static_cast<int>(level);
}

void update(pyDAQServer& self) {
  self.released([&](CoreServer& core) { core.update(); });
}
void sync(pyDAQServer& self) {
  self.released([&](CoreServer& core) { core.sync(); });
}
void flush(pyDAQServer& self) {
  self.released([&](CoreServer& core) { core.flush(); });
}
void echoDevice(pyDAQServer& self, const std::string& device) {
  self.released([&](CoreServer& core) { core.echoDevice(device); });
}

// May block for as long as the device takes to get ready, hence released(). All three strings are
// required here; the optional params of the Python method comes from the default given at
// registration.
void connectDevice(pyDAQServer& self, const std::string& device, const std::string& interface,
                   const std::string& parameters) {
  self.released([&](CoreServer& core) { core.connectDevice(device, interface, parameters); });
}
void disconnectDevice(pyDAQServer& self, const std::string& device) {
  self.released([&](CoreServer& core) { core.disconnectDevice(device); });
}

void programRT(pyDAQServer& self, const std::string& device, const std::string& fileName) {
  self.released([&](CoreServer& core) { core.programRT(device, fileName); });
}

std::string getLastError(pyDAQServer& self) {
  // The core writes into a fixed buffer of 4096 characters, and the size passed along is its
  // limit. The string must not be resized between taking data() and the end of the call.
  std::string buffer(4096, ' ');
  self.held([&](CoreServer& core) { core.getLastError(buffer.data(), static_cast<uint32_t>(buffer.size())); });
  // Cuts the text at the first null character: "abc" followed by a null gives a string of length
  // 3. If there is no null, find() returns npos and substr() keeps all 4096 characters.
  return buffer.substr(0, buffer.find('\0'));
}
void setLastError(pyDAQServer& self, const std::string& text) {
  self.held([&](CoreServer& core) { core.setLastError(text); });
}

} // namespace

// Registers the constructors as well as the methods, because the class was created with no_init.
// The order of names in each argument list must follow the parameters of the function, as
// Boost.Python matches them by position.
void defineServerConnection(ServerClass& server) {
  server.def(bp::init<>("Connect to the data server on 127.0.0.1, port 8005."));
  server.def(bp::init<const std::string&, uint16_t>(
      (bp::arg("host"), bp::arg("port")), "Connect to the server by using host address and port number.\n\n"
                                          "host: host string e.g. '127.0.0.1' for localhost.\n"
                                          "port: Port number e.g. 8004 for the qvDataServer."));
  // The three constructors differ in their number of arguments, which is enough to tell them
  // apart. The port converts to uint16_t, so a number outside 0 to 65535 is refused before any
  // constructor code runs.
  server.def(bp::init<const std::string&, uint16_t, uint64_t>(
      (bp::arg("host"), bp::arg("port"), bp::arg("api_level")),
      "Connect to the server by using host address and port number.\n\n"
      "host: host string e.g. '127.0.0.1' for localhost.\n"
      "port: Port number e.g. 8004 for the qvDataServer.\n"
      "api_level: API level number."));
  // Only the last argument has a default, so flags and filename must be given; logOn(1, "a.log")
  // arrives with style 2.
  server.def("logOn", &logOn, (bp::arg("self"), bp::arg("flags"), bp::arg("filename"), bp::arg("style") = 2),
             "Start the command log.\n\n"
             "flags: mask of the logged calls.\n"
             "filename: log file name.\n"
             "style: 0 Telnet, 1 MATLAB, 2 Python (default), 3 .NET.");
  server.def("logOff", &logOff, bp::arg("self"), "Stop the command log.");
  server.def("version", &version, bp::arg("self"), "Get version string of the API.");
  server.def("revision", &revision, bp::arg("self"), "Get the revision number of the API.");
  server.def("flush", &flush, bp::arg("self"),
             "The same as sync(). Call it before subscribing to drop old streamed data.");
  server.def("echoDevice", &echoDevice, (bp::arg("self"), bp::arg("dev")),
             "Send an echo command to a device and block until the answer is received.\n\n"
             "dev: device on which the echo command is executed (e.g. 'dev100').");
  server.def("sync", &sync, bp::arg("self"),
             "Synchronize all data paths. Blocks until all earlier sets have reached the device and all data "
             "sent before has arrived.");
  server.def("connect", &connect, bp::arg("self"));
  server.def("getConnectionAPILevel", &getConnectionAPILevel, bp::arg("self"),
             "Returns the API level of the active connection.");
  server.def("disconnect", &disconnect, bp::arg("self"));
  server.def("update", &update, bp::arg("self"), "Make the data server look for newly attached devices.");
  // The default for params is turned into a Python object once, at registration, and then
  // converted back for each call that leaves it out.
  server.def("connectDevice", &connectDevice,
             (bp::arg("self"), bp::arg("dev"), bp::arg("interface"), bp::arg("params") = std::string()),
             "Connect a device to the data server; blocks until the device is ready.\n\n"
             "dev: device serial (e.g. 'dev100').\n"
             "interface: interface to connect through (e.g. '1GbE').\n"
             "params: further connection parameters (optional).");
  server.def("disconnectDevice", &disconnectDevice, (bp::arg("self"), bp::arg("dev")),
             "Disconnect a device from the data server; returns at once.\n\n"
             "dev: device serial (e.g. 'dev100').");
  server.def("getLastError", &getLastError, bp::arg("self"), "Returns the last error text.");
  server.def("setLastError", &setLastError, (bp::arg("self"), bp::arg("error")),
             "Replaces the last error text.\n\n"
             "error: the new text.");
  server.def("programRT", &programRT, (bp::arg("self"), bp::arg("dev"), bp::arg("filename")),
             "Load a program file into the real-time processor of a device.\n\n"
             "dev: device serial (e.g. 'dev100').\n"
             "filename: program file to load.");
}

} // namespace vextro
