// Parameter sets of the module base: checked and queued by API threads,
// applied in order by the module thread.

#include "CoreModule/CoreBaseImpl.hpp"

#include "CoreModule/ModulePath.hpp"
#include "Logger.hpp"
#include "NumericConversion.hpp"
#include "QVException.hpp"

#include <boost/scope_exit.hpp>
#include <boost/thread/lock_guard.hpp>

namespace vextro {
namespace impl {

// Clamps instead of wrapping: 2^63 becomes 2^63 - 1, where a plain cast would give a negative
// number.
int64_t CoreBaseImpl::signedValue(uint64_t value) {
  return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                            : static_cast<int64_t>(value);
}

// The read mark is set before the parameter enters the map, so read considers it without an
// explicit subscribe. A second parameter with the same path replaces the first.
void CoreBaseImpl::registerParam(const ModuleParamBase::Ptr_t& param) {
  param->setSubscribed(true);
  boost::lock_guard<boost::mutex> lock(m_parameterMutex);
  m_parameters[param->path()] = param;
}

// Throws for an unknown path. The returned pointer shares ownership, so a queued set can hold the
// parameter until it runs.
ModuleParamBase::Ptr_t CoreBaseImpl::settableParam(const std::string& path) const {
  // The map is complete once the module is constructed: no lock needed.
  const auto it = m_parameters.find(normalizeModulePath(name(), path));
  if (it == m_parameters.end()) {
    QV_THROW(QVAPIException("Path " + path + " not found."));
  }
  return it->second;
}

// The entry and its count change under one lock. m_pendingSets counts a set until handleSet has
// finished with it, not just until it leaves the queue.
void CoreBaseImpl::queueSet(SetEntry entry) {
  m_interrupted = true;
  boost::lock_guard<boost::mutex> lock(m_setQueueMutex);
  m_setQueue.push_back(std::move(entry));
  ++m_pendingSets;
}

namespace {

// Called before queueing, so the error is raised to the caller of set and not later from
// handleSet.
void refuseReadOnly(const std::string& path, const ModuleParamBase& param) {
  if (param.readOnly()) {
    QV_THROW(QVAPIException("Path " + path + " is read-only."));
  }
}

} // namespace

void CoreBaseImpl::set(const std::string& path, const std::string& value) {
  checkStoredException();
  const auto param = std::dynamic_pointer_cast<ModuleParamString>(settableParam(path));
  if (!param) {
    QV_THROW(QVAPIException("Path " + path + " is not a string parameter."));
  }
  refuseReadOnly(path, *param);
  // Captures copies, because the entry runs after this call has returned and the caller's string
  // may be gone.
  queueSet([param, value] { param->set(value); });
}

// Shared by the integer and double sets. The parameter's type is not checked here; the number is
// passed in its own type to the parameter's set when the entry runs.
template <class Number> void CoreBaseImpl::queueNumericSet(const std::string& path, Number value) {
  checkStoredException();
  const auto param = settableParam(path);
  refuseReadOnly(path, *param);
  queueSet([param, value] {
    param->warnIfDeprecated();
    param->set(value);
  });
}

void CoreBaseImpl::set(const std::string& path, int64_t value) { queueNumericSet(path, value); }

void CoreBaseImpl::set(const std::string& path, double value) { queueNumericSet(path, value); }

void CoreBaseImpl::set(const std::string& path, std::complex<double>) {
  checkStoredException();
  const auto param = settableParam(path);
  refuseReadOnly(path, *param);
  // No parameter holds a complex value; accepting it would lose it silently.
  QV_THROW(QVAPIException("Path " + path + " is not a complex parameter."));
}

// Queues the set and returns true only if the parameter is a vector of T. Otherwise it returns
// false and queues nothing, so the caller can try the next element type.
template <class T> bool CoreBaseImpl::queueVectorSet(const ModuleParamBase::Ptr_t& param, const CoreVectorData& value) {
  const auto vectorParam = std::dynamic_pointer_cast<ModuleParamVector<T>>(param);
  if (!vectorParam) {
    return false;
  }
  // The elements are converted when the entry runs, so a std::exception from the conversion
  // surfaces through handleSet.
  queueSet([vectorParam, value] { vectorParam->set(vectorElementsAs<T>(value)); });
  return true;
}

void CoreBaseImpl::set(const std::string& path, const CoreVectorData& value) {
  checkStoredException();
  const auto param = settableParam(path);
  refuseReadOnly(path, *param);
  // The || chain stops at the first matching element type, so at most one entry is queued.
  if (!(queueVectorSet<uint8_t>(param, value) || queueVectorSet<uint16_t>(param, value) ||
        queueVectorSet<uint32_t>(param, value) || queueVectorSet<uint64_t>(param, value) ||
        queueVectorSet<float>(param, value) || queueVectorSet<double>(param, value))) {
    QV_THROW(QVAPIException("Path " + path + " is not a vector parameter."));
  }
}

// Takes the whole queue as one batch and applies it in the order queued. Sets that arrive
// meanwhile wait for the next call.
void CoreBaseImpl::handleSet() {
  m_interrupted = false;
  std::deque<SetEntry> batch;
  {
    // Only the swap needs the lock; the entries run without it, so other threads can go on
    // queueing sets.
    boost::lock_guard<boost::mutex> lock(m_setQueueMutex);
    batch.swap(m_setQueue);
  }
  const uint64_t count = batch.size();
  // Runs on the rethrow path too, so a failed set does not stay pending. It subtracts the batch
  // size rather than storing zero: with 3 taken and 2 queued meanwhile, 5 - 3 leaves the 2 still
  // waiting.
  BOOST_SCOPE_EXIT_ALL(this, count) {
    boost::lock_guard<boost::mutex> lock(m_setQueueMutex);
    m_pendingSets -= count;
  };
  // A failing entry does not cost the ones behind it; the first failure is
  // raised once the batch has been applied.
  std::exception_ptr firstFailure;
  for (auto& entry : batch) {
    try {
      entry();
    } catch (const std::exception& e) {
      // Only one exception can be rethrown, so later ones are logged here or they would be lost.
      if (firstFailure) {
        QV_LOG(error) << "Module " << name() << ": a further parameter set failed: " << e.what();
      } else {
        firstFailure = std::current_exception();
      }
    }
  }
  if (firstFailure) {
    std::rethrow_exception(firstFailure);
  }
}

} // namespace impl
} // namespace vextro
