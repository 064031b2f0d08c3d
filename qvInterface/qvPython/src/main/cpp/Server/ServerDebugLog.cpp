// The process debug log and the node help of qvDAQServer.

#include <boost/python.hpp>

#include "Server/ServerClass.hpp"

#include "LogWrites.hpp"
#include "Logger.hpp"
#include "PythonStdout.hpp"
#include "ScopedGilRelease.hpp"

#include <string>

namespace bp = boost::python;

namespace vextro {

namespace {

// The log's set-up and a record written at once may wait on the file
// system or on stderr; other Python threads run meanwhile.
void setDebugLevel(const pyDAQServer&, uint64_t severity) {
  const ScopedGilRelease release;
  logging::initLogging("qvPython");
  logging::setLogLevel(severity);
}

std::string getDebugLogpath(const pyDAQServer&) { return logging::getLogPath(); }

void writeDebugLog(const pyDAQServer&, uint64_t severity, const std::string& message) {
  const ScopedGilRelease release;
  CoreServer::writeDebugLog(severity, message);
}

// A thread holding the interpreter lock leaves its log records to the
// log's writer thread.
bool holdsInterpreterLock() { return PyGILState_Check() == 1; }

void help(pyDAQServer& self, const std::string& path) {
  std::string text;
  self.released([&](CoreServer& core) { core.help(path, text); });
  printToPythonStdout(text);
}

} // namespace

void defineDebugLogAndHelp(ServerClass& server) {
  logging::deferLogWritesWhen(&holdsInterpreterLock);
  server.def("setDebugLevel", &setDebugLevel, (bp::arg("self"), bp::arg("severity")),
             "Enables debug log and sets the debug level.\n"
             "    severity: debug level (trace:0, info:1, debug:2, warning:3,\n"
             "              error:4, fatal:5, status:6).");
  server.def("getDebugLogpath", &getDebugLogpath, (bp::arg("self")),
             "Path where logfiles are stored. Note, it will return an empty string\n"
             "if the log has not been enabled via setDebugLevel().");
  server.def("writeDebugLog", &writeDebugLog, (bp::arg("self"), bp::arg("severity"), bp::arg("message")),
             "Outputs message to the debug log (if enabled).\n"
             "    severity: debug level (trace:0, info:1, debug:2, warning:3,\n"
             "              error:4, fatal:5, status:6).\n"
             "    message:  Message to output to the log.");
  server.def("help", &help, (bp::arg("self"), bp::arg("path")),
             "Prints a well-formatted description of a node.\n"
             "    path: Path for which the nodes should be listed. The path may\n"
             "          contain wildcards so that the returned nodes do not\n"
             "          necessarily have to have the same parents.");
}

} // namespace vextro
