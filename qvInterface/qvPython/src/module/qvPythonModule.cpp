// The extension module qvPython. Its definition runs once per interpreter,
// at import; it starts no thread, opens no socket and creates no log sink.
// Each group of classes registers itself through one function.

#include <boost/python/docstring_options.hpp>
#include <boost/python/errors.hpp>
#include <boost/python/handle.hpp>
#include <boost/python/object.hpp>
#include <boost/python/scope.hpp>

#include "BuildVersion.hpp"
#include "CoreServer/ApiClientName.hpp"
#include "Discovery/pyDiscovery.hpp"
#include "Module/ExceptionTranslators.hpp"
#include "Module/ListEnum.hpp"
#include "Module/ModuleClasses.hpp"
#include "Module/NumpyScalarConverters.hpp"
#include "NumpyImport.hpp"
#include "Server/ServerClass.hpp"

#ifdef QV_PYTHON_TEST_MODULE_HOOK
#include "TestModuleHook.hpp"
#endif

namespace {

void init_module_qvPython() {
  using namespace vextro;
  importNumpyArrayApi();

  boost::python::scope module;
  module.attr("__doc__") = "Valtor Instruments Corvane Python API Driver.";
  module.attr("__version__") = buildVersion();

  const boost::python::docstring_options docstrings(true, true, false);
  registerExceptionTranslators();
  setApiClientName("Python");
  registerNumpyScalarConverters();

  registerDiscoveryClass();
  registerModuleClasses();
  registerServerClass();
  registerListEnum();
#ifdef QV_PYTHON_TEST_MODULE_HOOK
  registerTestModuleHook();
#endif
}

} // namespace

// As BOOST_PYTHON_MODULE, except that a failed definition fails the import
// with its error (Boost 1.74 returns the half-made module with the error
// still set, which Python reports as a SystemError).
extern "C" BOOST_SYMBOL_EXPORT PyObject* PyInit_qvPython() {
  static PyModuleDef definition = {
      PyModuleDef_HEAD_INIT, "qvPython", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
  PyObject* created = PyModule_Create(&definition);
  if (created == nullptr) {
    return nullptr;
  }
  const boost::python::object module{boost::python::handle<>(created)};
  {
    const boost::python::scope current(module);
    if (boost::python::handle_exception(&init_module_qvPython)) {
      return nullptr;
    }
  }
  return boost::python::incref(module.ptr());
}
