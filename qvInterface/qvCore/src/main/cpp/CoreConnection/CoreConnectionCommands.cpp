/*
 * Writes a command to the log and then forwards it to the client, so the entry exists even if the
 * client call throws. The second half supplies events to the polling code. There the order
 * matters: events set aside in m_heldEvents go out before the client's queued records, and the
 * client is polled only when neither has one.
 */
#include "CoreConnection/CoreConnection.hpp"

#include "CommandLog/CommandLogCodes.hpp"

namespace vextro {

void CoreConnection::subscribe(const std::string& path) {
  m_writer.logPath(LOG_SUBSCRIBE, path);
  m_client->subscribe(path, true);
}

void CoreConnection::unsubscribe(const std::string& path) {
  m_writer.logPath(LOG_UNSUBSCRIBE, path);
  m_client->subscribe(path, false);
}

bool CoreConnection::subscribeAsync(const std::string& path, uint32_t tag) {
  m_writer.logPath(LOG_SUBSCRIBE, path);
  return m_client->subscribeAsync(path, true, tag);
}

bool CoreConnection::unsubscribeAsync(const std::string& path, uint32_t tag) {
  m_writer.logPath(LOG_UNSUBSCRIBE, path);
  return m_client->subscribeAsync(path, false, tag);
}

std::vector<std::string> CoreConnection::listNodes(const std::string& path, uint32_t flags) {
  m_writer.logPathFlags(LOG_LISTNODES, path, flags);
  return m_client->listNodes(path, flags);
}

// Logged under the same code and with the same arguments as listNodes(), so the log does not tell
// the two apart.
std::string CoreConnection::listNodesJSON(const std::string& path, uint32_t flags) {
  m_writer.logPathFlags(LOG_LISTNODES, path, flags);
  return m_client->listNodesJSON(path, flags);
}

void CoreConnection::update() {
  // Tested before logging, so an update without a connection leaves no log entry; connectDevice()
  // and disconnectDevice() do the same.
  if (!m_client->isConnected()) {
    return;
  }
  m_writer.logCommand(LOG_UPDATE);
  m_client->update();
}

void CoreConnection::connectDevice(const std::string& serial, const std::string& interface,
                                   const std::string& parameters) {
  if (!m_client->isConnected()) {
    return;
  }
  m_writer.logCommand(LOG_CONNECT_DEVICE);
  m_client->connectDevice(serial, interface, parameters.c_str());
}

void CoreConnection::disconnectDevice(const std::string& serial) {
  if (!m_client->isConnected()) {
    return;
  }
  m_writer.logCommand(LOG_DISCONNECT_DEVICE);
  m_client->disconnectDevice(serial);
}

void CoreConnection::sync() {
  m_writer.logCommand(LOG_SYNC);
  m_client->sync();
}

void CoreConnection::echoDevice(const std::string& device) {
  m_writer.logPath(LOG_ECHO_DEVICE, device);
  m_client->echoDevice(device);
}

void CoreConnection::pollEventRaw(QVEvent& event, uint32_t timeoutMilliseconds,
                                  APIDeserializer::EventData placement) {
  nextEvent(event, timeoutMilliseconds, placement);
}

// Reports 0 while held events wait, because a run taken straight from the client's queue would
// overtake them.
size_t CoreConnection::takeQueuedRun(QVEvent& event, size_t pathLength, size_t limit,
                                     const std::function<void(QVEvent&)>& take,
                                     APIDeserializer::EventData placement) {
  return m_heldEvents.empty() ? m_client->takeQueuedRun(event, pathLength, limit, take, placement) : 0;
}

// Without a client the result is the clock's epoch, the value of a default-constructed time point.
TimeTracker::clock::time_point CoreConnection::receiveTime() const {
  return m_client ? m_client->engine().clock().now() : TimeTracker::clock::time_point();
}

void CoreConnection::nextEvent(QVEvent& event, uint32_t timeoutMilliseconds,
                               APIDeserializer::EventData placement) {
  // Held events come first; a record already queued needs no pump.
  if (!m_heldEvents.take(event) && !m_client->takeQueuedStreamedRecord(event, placement)) {
    // The timeout counts only here; a held or queued event is returned without using it.
    m_client->poll(&event, timeoutMilliseconds, placement);
  }
}

} // namespace vextro
