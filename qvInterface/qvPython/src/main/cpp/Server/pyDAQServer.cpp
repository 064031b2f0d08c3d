#include "Server/pyDAQServer.hpp"

#include "QVException.hpp"

#include <boost/numeric/conversion/cast.hpp>

#include <functional>

namespace vextro {

namespace {

/// Runs `connect` without the interpreter lock, ended by a raising signal
/// handler as a ReleasedCall is: no other thread knows the object yet.
template <class Connect> void connectReleased(Connect connect) {
  ScopedGilRelease release;
  const ScopedInterruptCheck interrupt([&release] { return release.signalHandlerRaised(); });
  connect();
}

} // namespace

pyDAQServer::pyDAQServer()
    : m_core(std::make_shared<CoreServer>()), m_alive(std::make_shared<pyDAQServerAlive>()) {
  connectReleased([this] { m_core->createDefaultImpl(); });
}

pyDAQServer::pyDAQServer(const std::string& host, uint16_t port) : pyDAQServer(host, port, 1) {}

pyDAQServer::pyDAQServer(const std::string& host, uint16_t port, uint64_t apiLevel)
    : m_core(std::make_shared<CoreServer>()), m_alive(std::make_shared<pyDAQServerAlive>()) {
  const auto level = boost::numeric_cast<uint32_t>(apiLevel);
  connectReleased([&] { m_core->createImpl(host, port, level); });
}

pyDAQServer::~pyDAQServer() {
  m_alive->clear();
  m_alive.reset();
}

namespace {

[[noreturn]] void refuseCall() {
  QV_THROW(QVException("The qvDAQServer object is in use by a call of another thread."));
}

using WhenInUse = pyDAQServer::ReleasedCall::WhenInUse;

/// A holder that refuses other threads' calls refuses this one too, also
/// when it takes over while this one waits.
void refuseIfHolderRefuses(const std::atomic<bool>& holderRefuses, WhenInUse whenInUse) {
  if (whenInUse != WhenInUse::wait && holderRefuses) {
    refuseCall();
  }
}

/// Until the current holder of `inUse` is done, with the interpreter running
/// and, unless `wait`, a raising signal handler ending the wait.
void awaitHolder(std::timed_mutex& inUse, const std::atomic<bool>& holderRefuses, WhenInUse whenInUse) {
  ScopedGilRelease release;
  const ScopedInterruptCheck interrupt(whenInUse == WhenInUse::wait ? std::function<bool()>() : [&release] {
    return release.signalHandlerRaised();
  });
  while (!inUse.try_lock_for(interruptCheckPeriod)) {
    refuseIfHolderRefuses(holderRefuses, whenInUse);
    checkInterrupt();
  }
  inUse.unlock();
}

/// The in-use mark, taken with the interpreter lock held. Waiting, the
/// interpreter runs until the current holder is done, then the mark is
/// tried again with the lock held.
std::unique_lock<std::timed_mutex>
enterReleasedCall(std::timed_mutex& inUse, const std::atomic<bool>& holderRefuses, WhenInUse whenInUse) {
  for (;;) {
    std::unique_lock<std::timed_mutex> entered(inUse, std::try_to_lock);
    if (entered) {
      return entered;
    }
    refuseIfHolderRefuses(holderRefuses, whenInUse);
    awaitHolder(inUse, holderRefuses, whenInUse);
  }
}

} // namespace

void pyDAQServerAlive::checkNotInUse() {
  const std::unique_lock<std::timed_mutex> probe(m_inUse, std::try_to_lock);
  if (!probe) {
    refuseCall();
  }
}

CoreServer& pyDAQServer::core() {
  m_alive->checkNotInUse();
  return *m_core;
}

pyDAQServer::ReleasedCall::ReleasedCall(pyDAQServer& server) : ReleasedCall(server, WhenInUse::refuse) {}

pyDAQServer::ReleasedCall::ReleasedCall(pyDAQServer& server, WhenInUse whenInUse)
    : ReleasedCall(server.m_alive, server.m_core, whenInUse) {}

pyDAQServer::ReleasedCall::ReleasedCall(std::shared_ptr<pyDAQServerAlive> alive,
                                        std::shared_ptr<CoreServer> core, WhenInUse whenInUse)
    : m_alive(std::move(alive)), m_core(std::move(core)),
      m_inUse(enterReleasedCall(m_alive->m_inUse, m_alive->m_holderRefuses, whenInUse)),
      m_interrupt([this] { return m_release.signalHandlerRaised(); }) {
  m_alive->m_holderRefuses = whenInUse == WhenInUse::refuse;
}

pyDAQServer::ReleasedCall::~ReleasedCall() {
  // Before the lock is taken back: a core server whose server object went
  // meanwhile stops its modules without holding up the interpreter, and
  // without a check that could throw here.
  const ScopedInterruptCheck uninterruptible({});
  m_core.reset();
  m_alive->m_holderRefuses = false;
  m_inUse.unlock();
}

} // namespace vextro
