#pragma once
// Releases the Python interpreter lock for the lifetime of the guard, for
// waits on the data server. Construct it holding the lock; touch no Python
// object until it is gone.

#include <boost/python/detail/wrap_python.hpp>

namespace vextro {

class ScopedGilRelease {
public:
  ScopedGilRelease() : m_state(PyEval_SaveThread()) {}
  ~ScopedGilRelease() { PyEval_RestoreThread(m_state); }
  ScopedGilRelease(const ScopedGilRelease&) = delete;
  ScopedGilRelease& operator=(const ScopedGilRelease&) = delete;

  /// Takes the lock back for the interpreter's signal check (the SIGINT
  /// handler runs here): true when a handler raised, whose exception is then
  /// pending in this thread.
  bool signalHandlerRaised() {
    PyEval_RestoreThread(m_state);
    const bool raised = PyErr_CheckSignals() != 0;
    m_state = PyEval_SaveThread();
    return raised;
  }

private:
  PyThreadState* m_state;
};

} // namespace vextro
