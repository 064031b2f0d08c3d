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

// The request operations below are not built yet; each says so instead of
// pretending to work.

void ConnectionStateImpl::notImplemented(const char* operation) {
  QV_THROW(QVAPIException(std::string("ConnectionState::") + operation + " is not implemented yet."));
}

std::vector<std::string> ConnectionStateImpl::listNodes(const std::string&, uint32_t) {
  notImplemented("listNodes");
}
void ConnectionStateImpl::listNodesLegacy(const std::string&, char*, uint32_t, uint32_t) {
  notImplemented("listNodesLegacy");
}
std::string ConnectionStateImpl::listNodesJSON(const std::string&, uint32_t) {
  notImplemented("listNodesJSON");
}
void ConnectionStateImpl::update() {
  notImplemented("update");
}
void ConnectionStateImpl::connectDevice(const std::string&, const std::string&, const char*) {
  notImplemented("connectDevice");
}
void ConnectionStateImpl::disconnectDevice(const std::string&) {
  notImplemented("disconnectDevice");
}
void ConnectionStateImpl::getDoubleData(const std::string&, QVDoubleData&) {
  notImplemented("getDoubleData");
}
void ConnectionStateImpl::getComplexData(const std::string&, std::complex<double>&) {
  notImplemented("getComplexData");
}
void ConnectionStateImpl::getIntegerData(const std::string&, QVIntegerData&) {
  notImplemented("getIntegerData");
}
void ConnectionStateImpl::getBinaryData(const std::string&, uint8_t*, uint32_t&, uint32_t) {
  notImplemented("getBinaryData");
}
void ConnectionStateImpl::getSample(const std::string&, void*, uint32_t, uint16_t) {
  notImplemented("getSample");
}
void ConnectionStateImpl::setDoubleData(const std::string&, const double*, SetValueMode_enum) {
  notImplemented("setDoubleData");
}
void ConnectionStateImpl::setIntegerData(const std::string&, const int64_t*, SetValueMode_enum) {
  notImplemented("setIntegerData");
}
void ConnectionStateImpl::setComplexData(const std::string&, SetValueMode_enum, double, double) {
  notImplemented("setComplexData");
}
void ConnectionStateImpl::setBinaryData(const std::string&, const uint8_t*, const uint32_t*, uint32_t,
                                        SetValueMode_enum) {
  notImplemented("setBinaryData");
}
void ConnectionStateImpl::sync() {
  notImplemented("sync");
}
void ConnectionStateImpl::echoDevice(const std::string&) {
  notImplemented("echoDevice");
}
void ConnectionStateImpl::subscribe(const std::string&, bool) {
  notImplemented("subscribe");
}
bool ConnectionStateImpl::subscribeAsync(const std::string&, bool, uint32_t) {
  notImplemented("subscribeAsync");
}
void ConnectionStateImpl::poll(QVEvent*, uint32_t) {
  notImplemented("poll");
}
void ConnectionStateImpl::getValueAsPollData(const std::string&) {
  notImplemented("getValueAsPollData");
}
bool ConnectionStateImpl::getValueAsPollDataAsync(const std::string&, uint32_t) {
  notImplemented("getValueAsPollDataAsync");
}
void ConnectionStateImpl::setVector(const std::string&, const void*, QVVectorElementType_enum, uint64_t,
                                    SetValueMode_enum) {
  notImplemented("setVector");
}
void ConnectionStateImpl::beginTransaction() {
  notImplemented("beginTransaction");
}
void ConnectionStateImpl::endTransaction() {
  notImplemented("endTransaction");
}

} // namespace vextro
