/*
 * Hands exceptions one at a time from storing threads to a taking thread. A store waits until the
 * slot is empty, take empties it and wakes the waiters, and close makes waiting and later stores
 * drop their failure until open is called.
 */
#include "ChildExceptionSlot.hpp"

#include "InterruptCheck.hpp"

#include <boost/chrono/duration.hpp>
#include <boost/thread/lock_types.hpp>

namespace vextro {

void ChildExceptionSlot::store(const boost::exception_ptr& failure, const std::atomic<bool>* abandoned) {
  if (!failure || m_closed) {
    return;
  }
  const auto isAbandoned = [abandoned] { return abandoned != nullptr && abandoned->load(); };
  boost::unique_lock<boost::mutex> lock(m_lock);
  // Nothing wakes the wait when the thread is abandoned: it looks each period.
  while (m_pending && !m_closed && !isAbandoned()) {
    m_changed.wait_for(lock, boost::chrono::milliseconds(interruptCheckPeriod.count()));
  }
  // The slot can still be pending here if the wait ended by abandonment: the earlier failure stays
  // and this one is dropped.
  if (m_closed || m_pending) {
    return;
  }
  m_exception = failure;
  m_pending = true;
}

bool ChildExceptionSlot::take(boost::exception_ptr& failure) {
  if (!m_pending) {
    return false;
  }
  {
    boost::lock_guard<boost::mutex> lock(m_lock);
    // Another taker may have emptied the slot before the lock was held.
    if (!m_pending) {
      return false;
    }
    failure = m_exception;
    m_exception = boost::exception_ptr();
    m_pending = false;
  }
  m_changed.notify_all();
  return true;
}

void ChildExceptionSlot::rethrowPending() {
  boost::exception_ptr failure;
  if (take(failure)) {
    boost::rethrow_exception(failure);
  }
}

void ChildExceptionSlot::close() {
  {
    boost::lock_guard<boost::mutex> lock(m_lock);
    m_closed = true;
  }
  m_changed.notify_all();
}

void ChildExceptionSlot::open() {
  m_closed = false;
}

} // namespace vextro
