#include "NumpyImport.hpp"

#include <boost/python/errors.hpp>

#define QV_NUMPY_IMPORT_UNIT
#include "NumpyApi.hpp"

namespace vextro {

void importNumpyArrayApi() {
  if (_import_array() < 0) {
    PyErr_SetString(PyExc_ImportError, "Failed to import numpy. Is it installed?");
    boost::python::throw_error_already_set();
  }
}

} // namespace vextro
