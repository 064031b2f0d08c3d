// The facade's lifecycle, the build and logging operations, the last-error
// text, and the server's own operations on its connection.

#include "CoreServer/CoreServer.hpp"

#include "BuildVersion.hpp"
#include "ConnectionStateImpl.hpp"
#include "CoreServer/ApiClientName.hpp"
#include "CoreServer/CoreServerImpl.hpp"
#include "Logger.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <cstring>

namespace vextro {

// Starts without an implementation; until createDefaultImpl() or createImpl() has succeeded,
// operations that need a server throw.
CoreServer::CoreServer() = default;

// Defined here, where CoreServerImpl is a complete type, because the unique_ptr member needs that
// to delete it.
CoreServer::~CoreServer() = default;

// The one gate to the implementation: a missing one becomes an exception instead of a null
// dereference.
impl::CoreServerImpl& CoreServer::server() {
  if (!m_impl) {
    QV_THROW(QVException("No data server connection has been created."));
  }
  return *m_impl;
}

CoreConnection& CoreServer::connection() { return server().connection(); }

void CoreServer::install(std::unique_ptr<impl::CoreServerImpl> created) {
  // The old implementation shuts down only once the new one is connected.
  std::unique_ptr<impl::CoreServerImpl> old = std::move(m_impl);
  m_impl = std::move(created);
}

// The constructor connects and checks the server revision before install() is entered, so if it
// throws, the previous implementation stays in place.
void CoreServer::createDefaultImpl() { install(std::make_unique<impl::CoreServerImpl>(apiClientName())); }

void CoreServer::createImpl(const std::string& host, uint16_t port, uint32_t apiLevel) {
  install(std::make_unique<impl::CoreServerImpl>(host, port, apiLevel, apiClientName()));
}

void CoreServer::connect() { server().connect(); }

void CoreServer::disconnect() { server().disconnect(); }

// True once no module is left in the table; a call also stops the modules and logs a pending child
// failure.
bool CoreServer::checkChildThreads() { return server().checkChildThreads(); }

std::string CoreServer::version() { return buildRelease(); }

uint64_t CoreServer::revision() { return clientBuildRevision(); }

void CoreServer::setDebugLevel(uint64_t severity) {
  logging::initLogging("qvDAQ");
  logging::setLogLevel(severity);
}

void CoreServer::writeDebugLog(uint64_t severity, const std::string& message) {
  QV_LOG_SEV(static_cast<logging::severity_level>(static_cast<int32_t>(severity))) << message;
}

// Fills the whole buffer even when the text is cut, then reports the cut by throwing. With size 5
// and the text "abcdefg", the buffer gets "abcd" and a NUL before the exception. Size 0 is refused
// first, because size - 1 would wrap around.
void CoreServer::getLastError(char* buffer, uint32_t size) const {
  if (size == 0) {
    QV_THROW(QVAPILengthException());
  }
  const size_t copied = std::min<size_t>(m_lastError.size(), size - 1);
  std::memcpy(buffer, m_lastError.data(), copied);
  std::memset(buffer + copied, 0, size - copied);
  // Equality counts as too long, since the terminating NUL needs a byte of its own.
  if (m_lastError.size() >= size) {
    QV_THROW(QVAPILengthException());
  }
}

// The assignment may allocate and fail; the failure is swallowed so that recording one error
// cannot raise another.
void CoreServer::setLastError(const std::string& text) noexcept {
  try {
    m_lastError = text;
  } catch (...) {
  }
}

// Goes through the implementation, which also remembers the serial for later usage events.
void CoreServer::connectDevice(const std::string& serial, const std::string& interface,
                               const std::string& parameters) {
  server().connectDevice(serial, interface, parameters);
}

void CoreServer::flush() { connection().sync(); }

// The style is set only if logOn() did not throw.
void CoreServer::logOn(uint32_t flags, const std::string& fileName, uint32_t style) {
  CoreConnection& c = connection();
  c.logOn(flags, fileName);
  c.setLogStyle(style);
}

void CoreServer::takeLastLogEntry(std::string& entry) { connection().takeLastLogEntry(entry); }

void CoreServer::help(const std::string& path, std::string& text) { text = server().help(path); }

std::vector<qvNode::Ptr_t> CoreServer::getLegacy(const std::string& path, uint32_t flags) {
  return connection().getLegacy(path, flags);
}

// The implementation keeps vector assemblies and the results of an interrupted poll between calls,
// so this cannot go straight to the connection.
void CoreServer::poll(double durationSeconds, uint64_t timeoutMilliseconds, CoreNodeTree& tree, uint32_t flags,
                      uint64_t chunkCount) {
  server().poll(durationSeconds, timeoutMilliseconds, tree, flags, chunkCount);
}

void CoreServer::recyclePolled(CoreNodeTree& tree) { server().recyclePolled(tree); }

} // namespace vextro
