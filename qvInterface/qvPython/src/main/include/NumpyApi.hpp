#pragma once
// numpy's C array interface for every source that calls it directly. The
// interface is one table of function pointers per extension module:
// NumpyImport.cpp defines it and fills it at module load
// (importNumpyArrayApi); every other source, here or in the module, only
// declares it by including this header. Include it after the Boost.Python
// headers, which bring in Python.h first.

#include <boost/python/detail/wrap_python.hpp>

#define PY_ARRAY_UNIQUE_SYMBOL vextro_qvPython_ARRAY_API
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#ifndef QV_NUMPY_IMPORT_UNIT
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>
