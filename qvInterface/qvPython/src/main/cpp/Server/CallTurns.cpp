#include "Server/CallTurns.hpp"

#include "InterruptCheck.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "ScopedGilRelease.hpp"

#include <algorithm>

namespace vextro {

void CallingThreads::admit() {
  if (inherited()) {
    QV_THROW(QVException(madeBeforeFork));
  }
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_inside.insert(std::this_thread::get_id()).second) {
    QV_THROW(QVException(reentered));
  }
}

bool CallingThreads::inherited() const { return m_generation != forkGeneration(); }

void CallingThreads::release() noexcept {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    std::vector<PendingClear> clears;
    const auto others = std::stable_partition(m_pendingClears.begin(), m_pendingClears.end(),
                                              [self](const PendingClear& clear) { return std::get<0>(clear) != self; });
    std::move(others, m_pendingClears.end(), std::back_inserter(clears));
    m_pendingClears.erase(others, m_pendingClears.end());
    if (clears.empty()) {
      break;
    }
    lock.unlock();
    {
      const ScopedInterruptCheck uninterruptible({});
      for (const auto& clear : clears) {
        clearModuleOfDeletedObject(*std::get<1>(clear), std::get<2>(clear));
      }
      // A core server whose server object went meanwhile goes here.
      clears.clear();
    }
    lock.lock();
  }
  m_inside.erase(self);
}

bool CallingThreads::clearLater(std::shared_ptr<CoreServer> core, CoreServer::handle_t handle) {
  const auto self = std::this_thread::get_id();
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_inside.count(self) == 0) {
    return false;
  }
  m_pendingClears.emplace_back(self, std::move(core), handle);
  return true;
}

void CallTurns::enter() {
  m_threads->admit();
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_holder == std::thread::id() && m_waiting.empty()) {
    m_holder = self;
    return;
  }
  m_waiting.push_back(self);
  lock.unlock();
  // Out of the line, or out of the turn it got, before the lock is taken
  // back: a thread that the interpreter ends at exit parks there.
  ScopedGilRelease release;
  try {
    const ScopedInterruptCheck interrupt([&release] { return release.signalHandlerRaised(); });
    std::unique_lock<std::mutex> waiting(m_mutex);
    awaitTurn(waiting);
  } catch (...) {
    withdraw(self);
    m_threads->release();
    throw;
  }
  if (interpreterEndsThisThread()) {
    leave();
    parkUntilExit();
  }
}

void CallTurns::withdraw(std::thread::id self) noexcept {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), self));
  }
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
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_holder = std::thread::id();
  }
  m_turnFree.notify_all();
  m_threads->release();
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
