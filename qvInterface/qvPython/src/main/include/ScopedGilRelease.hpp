#pragma once
// Releases the Python interpreter lock for the lifetime of the guard, for
// waits on the data server. Construct it holding the lock; touch no Python
// object until it is gone.
//
// At exit the interpreter ends every other thread that asks for the lock
// back by unwinding it from inside the request, which no destructor may let
// pass. A thread that finds the interpreter finalizing parks without the
// lock instead, until the process ends; its waits end at their next signal
// check, so that it lets go of its turn, connection and mutexes first.

#include <boost/python/detail/wrap_python.hpp>

#include <cxxabi.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vextro {

/// True while the interpreter finalizes and the caller is not the thread
/// that finalizes it (the process's first thread).
inline bool interpreterEndsThisThread() noexcept {
  return _Py_IsFinalizing() != 0 && ::gettid() != ::getpid();
}

/// Blocks the calling thread, holding nothing of the interpreter, until the
/// process ends.
[[noreturn]] inline void parkUntilExit() noexcept {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

/// PyEval_RestoreThread, except for a thread that the interpreter ends: it
/// parks, also when finalization begins while it waits for the lock.
inline void takeInterpreterBack(PyThreadState* state) noexcept {
  if (interpreterEndsThisThread()) {
    parkUntilExit();
  }
  try {
    PyEval_RestoreThread(state);
  } catch (abi::__forced_unwind&) {
    parkUntilExit();
  }
}

class ScopedGilRelease {
public:
  ScopedGilRelease() : m_state(PyEval_SaveThread()) {}
  ~ScopedGilRelease() { takeInterpreterBack(m_state); }
  ScopedGilRelease(const ScopedGilRelease&) = delete;
  ScopedGilRelease& operator=(const ScopedGilRelease&) = delete;

  /// Takes the lock back for the interpreter's signal check (the SIGINT
  /// handler runs here): true when a handler raised, whose exception is then
  /// pending in this thread. True without the lock, and nothing pending, for
  /// a thread that the interpreter ends: its wait ends as if interrupted.
  bool signalHandlerRaised() {
    if (interpreterEndsThisThread()) {
      return true;
    }
    takeInterpreterBack(m_state);
    const bool raised = PyErr_CheckSignals() != 0;
    m_state = PyEval_SaveThread();
    return raised;
  }

private:
  PyThreadState* m_state;
};

} // namespace vextro
