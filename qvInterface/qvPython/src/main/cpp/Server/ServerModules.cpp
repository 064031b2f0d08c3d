// The module factories of qvDAQServer: each creates a module in the core
// server and returns the module object of its class. The overloads with
// arguments belong to an older interface: they warn and ignore the time-out.

#include <boost/python.hpp>

#include "Server/ServerClass.hpp"

#include "Logger.hpp"
#include "Module/pyModule.hpp"
#include "ScopedGilRelease.hpp"

#include <iostream>

namespace bp = boost::python;

namespace vextro {

namespace {

// Shared by the Python warning, the log record and the line on stdout, so that all of them carry
// the same text.
constexpr char deprecatedArguments[] =
    "Use of arguments during module creation is deprecated, timeout value ignored.";

// Reports on up to three ways: a Python warning, a log record and, only while logging is off, a
// line on stdout. Call it with the interpreter lock held and before creating the module: if the
// filters turn the warning into an exception, it leaves from here and no module is created.
void warnDeprecatedModuleArgs() {
  if (PyErr_WarnEx(PyExc_DeprecationWarning, (std::string("Warning: ") + deprecatedArguments).c_str(), 1) !=
      0) {
    bp::throw_error_already_set();
  }
  QV_LOG(warning) << deprecatedArguments;
  if (!logging::isLoggingEnabled()) {
    const std::string line = std::string("Warning: ") + deprecatedArguments + "\n";
    // A stdout pipe that nobody reads blocks this write; the other Python
    // threads run on meanwhile.
    const ScopedGilRelease released;
    std::cout << line << std::flush;
  }
}

// The core's create function is a template argument, so each module gets a plain function of its
// own that Boost.Python can register, and the lambda needs no capture. The handle is created first
// and then passed with the server to the module object.
template <QVModule_enum Kind, CoreServer::handle_t (CoreServer::*create)()>
pyModule<Kind> createModule(pyDAQServer& self) {
  return pyModule<Kind>(self, self.released([](CoreServer& core) { return (core.*create)(); }));
}

// The time-out has no name because it is not used; it only gives this overload its signature.
// After the warning the path is the same as for the call without arguments.
template <QVModule_enum Kind, CoreServer::handle_t (CoreServer::*create)()>
pyModule<Kind> createModuleDeprecated(pyDAQServer& self, int64_t) {
  warnDeprecatedModuleArgs();
  return createModule<Kind, create>(self);
}

// Separate from createModuleDeprecated() because duration and flags still count here: they are
// passed on to the core, and only the time-out is dropped. Note the order in the core call, flags
// before duration, the reverse of the Python arguments.
pyModule<QV_MODULE_RECORDER> recordDeprecated(pyDAQServer& self, double duration, uint32_t, uint32_t flags) {
  warnDeprecatedModuleArgs();
  constexpr char parameters[] =
      "For duration and flags set 'buffersize' and 'flags' params on the created module.";
  // Follows the general notice already logged by warnDeprecatedModuleArgs() and tells the caller
  // what to use instead.
  QV_LOG(warning) << parameters;
  if (!logging::isLoggingEnabled()) {
    // One write, so that another thread's output cannot come between the lines.
    const std::string lines =
        std::string("Warning: ") + deprecatedArguments + "\n         " + parameters + "\n";
    // Taken after the text is built and ended with this block, so the lock is held again before
    // the module is created below.
    const ScopedGilRelease released;
    std::cout << lines << std::flush;
  }
  return pyModule<QV_MODULE_RECORDER>(self, self.released([&](CoreServer& core) {
    return core.record(static_cast<int32_t>(flags), duration);
  }));
}

// For "SweeperModule" the text starts with "Create a SweeperModule class."
std::string creates(const char* className) {
  return std::string("Create a ") + className +
         " class. This will start a thread for running an\nasynchronous module.";
}

std::string deprecatedHelp(const char* method) {
  return std::string("DEPRECATED, use ") + method +
         "() without arguments.\n"
         "    timeout_ms: DEPRECATED, ignored";
}

// Registers one or two overloads under the same Python name, told apart by their number of
// arguments: sweep() runs createModule() and sweep(500) runs createModuleDeprecated(). Without the
// deprecated overload, a call with an argument matches nothing and fails in Boost.Python. The help
// strings may be temporaries, as def() copies them.
template <QVModule_enum Kind, CoreServer::handle_t (CoreServer::*create)()>
void defineFactory(ServerClass& server, const char* method, const char* className, bool deprecatedOverload) {
  server.def(method, &createModule<Kind, create>, (bp::arg("self")), creates(className).c_str());
  if (deprecatedOverload) {
    server.def(method, &createModuleDeprecated<Kind, create>, (bp::arg("self"), bp::arg("timeout_ms")),
               deprecatedHelp(method).c_str());
  }
}

} // namespace

// Kind and create function must belong together in each line: Kind selects the Python class that
// wraps the handle, and the compiler does not check that the pair fits.
void defineModuleFactories(ServerClass& server) {
  // The core's record() is overloaded; the type of the template parameter picks the form without
  // arguments. The last argument is false because the older overload takes more than a time-out
  // and is registered by hand below.
  defineFactory<QV_MODULE_RECORDER, &CoreServer::record>(server, "record", "RecorderModule", false);
  // Duration and time-out have no default, so record(0.5) matches neither overload, while
  // record(0.5, 100) runs with flags 1.
  server.def("record", &recordDeprecated,
             (bp::arg("self"), bp::arg("duration_s"), bp::arg("timeout_ms"), bp::arg("flags") = 1),
             "DEPRECATED, use record() without arguments.\n"
             "    duration_s: Maximum recording time for single triggers in [s];\n"
             "                replaced by the module parameter 'buffersize'.\n"
             "    timeout_ms: DEPRECATED, ignored\n"
             "    flags:      Record flags, replaced by the module parameter 'flags'.\n"
             "                FILL   = 0x0001 : Fill holes.\n"
             "                ALIGN  = 0x0002 : Align data that contains a timestamp.\n"
             "                THROW  = 0x0004 : Throw EOFError exception if sample\n"
             "                                  loss is detected.\n"
             "                DETECT = 0x0008 : Just detect data loss holes.");
  // The modules registered with true also accept the old time-out argument; those with false take
  // no arguments at all.
  defineFactory<QV_MODULE_SWEEPER, &CoreServer::sweep>(server, "sweep", "SweeperModule", true);
  defineFactory<QV_MODULE_ZOOMFFT, &CoreServer::zoomFFT>(server, "zoomFFT", "ZoomFFTModule", true);
  defineFactory<QV_MODULE_DEVICESETTINGS, &CoreServer::deviceSettings>(server, "deviceSettings",
                                                                       "DeviceSettingsModule", true);
  defineFactory<QV_MODULE_PIDADVISOR, &CoreServer::pidAdvisor>(server, "pidAdvisor", "PidAdvisorModule",
                                                               true);
  defineFactory<QV_MODULE_PRECOMPENSATIONADVISOR, &CoreServer::precompensationAdvisor>(
      server, "precompensationAdvisor", "PrecompensationAdvisorModule", false);
  defineFactory<QV_MODULE_AWG, &CoreServer::awgModule>(server, "awgModule", "AwgModule", false);
  defineFactory<QV_MODULE_IMPEDANCE, &CoreServer::impedanceModule>(server, "impedanceModule",
                                                                   "ImpedanceModule", false);
  defineFactory<QV_MODULE_MULTIDEVICESYNC, &CoreServer::multiDeviceSyncModule>(
      server, "multiDeviceSyncModule", "MultiDeviceSyncModule", false);
  defineFactory<QV_MODULE_SCOPE, &CoreServer::scopeModule>(server, "scopeModule", "ScopeModule", false);
  defineFactory<QV_MODULE_DATAACQUISITION, &CoreServer::dataAcquisitionModule>(
      server, "dataAcquisitionModule", "DataAcquisitionModule", false);
}

} // namespace vextro
