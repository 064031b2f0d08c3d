/*
 * Forwards a worker's public calls to a shared QVBaseImpl and gives that implementation its
 * thread.
 */
#include "QVBase.hpp"

#include "QVException.hpp"
#include "ThreadClass.hpp"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>

namespace vextro {

QVBase::QVBase(boost::shared_ptr<impl::QVBaseImpl> implementation)
    : m_implementation(std::move(implementation)) {
  if (!m_implementation) {
    QV_THROW(QVInternalException("Worker facade without implementation."));
  }
  // The implementation owns the thread object, so the thread gets a weak pointer back; a shared
  // one would form a cycle that keeps both alive.
  m_implementation->m_thread =
      boost::make_shared<ThreadClass>(boost::weak_ptr<impl::QVBaseImpl>(m_implementation),
                                      m_implementation->m_name, m_implementation->m_exceptionSlot);
}

QVBase::~QVBase() = default;

void QVBase::start() {
  m_implementation->start();
}

void QVBase::stop() {
  m_implementation->stop();
}

bool QVBase::exceptionOccurred() const {
  return m_implementation->exceptionOccurred();
}

bool QVBase::isFinished() const {
  return m_implementation->isFinished();
}

void QVBase::logClassData() const {
  m_implementation->logClassData();
  // Locked only after the implementation has logged itself, because that call takes the same lock.
  boost::shared_lock<boost::shared_mutex> lock(m_implementation->m_childLock);
  for (const auto& child : m_implementation->m_children) {
    child->logClassData();
  }
}

} // namespace vextro
