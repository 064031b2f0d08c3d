/*
 * Manages a tree of workers: start and stop pass down to the children, and isFinished answers for
 * the whole subtree. The loop in ThreadClass calls pruneChildren after each run step, which stops
 * failed children and drops finished ones. m_childLock guards m_children, shared for walking the
 * list and exclusive for changing it. QVBase's constructor sets m_thread after this object is
 * built, so the methods here allow for a null thread.
 */
#include "QVBaseImpl.hpp"

#include "ChildExceptionSlot.hpp"
#include "Logger.hpp"
#include "QVBase.hpp"
#include "QVException.hpp"
#include "ThreadClass.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <system_error>

#include <pthread.h>
#include <sched.h>

namespace vextro {
namespace impl {

namespace {

constexpr const char* uninitializedThread = "Warning: Tried to access an uninitialized thread.";

} // namespace

QVBaseImpl::QVBaseImpl(std::string name, ChildExceptionSlot* exceptionSlot)
    : m_name(std::move(name)), m_exceptionSlot(exceptionSlot) {
  if (!m_exceptionSlot) {
    QV_THROW(QVInternalException("Worker '" + m_name + "' has no exception slot."));
  }
}

QVBaseImpl::~QVBaseImpl() = default;

void QVBaseImpl::start() {
  if (m_thread) {
    m_thread->start();
  } else {
    QV_LOG(error) << uninitializedThread;
  }
  boost::shared_lock<boost::shared_mutex> lock(m_childLock);
  for (const auto& child : m_children) {
    child->start();
  }
}

// Only sets stop flags and waits for no thread; the children are told before their parent.
void QVBaseImpl::stop() {
  {
    boost::shared_lock<boost::shared_mutex> lock(m_childLock);
    for (const auto& child : m_children) {
      child->stop();
    }
  }
  if (m_thread) {
    m_thread->stop();
  }
}

bool QVBaseImpl::exceptionOccurred() const {
  return m_thread && m_thread->exceptionOccurred();
}

boost::exception_ptr QVBaseImpl::failure() const {
  return m_thread ? m_thread->failure() : boost::exception_ptr();
}

// A thread that was never started also counts as finished, and an empty child list satisfies
// all_of.
bool QVBaseImpl::isFinished() const {
  if (m_thread && !m_thread->finished()) {
    return false;
  }
  boost::shared_lock<boost::shared_mutex> lock(m_childLock);
  return std::all_of(m_children.begin(), m_children.end(),
                     [](const boost::shared_ptr<QVBase>& child) { return child->isFinished(); });
}

bool QVBaseImpl::isRunning() const {
  if (!m_thread) {
    QV_LOG(error) << uninitializedThread;
    return false;
  }
  // Means that no stop was requested, so it is also true before the thread starts.
  return !m_thread->stopRequested();
}

void QVBaseImpl::onExit() {}

void QVBaseImpl::onThreadEnd() noexcept {}

// Leaves by an exception for each non-null failure: a QVIOException becomes a QVDeviceException
// with the original nested in it, and others pass through unchanged. The thread body catches the
// result and stores it in the exception slot.
void QVBaseImpl::translateQVException(const boost::exception_ptr& failure) {
  try {
    boost::rethrow_exception(failure);
  } catch (const QVIOException& io) {
    // Device-side I/O trouble reaches the API as a device failure.
    QVDeviceException device(io.what());
    device << boost::errinfo_nested_exception(failure);
    QV_THROW(device);
  }
}

void QVBaseImpl::logClassData() const {
  size_t children = 0;
  {
    // The lock ends before the logging below, since isFinished takes it again.
    boost::shared_lock<boost::shared_mutex> lock(m_childLock);
    children = m_children.size();
  }
  QV_LOG(status) << "-- Class Log Data Start -----------------------------";
  QV_LOG(status) << "Class name:     " << m_name;
  QV_LOG(status) << "Children:       " << children;
  QV_LOG(status) << "Flags: Illegal: " << (exceptionOccurred() ? 1 : 0);
  QV_LOG(status) << "       Stopped: " << (isFinished() ? 1 : 0);
  QV_LOG(status) << "       Running: " << (isRunning() ? 1 : 0);
  QV_LOG(status) << "-- Class Log Data End   -----------------------------";
}

void QVBaseImpl::addChild(const boost::shared_ptr<QVBase>& child) {
  if (!child) {
    return;
  }
  boost::unique_lock<boost::shared_mutex> lock(m_childLock);
  m_children.push_back(child);
  // Started under the lock: a child not yet started counts as finished, so a pruneChildren in
  // between would drop it.
  child->start();
}

// Acts on the calling thread, so it has to be called from the worker's own. A refusal by the
// system is logged and the thread keeps its priority.
void QVBaseImpl::setPriority(QVPriority priority) {
  try {
    setPriorityOfCurrentThread(priority);
  } catch (const QVException& e) {
    QV_LOG(warning) << "Couldn't set priority of thread " << m_name << ": " << e.what();
  }
}

void QVBaseImpl::pruneChildren() {
  std::vector<boost::shared_ptr<QVBase>> removed;
  {
    // An upgrade lock lets readers go on while the children are checked, but keeps the list from
    // changing until the swap.
    boost::upgrade_lock<boost::shared_mutex> lock(m_childLock);
    if (m_children.empty()) {
      return;
    }
    size_t finished = 0;
    for (const auto& child : m_children) {
      if (child->exceptionOccurred()) {
        // A failed thread has already ended its own loop; this stop reaches the child's children,
        // without which its subtree might not finish.
        child->stop();
      }
      if (child->isFinished()) {
        ++finished;
      }
    }
    if (finished == 0) {
      return;
    }
    std::vector<boost::shared_ptr<QVBase>> kept;
    for (const auto& child : m_children) {
      (child->isFinished() ? removed : kept).push_back(child);
    }
    boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(lock);
    // kept now holds the old list, but removed shares ownership of the finished children, so none
    // is destroyed inside this scope.
    m_children.swap(kept);
  }
  // The removed children are released here, outside the child lock.
}

void QVBaseImpl::setPriorityOfCurrentThread(QVPriority priority) {
  sched_param param{};
  int policy = 0;
  // SCHED_OTHER demands priority 0, while 50 lies within the 1 to 99 that Linux allows for
  // SCHED_FIFO. Other values change nothing.
  if (priority == 0 || priority == -1) {
    policy = SCHED_OTHER;
    param.sched_priority = 0;
  } else if (priority == 1) {
    policy = SCHED_FIFO;
    param.sched_priority = 50;
  } else {
    return;
  }
  const int rc = pthread_setschedparam(pthread_self(), policy, &param);
  // pthread functions return the error code instead of setting errno.
  if (rc != 0) {
    QV_THROW(QVException(std::generic_category().message(rc)));
  }
}

} // namespace impl
} // namespace vextro
