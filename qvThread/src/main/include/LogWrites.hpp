#pragma once
// Where the sinks' records are written. A thread writes its record itself,
// unless the deferral predicate holds for it (it holds a lock that other
// threads wait for, such as the interpreter lock): then the log's writer
// thread writes it, so that a stalled stderr or file system stalls no one
// else. Records keep the order they were logged in; a thread writing its own
// first writes those queued before it.
//
// At a fork no thread is inside a log record or a write: the prepare
// handler waits for those under way, and the child starts with an empty
// queue (the queued records are the parent's to write) and no writer
// thread; one is started at its first deferred record.

#include <pthread.h>

#include <memory>
#include <string>

namespace vextro {
namespace logging {

/// One destination of formatted records.
class LogTarget {
public:
  virtual ~LogTarget() = default;
  /// Writes one formatted record; called with the log's write lock held.
  virtual void write(const std::string& record) = 0;
};

/// `predicate()` decides, in the logging thread, whether its records are
/// left to the writer thread; nullptr (the default) writes every record at
/// once.
void deferLogWritesWhen(bool (*predicate)());

/// Writes `record` to `target`, now or through the writer thread.
void writeLogRecord(const std::shared_ptr<LogTarget>& target, std::string record);

/// Writes every queued record, in the calling thread.
void drainLogWrites();

/// Held shared while a record passes through the logging core, exclusively
/// over a fork. A fork waiting for it keeps new records out, so that threads
/// logging one record after another cannot hold it off.
class LogForkGuard {
public:
  LogForkGuard();
  LogForkGuard(const LogForkGuard&) = delete;
  LogForkGuard& operator=(const LogForkGuard&) = delete;
  void lock() { pthread_rwlock_wrlock(&m_lock); }
  void unlock() { pthread_rwlock_unlock(&m_lock); }
  void lock_shared() { pthread_rwlock_rdlock(&m_lock); }
  void unlock_shared() { pthread_rwlock_unlock(&m_lock); }

private:
  pthread_rwlock_t m_lock;
};

LogForkGuard& logForkGuard();

} // namespace logging
} // namespace vextro
