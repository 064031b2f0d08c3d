#pragma once
// A check that the long waits of one thread run while they wait, so that
// the caller can end a wait early (the Python binding ends it on Ctrl-C).
// A wait wakes at least every `interruptCheckPeriod` and calls
// `checkInterrupt`; a thread without a check waits as it always did.

#include <chrono>
#include <functional>

namespace vextro {

constexpr std::chrono::milliseconds interruptCheckPeriod{25};

/// Installs `check` for the calling thread while the guard lives; the check
/// installed before comes back after it. `check` returns true to end the
/// wait. An empty `check` makes the waits of its scope uninterruptible.
class ScopedInterruptCheck {
public:
  explicit ScopedInterruptCheck(std::function<bool()> check);
  ~ScopedInterruptCheck();
  ScopedInterruptCheck(const ScopedInterruptCheck&) = delete;
  ScopedInterruptCheck& operator=(const ScopedInterruptCheck&) = delete;

private:
  std::function<bool()> m_check;
  std::chrono::steady_clock::time_point m_lastCheck;
  ScopedInterruptCheck* m_previous;
  friend void checkInterrupt();
  friend bool interruptCheckInstalled();
};

/// Runs the calling thread's check once `interruptCheckPeriod` has passed
/// since it last ran (or was installed). QVInterruptException "Wait
/// interrupted." when it asks to end the wait; from then on the check is
/// not run again while it stays installed, so that clean-up waits finish.
void checkInterrupt();

/// True while the calling thread has a non-empty check that has not ended a
/// wait yet.
bool interruptCheckInstalled();

/// The longest a wait with `remaining` time left sleeps before it checks.
template <class Duration> Duration interruptSlice(Duration remaining) {
  if (!interruptCheckInstalled()) {
    return remaining;
  }
  const auto period = std::chrono::duration_cast<Duration>(interruptCheckPeriod);
  return remaining < period ? remaining : period;
}

} // namespace vextro
