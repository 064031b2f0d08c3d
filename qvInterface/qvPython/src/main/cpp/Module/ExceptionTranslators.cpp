#include "Module/ExceptionTranslators.hpp"

#include <boost/python/exception_translator.hpp>

namespace vextro {

namespace {

/// A signal handler's exception goes first: the one a wait's signal check
/// left pending, or one a handler raises now for a signal that came during
/// the call. Left for later, it would break the printing of this error's
/// traceback instead.
bool signalHandlerRaised() {
  return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
}

} // namespace

void translateQVException(const QVException& e) {
  if (!signalHandlerRaised()) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
}

void translateSampleLoss(const QVAPISampleLoss& e) {
  if (!signalHandlerRaised()) {
    PyErr_SetString(PyExc_EOFError, e.what());
  }
}

void registerExceptionTranslators() {
  // Tried last registered first: the sample loss before its base class.
  boost::python::register_exception_translator<QVException>(&translateQVException);
  boost::python::register_exception_translator<QVAPISampleLoss>(&translateSampleLoss);
}

} // namespace vextro
