// Construction, destruction and the request slots of the module base.

#include "CoreModule/CoreBaseImpl.hpp"

#include "CoreModule/ModuleNodeProps.hpp"

#include "Logger.hpp"
#include "ModuleBaseDirectory.hpp"
#include "QVException.hpp"

#include <boost/thread/lock_guard.hpp>

namespace vextro {
namespace impl {

constexpr std::chrono::nanoseconds CoreBaseImpl::requestTimeout;

namespace {

QVAPIVersion_enum effectiveApiLevel(uint32_t apiLevel) {
  return static_cast<QVAPIVersion_enum>(apiLevel == 0 ? 1 : apiLevel);
}

} // namespace

CoreBaseImpl::CoreBaseImpl(const std::string& moduleName, ChildExceptionSlot* threadContext, const std::string& host,
                           uint16_t port, uint32_t apiLevel, const std::string& baseDirectory,
                           const std::string& sessionName)
    : QVBaseImpl(moduleName, threadContext), m_connection(host, port, effectiveApiLevel(apiLevel)),
      m_baseDirectory(baseDirectory.empty() ? moduleBaseDirectory() : baseDirectory), m_sessionName(sessionName),
      m_nodeProps(std::make_shared<NodeProps>(std::make_shared<ModuleNodePropsContext>())),
      m_chunkNameGenerator(std::make_shared<ChunkNameGenerator>()),
      m_finishSlot("finish", requestTimeout, {}, unclaimedFailure()),
      m_setSlot("set", requestTimeout, [this] { checkStoredException(); }, unclaimedFailure()),
      m_subscribeSlot("subscribe", requestTimeout, [this] { checkStoredException(); }, unclaimedFailure()),
      m_unsubscribeSlot("unsubscribe", requestTimeout, [this] { checkStoredException(); }, unclaimedFailure()),
      m_executeSlot("execute", requestTimeout, [this] { checkStoredException(); }, unclaimedFailure()) {
  m_connection.connect();
}

CoreBaseImpl::~CoreBaseImpl() {
  try {
    m_interrupted = true;
    QVBaseImpl::stop();
  } catch (...) {
    try {
      QV_LOG(error) << name() << ": ~CoreBaseImpl destructor did throw.";
    } catch (...) {
    }
  }
}

void CoreBaseImpl::stop() {
  m_interrupted = true;
  QVBaseImpl::stop();
}

void CoreBaseImpl::onExit() { markThreadExited(); }

void CoreBaseImpl::markThreadExited() {
  {
    boost::lock_guard<boost::mutex> lock(transferMutex);
    threadExited = true;
  }
  transferCondition.notify_all();
}

void CoreBaseImpl::onThreadEnd() noexcept {
  // A thread ended by a failure skips onExit: a reader must still learn
  // that no hand-over will come, not wait out its deadline.
  markThreadExited();
  m_finishSlot.close();
  m_setSlot.close();
  m_subscribeSlot.close();
  m_unsubscribeSlot.close();
  m_executeSlot.close();
}

void CoreBaseImpl::trigger() {}

bool CoreBaseImpl::changedSince(uint64_t&) { return true; }

void CoreBaseImpl::readSpecifics(CoreNodeTree&) {}

void CoreBaseImpl::onFinish() {}

void CoreBaseImpl::save(const std::string&) {}

void CoreBaseImpl::saveNodeData(const qvNode::Ptr_t&, const std::string&, const FileFormatProperties&,
                                const std::string&) {}

template <class T>
void CoreBaseImpl::execLocked(AsymmetricLock<T>& slot, const T& payload, const std::function<bool()>& done) {
  // A request to a thread that has ended would never be served. The failure
  // that ended it waits in the server's slot for the next lookup, which
  // raises it once. A closed slot tells that the module thread has ended
  // while a child worker may still run.
  if (isFinished() || slot.closed()) {
    return;
  }
  const bool timedOut = slot.post(payload);
  if (isFinished() || slot.closed()) {
    QV_LOG(warning) << "Thread exited during locked " << slot.name() << " of " << name() << " module.";
    return;
  }
  if (timedOut && !(done && done())) {
    QV_THROW(QVAPIException("Timeout during " + slot.name() + " in " + name() + " module."));
  }
}

// The subscription requests post from their own file.
template void CoreBaseImpl::execLocked(AsymmetricLock<std::string>& slot, const std::string& payload,
                                       const std::function<bool()>& done);

void CoreBaseImpl::finish() {
  if (!m_finished) {
    execLocked(m_finishSlot, NoType());
  }
}

void CoreBaseImpl::execute() {
  applyPendingSets();
  execLocked(m_executeSlot, NoType());
}

void CoreBaseImpl::applyPendingSets() {
  if (pendingSetCount() != 0) {
    // Sets the module thread was applying as the count was read are in
    // place once it reaches 0, whether or not the request was served.
    execLocked(m_setSlot, NoType(), [this] { return pendingSetCount() == 0; });
  }
}

uint64_t CoreBaseImpl::pendingSetCount() {
  boost::lock_guard<boost::mutex> lock(m_setQueueMutex);
  return m_pendingSets;
}

void CoreBaseImpl::handleRequests() {
  m_finishSlot.serve([this](NoType) {
    m_finished = true;
    onFinish();
  });
  m_setSlot.serve([this](NoType) { handleSet(); });
  // Sets queued without a waiting caller; a failure waits for the next API call.
  try {
    handleSet();
  } catch (const QVInterruptException&) {
    // The module was stopped: no later call is to meet this.
    throw;
  } catch (const std::exception&) {
    storeFailure(std::current_exception());
  }
  // A caller that found those sets queued while they were applied posted
  // for them: they are in place, so it need not wait for the next step.
  m_setSlot.serve([this](NoType) { handleSet(); });
  m_subscribeSlot.serve([this](const std::string& path) { handleSubscribe(path, false); });
  m_unsubscribeSlot.serve([this](const std::string& path) { handleUnsubscribe(path, false); });
  m_executeSlot.serve([this](NoType) { handleExecute(); });
}

void CoreBaseImpl::handleExecute() {
  boost::lock_guard<boost::mutex> lock(m_moduleMutex);
  resetState();
  m_finished = false;
}

std::function<void(std::exception_ptr)> CoreBaseImpl::unclaimedFailure() {
  // A request whose caller gave up waiting fails the next API call instead.
  return [this](std::exception_ptr failure) { storeFailure(std::move(failure)); };
}

void CoreBaseImpl::storeFailure(std::exception_ptr failure) {
  boost::lock_guard<boost::mutex> lock(m_failureMutex);
  if (!m_storedFailure) {
    m_storedFailure = std::move(failure);
  }
}

bool CoreBaseImpl::failureStored() {
  boost::lock_guard<boost::mutex> lock(m_failureMutex);
  return static_cast<bool>(m_storedFailure);
}

void CoreBaseImpl::checkStoredException() {
  std::exception_ptr failure;
  {
    boost::lock_guard<boost::mutex> lock(m_failureMutex);
    failure = std::exchange(m_storedFailure, nullptr);
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void CoreBaseImpl::resetStateIfRunning() {
  if (!m_finished) {
    resetState();
  }
}

bool CoreBaseImpl::checkChangedSince(uint64_t& lastSeen, uint64_t current) {
  if (lastSeen < current) {
    lastSeen = current;
    if (m_finished) {
      QV_LOG(debug) << "Measurement finished. Timestamp change.";
    }
    return true;
  }
  bool changed = false;
  {
    boost::lock_guard<boost::mutex> lock(m_parameterMutex);
    for (const auto& entry : m_parameters) {
      changed = changed || (entry.second->subscribed() && entry.second->changedSinceRead());
    }
  }
  lastSeen = current;
  return changed;
}

} // namespace impl
} // namespace vextro
