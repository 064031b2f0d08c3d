#include "NumpyImport.hpp"

#include <boost/python/errors.hpp>

#define QV_NUMPY_IMPORT_UNIT
#include "NumpyApi.hpp"

namespace vextro {

namespace {

/// numpy's own failure to import says why in its own words; the name of
/// the module that failed is added in front of it as the cause.
void nameFailedNumpyImport() {
  if (!PyErr_ExceptionMatches(PyExc_ImportError)) {
    return;
  }
  PyObject *type, *cause, *traceback;
  PyErr_Fetch(&type, &cause, &traceback);
  PyErr_NormalizeException(&type, &cause, &traceback);
  if (traceback != nullptr) {
    PyException_SetTraceback(cause, traceback);
    Py_DECREF(traceback);
  }
  Py_DECREF(type);
  PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
  PyObject *outerType, *outer, *outerTraceback;
  PyErr_Fetch(&outerType, &outer, &outerTraceback);
  PyErr_NormalizeException(&outerType, &outer, &outerTraceback);
  PyException_SetCause(outer, cause);
  PyErr_Restore(outerType, outer, outerTraceback);
}

} // namespace

void importNumpyArrayApi() {
  if (_import_array() < 0) {
    nameFailedNumpyImport();
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, "Failed to import numpy. Is it installed?");
    boost::python::throw_error_already_set();
  }
}

} // namespace vextro
