#pragma once
// One-place hand-over of a worker thread's failure to the object that owns
// the workers (the core server). Worker threads store; the owner's next call
// takes the failure and rethrows it on its own thread. A slot held by a
// std::shared_ptr is owned by every worker thread that reports to it as
// well (ThreadClass), so its owner may go before those threads end.

#include <boost/exception_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <memory>

namespace vextro {

class ChildExceptionSlot : public std::enable_shared_from_this<ChildExceptionSlot> {
public:
  ChildExceptionSlot() = default;
  ChildExceptionSlot(const ChildExceptionSlot&) = delete;
  ChildExceptionSlot& operator=(const ChildExceptionSlot&) = delete;

  /// Keeps `failure` for the owner. Waits while an earlier failure is still
  /// pending. Once the slot is closed, or when it closes during the wait, the
  /// failure is dropped and the call returns at once; so it is when
  /// `abandoned` turns true during the wait (a worker stopped at the
  /// process's exit, whose owner may never take or close again), seen
  /// within `interruptCheckPeriod`. An empty pointer is ignored.
  void store(const boost::exception_ptr& failure, const std::atomic<bool>* abandoned = nullptr);
  /// Moves a pending failure into `failure` and wakes waiting stores; false
  /// (and `failure` untouched) when nothing is pending.
  bool take(boost::exception_ptr& failure);
  /// Rethrows a pending failure on the calling thread; returns when none.
  void rethrowPending();
  /// Drops every later failure and wakes every waiting store. A failure
  /// already pending can still be taken.
  void close();
  /// Accepts failures again after close (a reconnected owner).
  void open();
  bool isClosed() const { return m_closed.load(); }

private:
  boost::condition_variable_any m_changed;
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_closed{false};
  boost::exception_ptr m_exception;
  boost::mutex m_lock;
};

} // namespace vextro
