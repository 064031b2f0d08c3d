#include "Module/ExceptionTranslators.hpp"

#include <boost/python/exception_translator.hpp>

namespace vextro {

void translateQVException(const QVException& e) {
  PyErr_SetString(PyExc_RuntimeError, e.what());
}

void translateSampleLoss(const QVAPISampleLoss& e) {
  PyErr_SetString(PyExc_EOFError, e.what());
}

void registerExceptionTranslators() {
  // Tried last registered first: the sample loss before its base class.
  boost::python::register_exception_translator<QVException>(&translateQVException);
  boost::python::register_exception_translator<QVAPISampleLoss>(&translateSampleLoss);
}

} // namespace vextro
