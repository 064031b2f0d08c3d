#pragma once
// A check that the long waits of one thread run while they wait, so that
// the caller can end a wait early (the Python binding ends it on Ctrl-C).
// A wait wakes at least every `interruptCheckPeriod` and calls
// `checkInterrupt`; a thread without a check waits as it always did.

#include <chrono>
#include <functional>
#include <type_traits>

namespace vextro {

constexpr std::chrono::milliseconds interruptCheckPeriod{25};

/// Which waits a check that asked to end one ends.
enum class InterruptEnds {
  /// Only that wait: the waits of the clean-up after it finish.
  firstWait,
  /// That wait and every later one at once: a worker that was told to stop
  /// does not wait for anybody any more.
  everyWait
};

/// Installs `check` for the calling thread while the guard lives; the check
/// installed before comes back after it. `check` returns true to end the
/// wait. An empty `check` makes the waits of its scope uninterruptible.
class ScopedInterruptCheck {
public:
  explicit ScopedInterruptCheck(std::function<bool()> check, InterruptEnds ends = InterruptEnds::firstWait);
  ~ScopedInterruptCheck();
  ScopedInterruptCheck(const ScopedInterruptCheck&) = delete;
  ScopedInterruptCheck& operator=(const ScopedInterruptCheck&) = delete;

private:
  std::function<bool()> m_check;
  InterruptEnds m_ends;
  bool m_ended = false;
  std::chrono::steady_clock::time_point m_lastCheck;
  ScopedInterruptCheck* m_previous;
  friend void checkInterrupt();
  friend bool interruptCheckInstalled();
};

/// Runs the calling thread's check once `interruptCheckPeriod` has passed
/// since it last ran (or was installed). QVInterruptException "Wait
/// interrupted." when it asks to end the wait; from then on a `firstWait`
/// check is not run again while it stays installed, so that clean-up waits
/// finish, and an `everyWait` check ends every later wait at once.
void checkInterrupt();

/// True while the calling thread has a non-empty check (a `firstWait` one
/// until it has ended a wait).
bool interruptCheckInstalled();

/// The longest a wait with `remaining` time left sleeps before it checks,
/// in the finer of `remaining`'s unit and the period's, so that a time-out
/// in seconds is cut into periods rather than truncated to zero.
template <class Rep, class Period>
std::common_type_t<std::chrono::duration<Rep, Period>, decltype(interruptCheckPeriod)>
interruptSlice(std::chrono::duration<Rep, Period> remaining) {
  using Slice = std::common_type_t<std::chrono::duration<Rep, Period>, decltype(interruptCheckPeriod)>;
  const Slice whole = remaining;
  if (!interruptCheckInstalled()) {
    return whole;
  }
  const Slice period = interruptCheckPeriod;
  return whole < period ? whole : period;
}

} // namespace vextro
