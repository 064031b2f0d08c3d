// The operations that CoreServer forwards to its connection unchanged.

#include "CoreServer/CoreServer.hpp"

namespace vextro {

// As in the other getters here that assign to a reference, the assignment happens after the
// connection call has returned, so an exception leaves the caller's variable as it was. Without an
// implementation, connection() itself throws.
void CoreServer::getConnectionAPILevel(QVAPIVersion_enum& level) { level = connection().getConnectionAPILevel(); }

void CoreServer::update() { connection().update(); }

void CoreServer::disconnectDevice(const std::string& serial) { connection().disconnectDevice(serial); }

// Makes the same connection call as flush().
void CoreServer::sync() { connection().sync(); }

void CoreServer::echoDevice(const std::string& device) { connection().echoDevice(device); }

std::vector<std::string> CoreServer::listNodes(const std::string& path, uint32_t flags) {
  return connection().listNodes(path, flags);
}

// The implementation's help() builds its text from this same connection call, with flags fixed at
// 7.
std::string CoreServer::listNodesJSON(const std::string& path, uint32_t flags) {
  return connection().listNodesJSON(path, flags);
}

void CoreServer::logOff() { connection().logOff(); }

// The target type is chosen by the method and not by the node: path goes to the connection as
// given, without a check or a change of case here.
void CoreServer::getDouble(const std::string& path, double& value) { value = connection().getDouble(path); }

void CoreServer::getComplex(const std::string& path, std::complex<double>& value) {
  value = connection().getComplex(path);
}

void CoreServer::getInt(const std::string& path, int64_t& value) { value = connection().getInt(path); }

// The vector is replaced as a whole, so its earlier content and size do not matter.
void CoreServer::getByte(const std::string& path, std::vector<uint8_t>& value) { value = connection().getByte(path); }

void CoreServer::getString(const std::string& path, std::string& value) { value = connection().getString(path); }

void CoreServer::getSample(const std::string& path, qvDemodSample& value) { value = connection().getSample(path); }

void CoreServer::getDIO(const std::string& path, qvDioSample& value) { value = connection().getDIO(path); }

void CoreServer::getAuxInSample(const std::string& path, qvAuxInSample& value) {
  value = connection().getAuxInSample(path);
}

// Returns the nodes directly, unlike the single-value getters; getLegacy() has the same signature
// but uses a separate connection call.
std::vector<qvNode::Ptr_t> CoreServer::get(const std::string& path, uint32_t flags) {
  return connection().get(path, flags);
}

void CoreServer::getAsEvent(const std::string& path) { connection().getAsEvent(path); }

// The tag and the boolean result pass through untouched; this layer keeps no record of outstanding
// requests.
bool CoreServer::getAsEventAsync(const std::string& path, uint32_t tag) {
  return connection().getAsEventAsync(path, tag);
}

void CoreServer::subscribe(const std::string& path) { connection().subscribe(path); }

// Differs from subscribe() in taking a tag and handing the connection's boolean result back to the
// caller.
bool CoreServer::subscribeAsync(const std::string& path, uint32_t tag) {
  return connection().subscribeAsync(path, tag);
}

void CoreServer::unsubscribe(const std::string& path) { connection().unsubscribe(path); }

void CoreServer::setDouble(const std::string& path, double value) { connection().setDouble(path, value); }

// Takes the two parts as separate doubles, while getComplex() delivers them as one std::complex.
void CoreServer::setComplex(const std::string& path, double real, double imaginary) {
  connection().setComplex(path, real, imaginary);
}

void CoreServer::setInt(const std::string& path, int64_t value) { connection().setInt(path, value); }

void CoreServer::setByte(const std::string& path, const std::vector<uint8_t>& value) {
  connection().setByte(path, value);
}

void CoreServer::setString(const std::string& path, const std::string& value) {
  connection().setString(path, value);
}

// Only the pointer, the element type and the count are passed on, so the caller must make sure
// that they describe the memory behind data.
void CoreServer::setVector(const std::string& path, const void* data, QVVectorElementType_enum elementType,
                           uint64_t count) {
  connection().setVector(path, data, elementType, count);
}

// Nothing is returned or written back, in contrast to syncSetDouble().
void CoreServer::asyncSetDouble(const std::string& path, double value) { connection().asyncSetDouble(path, value); }

void CoreServer::asyncSetInt(const std::string& path, int64_t value) { connection().asyncSetInt(path, value); }

void CoreServer::asyncSetByte(const std::string& path, const std::vector<uint8_t>& value) {
  connection().asyncSetByte(path, value);
}

void CoreServer::asyncSetString(const std::string& path, const std::string& value) {
  connection().asyncSetString(path, value);
}

// value is both input and output: the requested number is passed to the connection, then
// overwritten with the number it returns. If the call throws, the request is still in value.
void CoreServer::syncSetDouble(const std::string& path, double& value) {
  value = connection().syncSetDouble(path, value);
}

void CoreServer::syncSetInt(const std::string& path, int64_t& value) { value = connection().syncSetInt(path, value); }

// Unlike the numeric variants, this assigns no result itself; any change to value is left to the
// connection.
void CoreServer::syncSetByte(const std::string& path, std::vector<uint8_t>& value) {
  connection().syncSetByte(path, value);
}

void CoreServer::syncSetString(const std::string& path, std::string& value) {
  connection().syncSetString(path, value);
}

// No transaction state is kept in this class, so pairing this with endTransaction() and placing
// the transactional setters between them is up to the caller.
void CoreServer::beginTransaction() { connection().beginTransaction(); }

void CoreServer::endTransaction() { connection().endTransaction(); }

void CoreServer::transactionalSetDouble(const std::string& path, double value) {
  connection().transactionalSetDouble(path, value);
}

void CoreServer::transactionalSetComplex(const std::string& path, double real, double imaginary) {
  connection().transactionalSetComplex(path, real, imaginary);
}

void CoreServer::transactionalSetInt(const std::string& path, int64_t value) {
  connection().transactionalSetInt(path, value);
}

void CoreServer::transactionalSetByte(const std::string& path, const std::vector<uint8_t>& value) {
  connection().transactionalSetByte(path, value);
}

// Takes the same arguments as setVector(), and the same demand on data, elementType and count
// applies.
void CoreServer::transactionalSetVector(const std::string& path, const void* data,
                                        QVVectorElementType_enum elementType, uint64_t count) {
  connection().transactionalSetVector(path, data, elementType, count);
}

// Reads from the same connection as poll(), so both draw on one stream of events. The result is a
// node, while pollEventRaw() fills an event that the caller owns.
qvNode::Ptr_t CoreServer::pollEvent(uint32_t timeoutMilliseconds) {
  return connection().pollEvent(timeoutMilliseconds);
}

void CoreServer::pollEventRaw(QVEvent& event, uint32_t timeoutMilliseconds) {
  connection().pollEventRaw(event, timeoutMilliseconds);
}

void CoreServer::programRT(const std::string& device, const std::string& fileName) {
  connection().programRT(device, fileName);
}

// poll() asks the connection for this same value whenever it prepares a new node.
double CoreServer::getTimeBase(const std::string& path) { return connection().getTimeBase(path); }

} // namespace vextro
