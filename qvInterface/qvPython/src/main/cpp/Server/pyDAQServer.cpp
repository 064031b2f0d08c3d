#include "Server/pyDAQServer.hpp"

#include "QVException.hpp"

#include <boost/numeric/conversion/cast.hpp>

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

/// The in-use mark, taken with the interpreter lock held. Waiting, the
/// interpreter runs until the current holder is done, then the mark is
/// tried again with the lock held.
std::unique_lock<std::mutex> enterReleasedCall(std::mutex& inUse, pyDAQServer::ReleasedCall::WhenInUse whenInUse) {
  for (;;) {
    std::unique_lock<std::mutex> entered(inUse, std::try_to_lock);
    if (entered) {
      return entered;
    }
    if (whenInUse == pyDAQServer::ReleasedCall::WhenInUse::refuse) {
      refuseCall();
    }
    const ScopedGilRelease release;
    const std::lock_guard<std::mutex> waited(inUse);
  }
}

} // namespace

void pyDAQServerAlive::checkNotInUse() {
  const std::unique_lock<std::mutex> probe(m_inUse, std::try_to_lock);
  if (!probe) {
    refuseCall();
  }
}

CoreServer& pyDAQServer::core() {
  m_alive->checkNotInUse();
  return *m_core;
}

pyDAQServer::ReleasedCall::ReleasedCall(pyDAQServer& server)
    : ReleasedCall(server.m_alive, server.m_core, WhenInUse::refuse) {}

pyDAQServer::ReleasedCall::ReleasedCall(std::shared_ptr<pyDAQServerAlive> alive, std::shared_ptr<CoreServer> core,
                                        WhenInUse whenInUse)
    : m_alive(std::move(alive)), m_core(std::move(core)), m_inUse(enterReleasedCall(m_alive->m_inUse, whenInUse)),
      m_interrupt([this] { return m_release.signalHandlerRaised(); }) {}

pyDAQServer::ReleasedCall::~ReleasedCall() {
  // Before the lock is taken back: a core server whose server object went
  // meanwhile stops its modules without holding up the interpreter, and
  // without a check that could throw here.
  const ScopedInterruptCheck uninterruptible({});
  m_core.reset();
  m_inUse.unlock();
}

} // namespace vextro
