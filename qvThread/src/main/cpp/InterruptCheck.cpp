/*
 * Lets a waiting thread poll a callback and end its wait with an exception. Checks nest per
 * thread: the constructor installs the new one and the destructor restores the previous, so they
 * must be destroyed in reverse order.
 */
#include "InterruptCheck.hpp"

#include "QVException.hpp"

#include <utility>

namespace vextro {

namespace {
thread_local ScopedInterruptCheck* installedCheck = nullptr;
} // namespace

ScopedInterruptCheck::ScopedInterruptCheck(std::function<bool()> check, InterruptEnds ends)
    : m_check(std::move(check)), m_ends(ends), m_lastCheck(std::chrono::steady_clock::now()), m_previous(installedCheck) {
  installedCheck = this;
}

ScopedInterruptCheck::~ScopedInterruptCheck() {
  installedCheck = m_previous;
}

bool interruptCheckInstalled() {
  return installedCheck != nullptr && installedCheck->m_check;
}

void checkInterrupt() {
  if (!interruptCheckInstalled()) {
    return;
  }
  ScopedInterruptCheck& installed = *installedCheck;
  if (installed.m_ended) {
    QV_THROW(QVInterruptException("Wait interrupted."));
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - installed.m_lastCheck < interruptCheckPeriod) {
    return;
  }
  installed.m_lastCheck = now;
  if (installed.m_check()) {
    if (installed.m_ends == InterruptEnds::firstWait) {
      // Without its function the check counts as not installed, so later waits run on; in the
      // other case m_ended makes each later call throw at once.
      installed.m_check = nullptr;
    } else {
      installed.m_ended = true;
    }
    QV_THROW(QVInterruptException("Wait interrupted."));
  }
}

} // namespace vextro
