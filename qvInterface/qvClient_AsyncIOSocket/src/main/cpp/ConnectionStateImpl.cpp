/*
 * Ends sessions and resets what was noted about the server; the destructor, disconnect and
 * closeSession form one chain down to the engine.
 */
#include "ConnectionStateImpl.hpp"

#include "QVException.hpp"

namespace vextro {

ConnectionStateImpl::ConnectionStateImpl() = default;

ConnectionStateImpl::~ConnectionStateImpl() {
  disconnect();
}

void ConnectionStateImpl::setCancelCallback(const std::shared_ptr<CancelCallback>& callback) {
  m_cancelCallback = callback;
}

void ConnectionStateImpl::setProgressCallback(const std::shared_ptr<ProgressCallback>& callback) {
  m_progressCallback = callback;
}

void ConnectionStateImpl::closeSession() {
  // Trackers hold records of the engine's queue, so they go before the engine clears it.
  m_scopeTrackers.clear();
  m_engine.closeSession();
  m_apiLevel = QV_API_LEVEL1;
  clearServerFlags();
}

void ConnectionStateImpl::disconnect() {
  closeSession();
  m_engine.clearMessage();
}

void ConnectionStateImpl::clearServerFlags() {
  m_legacyServer = false;
  m_transactionsSupported = false;
  m_highLevelGetSupported = false;
}

} // namespace vextro
