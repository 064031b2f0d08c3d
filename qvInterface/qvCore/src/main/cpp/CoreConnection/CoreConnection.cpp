/*
 * Ties one client connection to the command log that records its use. Host, port and API level are
 * stored, so connect can be called again after a disconnect, and low-level failures are turned
 * into messages that name the target. Logging is passed to a writer built on the log file and the
 * last entry, and works independently of the connection state.
 */
#include "CoreConnection/CoreConnection.hpp"

#include "Logger.hpp"
#include "QVException.hpp"

namespace vextro {

namespace {

std::string couldNotConnect(const std::string& host, uint16_t port) {
  return "Could not connect to a Valtor Instruments data server on host '" + host + "' and port " +
         std::to_string(port) +
         ". Make sure that the server is running, host / port names are correct, API / DataServer versions match.";
}

} // namespace

CoreConnection::CoreConnection(const std::string& host, uint16_t port, QVAPIVersion_enum apiLevel)
    : m_client(std::make_unique<ConnectionStateImpl>()), m_host(host), m_port(port), m_apiLevel(apiLevel),
      m_writer(m_logFile, m_lastLogEntry), m_event(new QVEvent), m_clock(TimeTracker::create()) {}

CoreConnection::~CoreConnection() {
  // Depends on the request and not on success, so a failed connection attempt is also followed by
  // a disconnect.
  if (m_connectRequested) {
    m_client->disconnect();
  }
}

void CoreConnection::connect() {
  m_connectRequested = true;
  if (m_client->isConnected()) {
    return;
  }
  // Reached only for a new connection; calling connect on a live one keeps the timestamps.
  m_deviceTimestamps.clear();
  try {
    m_client->connect(m_host.c_str(), m_port, m_apiLevel);
  } catch (const QVAPILevelException&) {
    QV_THROW(QVAPIException("Unsupported API level for specified server on host '" + m_host + "' and port " +
                           std::to_string(m_port) + ". Make sure that the selected API level " +
                           std::to_string(static_cast<int32_t>(m_apiLevel)) + " is supported."));
  } catch (const QVAPIConnectionException&) {
    QV_THROW(QVAPIException(couldNotConnect(m_host, m_port)));
  } catch (const std::exception& e) {
    // Handlers are tried in order, so this general one comes last. It appends the original text,
    // since the cause is not known from the type.
    QV_THROW(QVAPIException(couldNotConnect(m_host, m_port) + " " + e.what()));
  }
}

void CoreConnection::connect(const std::string& host, uint16_t port, QVAPIVersion_enum apiLevel) {
  if (m_client->isConnected()) {
    QV_THROW(QVAPIException("Host, port and API level can only be changed if socket is disconnected."));
  }
  // The new target is stored before the attempt and stays in place if that fails, so a plain
  // connect tries it again.
  m_host = host;
  m_port = port;
  m_apiLevel = apiLevel;
  connect();
}

void CoreConnection::disconnect() {
  if (m_connectRequested) {
    m_client->disconnect();
    // Cleared after the call, so if disconnect throws, the request still counts and the destructor
    // tries again.
    m_connectRequested = false;
  }
}

bool CoreConnection::isConnected() const {
  return m_client->isConnected();
}

QVAPIVersion_enum CoreConnection::getConnectionAPILevel() const {
  QVAPIVersion_enum level = QV_API_LEVEL1;
  m_client->getConnectionAPILevel(level);
  return level;
}

void CoreConnection::logOn(uint32_t flags, const std::string& fileName) {
  // With a log already open the file name is ignored and only the mask changes. To switch files,
  // logOff has to come first; reopening a file empties it.
  if (!m_logFileOpen) {
    m_logFile.open(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
    m_logFile.clear();
    if (!m_logFile.is_open()) {
      QV_THROW(QVException("Cannot open log file."));
    }
    m_logFileOpen = true;
  }
  m_writer.setMask(flags);
}

void CoreConnection::logOff() {
  m_logFile.close();
  m_writer.setMask(0xFFFFFFFF);
  m_logFileOpen = false;
}

void CoreConnection::setLogStyle(uint32_t style) {
  m_writer.setStyle(style);
}

void CoreConnection::takeLastLogEntry(std::string& entry) {
  entry = std::move(m_lastLogEntry);
  // A moved-from string has an unspecified value, so clearing it ensures that the same entry is
  // not handed out twice.
  m_lastLogEntry.clear();
}

void CoreConnection::writeLogLine(const std::string& text) {
  m_writer.writeLine(text);
}

void CoreConnection::suspendLogging() {
  m_writer.suspend();
}

void CoreConnection::resumeLogging() {
  m_writer.resume();
}

void CoreConnection::setCancelCallback(const std::weak_ptr<CancelCallback>& callback) {
  // An expired callback locks to a null pointer, which is passed on as it is.
  m_client->setCancelCallback(callback.lock());
}

void CoreConnection::setProgressCallback(const std::weak_ptr<ProgressCallback>& callback) {
  m_client->setProgressCallback(callback.lock());
}

} // namespace vextro
