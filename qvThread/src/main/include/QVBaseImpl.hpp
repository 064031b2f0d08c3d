#pragma once
// Implementation base of every object that works on a thread of its own
// (modules, background savers, the FFT worker). Its thread calls onStart
// once, then run again and again until a stop is requested or the last
// facade is gone, then onExit. A failure ends the loop and goes to the
// owner's ChildExceptionSlot; onExit is not called then. onThreadEnd runs
// last in either case.

#include <boost/exception_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vextro {

class ChildExceptionSlot;
class QVBase;
class ThreadClass;

namespace impl {

class QVBaseImpl {
public:
  /// Scheduling request: 0 and -1 normal, 1 real-time FIFO priority 50;
  /// other values request nothing.
  using QVPriority = int32_t;

  /// `exceptionSlot` receives the failures of this worker's thread; not
  /// owned, must outlive the worker. Throws QVInternalException when null.
  QVBaseImpl(std::string name, ChildExceptionSlot* exceptionSlot);
  virtual ~QVBaseImpl();
  QVBaseImpl(const QVBaseImpl&) = delete;
  QVBaseImpl& operator=(const QVBaseImpl&) = delete;

  /// Starts this worker's thread (once in its life), then every child.
  virtual void start();
  /// Asks every child, then this worker, to stop; returns at once.
  virtual void stop();
  /// True once a failure ended this worker's loop.
  virtual bool exceptionOccurred() const;
  /// That failure (a copy of what went to the exception slot); empty while
  /// exceptionOccurred is false.
  boost::exception_ptr failure() const;
  /// True when this worker's thread has ended (or never started) and every
  /// child is finished.
  virtual bool isFinished() const;
  /// True until a stop is requested.
  virtual bool isRunning() const;
  virtual void onStart() = 0;
  virtual void run() = 0;
  virtual void onExit();
  /// Runs on the worker's thread once its loop has ended, however it ended:
  /// after a failure went to the exception slot and finished is set.
  virtual void onThreadEnd() noexcept;
  /// Always throws: `failure` itself, or for a QVIOException a
  /// QVDeviceException with the same message and the original nested.
  virtual void translateQVException(const boost::exception_ptr& failure);
  /// Writes the worker's name, child count and flags at status level.
  virtual void logClassData() const;

  /// Appends a child worker and starts it; a null child is ignored.
  void addChild(const boost::shared_ptr<QVBase>& child);
  /// setPriorityOfCurrentThread; a refusal is logged as a warning and the
  /// worker goes on.
  void setPriority(QVPriority priority);
  /// Stops failed children and drops the finished ones; called by the loop
  /// after every run step.
  void pruneChildren();
  /// Sets the calling thread's scheduling; throws QVException with the
  /// system's error text when the system refuses.
  static void setPriorityOfCurrentThread(QVPriority priority);

  const std::string& name() const { return m_name; }
  ChildExceptionSlot* exceptionSlot() const { return m_exceptionSlot; }

private:
  friend class vextro::QVBase;

  std::string m_name;
  ChildExceptionSlot* m_exceptionSlot;
  boost::shared_ptr<ThreadClass> m_thread;
  std::vector<boost::shared_ptr<QVBase>> m_children;
  mutable boost::shared_mutex m_childLock;
};

} // namespace impl
} // namespace vextro
