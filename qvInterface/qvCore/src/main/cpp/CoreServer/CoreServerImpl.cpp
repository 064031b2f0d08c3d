// Construction with the revision check and usage event, reconnecting,
// device connects, and the shutdown that stops every module before the
// connection closes.

#include "CoreServer/CoreServerImpl.hpp"

#include "CoreServer/NodeHelp.hpp"
#include "ExceptionReport.hpp"
#include "InterruptCheck.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "RunningThreads.hpp"
#include "TimeStampText.hpp"
#include "UsageEvent.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>
#include <mutex>

namespace vextro {

std::string defaultSessionName(const boost::posix_time::ptime& localTime) {
  return "session_" + formatPosixTime(localTime, true) + "_00";
}

namespace impl {

constexpr int64_t CoreServerImpl::minimumServerRevision;
constexpr std::chrono::seconds CoreServerImpl::moduleJoinDeadline;

namespace {

// The longest the shutdown waits for a module thread to end before it says so.
constexpr std::chrono::milliseconds shutdownPause{100};
constexpr int32_t deviceConnectUsage = 37;
const char* const defaultHost = "127.0.0.1";
constexpr uint16_t defaultPort = 8005;

void logChildFailure(const boost::exception_ptr& failure) {
  try {
    boost::rethrow_exception(failure);
  } catch (const QVException& e) {
    QV_LOG(error) << "Child Thread " << formatExceptionReport(e);
  } catch (...) {
    QV_LOG(error) << "Non-QV exception in child thread:\n" << boost::current_exception_diagnostic_information();
  }
}

} // namespace

CoreServerImpl::CoreServerImpl(const std::string& host, uint16_t port, uint32_t apiLevel,
                               const std::string& clientName)
    : m_connection(host, port, static_cast<QVAPIVersion_enum>(apiLevel)), m_host(host), m_port(port),
      m_apiLevel(apiLevel == 0 ? 1 : apiLevel),
      m_sessionName(defaultSessionName(boost::posix_time::second_clock::local_time())), m_childFailures(std::make_shared<ChildExceptionSlot>()),
      m_event(std::make_unique<QVEvent>()), m_clientName(clientName) {
  m_connection.connect();
  checkServerRevision();
  m_connection.sendUsageEvent("{\"apiLevel_" + std::to_string(m_apiLevel) + "\":\"open\"}");
}

CoreServerImpl::CoreServerImpl(const std::string& clientName)
    : m_connection(defaultHost, defaultPort, QV_API_LEVEL1), m_host(defaultHost), m_port(defaultPort),
      m_apiLevel(1), m_sessionName(defaultSessionName(boost::posix_time::second_clock::local_time())),
      m_childFailures(std::make_shared<ChildExceptionSlot>()), m_event(std::make_unique<QVEvent>()),
      m_clientName(clientName) {
  m_connection.connect();
  checkServerRevision();
}

CoreServerImpl::~CoreServerImpl() {
  try {
    childFailures()->close();
    disconnect();
  } catch (const QVInterruptException&) {
    // The modules left were let go and the session is closed; the caller's
    // check knows of the interrupt.
  } catch (...) {
    try {
      QV_LOG(error) << "CoreServer shutdown failed: " << boost::current_exception_diagnostic_information();
    } catch (...) {
    }
  }
}

void CoreServerImpl::checkServerRevision() {
  if (m_connection.getInt("/qv/about/revision") < minimumServerRevision) {
    QV_THROW(QVException("The revision of qvServer is smaller than " + std::to_string(minimumServerRevision) +
                         ". Please update the Valtor Instruments qvServer."));
  }
}

void CoreServerImpl::connect() {
  childFailures()->open();
  m_connection.connect();
}

void CoreServerImpl::disconnect() {
  stopModules();
  childFailures()->close();
  try {
    waitForChildThreads();
  } catch (const QVInterruptException&) {
    // Interrupted, the disconnect still ends disconnected: the modules were
    // let go, and the session closes.
    m_connection.disconnect();
    throw;
  }
  m_connection.disconnect();
}

void CoreServerImpl::stopModules() {
  for (const auto& module : modulesSnapshot()) {
    module.second->stop();
  }
}

bool CoreServerImpl::checkChildThreads() {
  boost::exception_ptr failure;
  if (childFailures()->take(failure)) {
    logChildFailure(failure);
  }
  Modules_t ended = modulesSnapshot();
  for (auto module = ended.begin(); module != ended.end();) {
    module->second->stop();
    module = module->second->isFinished() ? std::next(module) : ended.erase(module);
  }
  {
    const std::lock_guard<std::mutex> lock(m_modulesMutex);
    for (const auto& module : ended) {
      m_modules.erase(module.first);
    }
    if (!m_modules.empty()) {
      return false;
    }
  }
  // Ended modules that no call holds go here, outside the lock; an ended
  // thread joins at once.
  return true;
}

void CoreServerImpl::waitForChildThreads() {
  const auto deadline = std::chrono::steady_clock::now() + moduleJoinDeadline;
  try {
    for (;;) {
      // Read before the look, so that a thread ending after it wakes the wait.
      const uint64_t seen = RunningThreads::leftSoFar();
      if (checkChildThreads()) {
        return;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        // Let go before the record: a record below the log level is not made.
        const size_t left = letModulesGo();
        QV_LOG(warning) << left << " module thread(s) did not terminate within " << moduleJoinDeadline.count()
                        << " s; CoreServer goes on without them.";
        return;
      }
      if (!awaitThreadEnd(seen, std::min<std::chrono::steady_clock::duration>(shutdownPause, deadline - now))) {
        QV_LOG(debug) << "Waiting for child threads to terminate in CoreServer.";
      }
    }
  } catch (const QVInterruptException&) {
    const size_t left = letModulesGo();
    QV_LOG(warning) << left << " module thread(s) left to end on their own: the wait for them was interrupted.";
    throw;
  }
}

bool CoreServerImpl::awaitThreadEnd(uint64_t seen, std::chrono::steady_clock::duration timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    checkInterrupt();
    const auto remaining = end - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) {
      return false;
    }
    if (RunningThreads::awaitLeaveAfter(seen, interruptSlice(remaining))) {
      return true;
    }
  }
}

size_t CoreServerImpl::letModulesGo() {
  Modules_t left;
  {
    const std::lock_guard<std::mutex> lock(m_modulesMutex);
    left.swap(m_modules);
    // The threads let go own the old slot; later modules get a new one.
    const bool closed = m_childFailures->isClosed();
    m_childFailures = std::make_shared<ChildExceptionSlot>();
    if (closed) {
      m_childFailures->close();
    }
  }
  // Released outside the lock: a thread in its step holds its module.
  return left.size();
}

void CoreServerImpl::connectDevice(const std::string& serial, const std::string& interface,
                                   const std::string& parameters) {
  m_connection.connectDevice(serial, interface, parameters);
  m_lastDevice = serial;
  sendUsageEvent(deviceConnectUsage);
}

void CoreServerImpl::sendUsageEvent(int32_t usageCode) {
  const std::string device = m_lastDevice.empty() ? "UnknownDevice" : m_lastDevice;
  m_connection.sendUsageEvent(usageCountName(device, m_clientName, usageCode, 0));
}

std::string CoreServerImpl::help(const std::string& path) {
  return formatNodeHelp(m_connection.listNodesJSON(path, 7));
}

} // namespace impl
} // namespace vextro
