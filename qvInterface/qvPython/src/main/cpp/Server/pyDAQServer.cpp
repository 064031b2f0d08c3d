#include "Server/pyDAQServer.hpp"

#include "QVException.hpp"

#include <boost/numeric/conversion/cast.hpp>

namespace vextro {

pyDAQServer::pyDAQServer()
    : m_core(std::make_shared<CoreServer>()), m_alive(std::make_shared<pyDAQServerAlive>()) {
  m_core->createDefaultImpl();
}

pyDAQServer::pyDAQServer(const std::string& host, uint16_t port) : pyDAQServer(host, port, 1) {}

pyDAQServer::pyDAQServer(const std::string& host, uint16_t port, uint64_t apiLevel)
    : m_core(std::make_shared<CoreServer>()), m_alive(std::make_shared<pyDAQServerAlive>()) {
  m_core->createImpl(host, port, boost::numeric_cast<uint32_t>(apiLevel));
}

pyDAQServer::~pyDAQServer() {
  m_alive->clear();
  m_alive.reset();
}

namespace {

[[noreturn]] void refuseCall() {
  QV_THROW(QVException("The qvDAQServer object is in use by a call of another thread."));
}

} // namespace

pyDAQServer& pyDAQServer::enterReleasedCall() {
  bool expected = false;
  if (!m_inUse.compare_exchange_strong(expected, true)) {
    refuseCall();
  }
  return *this;
}

CoreServer& pyDAQServer::core() {
  if (m_inUse.load()) {
    refuseCall();
  }
  return *m_core;
}

pyDAQServer::ReleasedCall::ReleasedCall(pyDAQServer& server)
    : m_server(server.enterReleasedCall()), m_core(server.m_core) {}

pyDAQServer::ReleasedCall::~ReleasedCall() {
  // Before the lock is taken back: the core is no longer used here.
  m_server.m_inUse.store(false);
}

} // namespace vextro
