#include "Server/CallTurns.hpp"

#include "InterruptCheck.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "ScopedGilRelease.hpp"

#include <algorithm>

namespace vextro {

bool CallTurns::insideLocked(std::thread::id thread) const {
  return m_holder == thread || std::find(m_waiting.begin(), m_waiting.end(), thread) != m_waiting.end();
}

void CallTurns::enter() {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_mutex);
  if (insideLocked(self)) {
    lock.unlock();
    QV_THROW(QVException(reentered));
  }
  if (m_holder == std::thread::id() && m_waiting.empty()) {
    m_holder = self;
    return;
  }
  m_waiting.push_back(self);
  lock.unlock();
  try {
    ScopedGilRelease release;
    const ScopedInterruptCheck interrupt([&release] { return release.signalHandlerRaised(); });
    std::unique_lock<std::mutex> waiting(m_mutex);
    awaitTurn(waiting);
  } catch (...) {
    withdraw(self);
    throw;
  }
}

void CallTurns::withdraw(std::thread::id self) noexcept {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), self));
  if (m_holder == std::thread::id() && m_waiting.empty() && !m_pendingClears.empty()) {
    // Modules left to the turn for this call: nobody else comes to clear them.
    m_holder = self;
    lock.unlock();
    leave();
    return;
  }
  lock.unlock();
  m_turnFree.notify_all();
}

void CallTurns::awaitTurn(std::unique_lock<std::mutex>& lock) {
  const auto self = std::this_thread::get_id();
  while (m_holder != std::thread::id() || m_waiting.front() != self) {
    m_turnFree.wait_for(lock, interruptCheckPeriod);
    if (m_holder != std::thread::id() || m_waiting.front() != self) {
      // The signal check takes the interpreter lock, which a thread that
      // waits for this mutex may hold.
      lock.unlock();
      checkInterrupt();
      lock.lock();
    }
  }
  m_waiting.pop_front();
  m_holder = self;
}

void CallTurns::leave() noexcept {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_pendingClears.empty()) {
    std::vector<PendingClear> clears;
    clears.swap(m_pendingClears);
    lock.unlock();
    {
      const ScopedInterruptCheck uninterruptible({});
      for (const auto& clear : clears) {
        clearModuleOfDeletedObject(*clear.first, clear.second);
      }
      // A core server whose server object went meanwhile goes here.
      clears.clear();
    }
    lock.lock();
  }
  m_holder = std::thread::id();
  lock.unlock();
  m_turnFree.notify_all();
}

bool CallTurns::clearLater(std::shared_ptr<CoreServer> core, CoreServer::handle_t handle) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_holder == std::thread::id() && m_waiting.empty()) {
    m_holder = std::this_thread::get_id();
    return false;
  }
  m_pendingClears.emplace_back(std::move(core), handle);
  return true;
}

void clearModuleOfDeletedObject(CoreServer& core, CoreServer::handle_t handle) noexcept {
  try {
    try {
      core.modClear(handle);
    } catch (const std::exception& failure) {
      // The core server raises a stored module failure before it looks the
      // handle up; the failure is raised once, so the module goes now.
      QV_LOG(error) << "A module failure was raised while a deleted module object released its module: "
                    << failure.what();
      core.modClear(handle);
    }
  } catch (const std::exception& failure) {
    QV_LOG(error) << "A deleted module object could not release its module: " << failure.what();
  }
}

} // namespace vextro
