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

private:
  PyThreadState* m_state;
};

} // namespace vextro
