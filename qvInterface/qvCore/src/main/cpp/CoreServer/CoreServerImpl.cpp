// Construction with the revision check and usage event, reconnecting,
// device connects, and the shutdown that stops every module before the
// connection closes.

#include "CoreServer/CoreServerImpl.hpp"

#include "CoreServer/NodeHelp.hpp"
#include "ExceptionReport.hpp"
#include "Logger.hpp"
#include "QVException.hpp"
#include "RunningThreads.hpp"
#include "TimeStampText.hpp"
#include "UsageEvent.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <mutex>
#include <thread>

namespace vextro {

std::string defaultSessionName(const boost::posix_time::ptime& localTime) {
  return "session_" + formatPosixTime(localTime, true) + "_00";
}

namespace impl {

constexpr int64_t CoreServerImpl::minimumServerRevision;
constexpr std::chrono::seconds CoreServerImpl::moduleJoinDeadline;

namespace {

constexpr std::chrono::milliseconds shutdownPause{100};
constexpr int32_t deviceConnectUsage = 37;
const char* const defaultHost = "127.0.0.1";
constexpr uint16_t defaultPort = 8005;

/// Module threads that missed the shutdown deadline may still report to
/// their server's failure slot; such slots live until the process ends.
void keepForAbandonedThreads(std::shared_ptr<ChildExceptionSlot> slot) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::shared_ptr<ChildExceptionSlot>>();
  std::lock_guard<std::mutex> lock(mutex);
  kept->push_back(std::move(slot));
}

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
    waitForChildThreads();
    disconnect();
    waitForClearedModules();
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
  waitForChildThreads();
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
  std::this_thread::sleep_for(shutdownPause);
  while (!checkChildThreads()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Modules_t abandoned;
      {
        const std::lock_guard<std::mutex> lock(m_modulesMutex);
        abandoned.swap(m_modules);
        // The abandoned threads keep the old slot; later modules get a new one.
        keepForAbandonedThreads(m_childFailures);
        const bool closed = m_childFailures->isClosed();
        m_childFailures = std::make_shared<ChildExceptionSlot>();
        if (closed) {
          m_childFailures->close();
        }
      }
      QV_LOG(warning) << abandoned.size() << " module thread(s) did not terminate within "
                      << moduleJoinDeadline.count() << " s; CoreServer goes on without them.";
      return;
    }
    std::this_thread::sleep_for(shutdownPause);
    QV_LOG(debug) << "Waiting for child threads to terminate in CoreServer.";
  }
}

void CoreServerImpl::waitForClearedModules() {
  // A cleared module's thread (and its children's) ends on its own after
  // its run step, and may store a failure until then.
  const std::shared_ptr<ChildExceptionSlot> slot = childFailures();
  const size_t left = RunningThreads::awaitReportersOf(slot.get(), moduleJoinDeadline);
  if (left != 0) {
    keepForAbandonedThreads(slot);
    QV_LOG(warning) << left << " module thread(s) did not terminate within " << moduleJoinDeadline.count()
                    << " s; CoreServer goes on without them.";
  }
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
