#include "LogWrites.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace vextro {
namespace logging {

namespace {

using Queued = std::pair<std::shared_ptr<LogTarget>, std::string>;

std::atomic<bool (*)()> deferral{nullptr};

// Never destroyed: the writer thread may wait on it after every static is
// gone.
struct Writes {
  LogForkGuard forkGuard;
  // Held while records are written; queueMutex is taken inside it.
  std::mutex writeMutex;
  std::mutex queueMutex;
  std::condition_variable queued;
  std::deque<Queued> pending;
  bool writerRunning = false;

  Writes() { pthread_atfork(&prepare, &parent, &child); }

  static Writes& instance() {
    static Writes* const writes = new Writes;
    return *writes;
  }

  static void prepare() {
    Writes& w = instance();
    w.forkGuard.lock();
    w.writeMutex.lock();
    w.queueMutex.lock();
  }

  static void parent() {
    Writes& w = instance();
    w.queueMutex.unlock();
    w.writeMutex.unlock();
    w.forkGuard.unlock();
  }

  // The locks are made anew: the parent's threads may have been waiting
  // for them, which leaves marks in their state that no child thread clears.
  static void child() {
    Writes& w = instance();
    w.pending.clear();
    w.writerRunning = false;
    new (&w.forkGuard) LogForkGuard;
    new (&w.writeMutex) std::mutex;
    new (&w.queueMutex) std::mutex;
    new (&w.queued) std::condition_variable;
  }
};

// Called with writeMutex held.
void writePending(Writes& w) {
  std::deque<Queued> batch;
  {
    const std::lock_guard<std::mutex> lock(w.queueMutex);
    batch.swap(w.pending);
  }
  for (const Queued& record : batch) {
    record.first->write(record.second);
  }
}

void writerLoop() {
  Writes& w = Writes::instance();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(w.queueMutex);
      w.queued.wait(lock, [&w] { return !w.pending.empty(); });
    }
    const std::lock_guard<std::mutex> write(w.writeMutex);
    writePending(w);
  }
}

// Called with queueMutex held; false when no writer thread could be started.
bool ensureWriter(Writes& w) {
  if (!w.writerRunning) {
    try {
      std::thread(&writerLoop).detach();
      w.writerRunning = true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  return true;
}

} // namespace

LogForkGuard::LogForkGuard() {
  pthread_rwlockattr_t attributes;
  pthread_rwlockattr_init(&attributes);
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&m_lock, &attributes);
  pthread_rwlockattr_destroy(&attributes);
}

void deferLogWritesWhen(bool (*predicate)()) {
  deferral.store(predicate);
}

void writeLogRecord(const std::shared_ptr<LogTarget>& target, std::string record) {
  Writes& w = Writes::instance();
  const auto defer = deferral.load();
  if (defer != nullptr && defer()) {
    std::unique_lock<std::mutex> lock(w.queueMutex);
    if (ensureWriter(w)) {
      w.pending.emplace_back(target, std::move(record));
      lock.unlock();
      w.queued.notify_one();
      return;
    }
  }
  const std::lock_guard<std::mutex> write(w.writeMutex);
  writePending(w);
  target->write(record);
}

void drainLogWrites() {
  Writes& w = Writes::instance();
  const std::lock_guard<std::mutex> write(w.writeMutex);
  writePending(w);
}

LogForkGuard& logForkGuard() {
  return Writes::instance().forkGuard;
}

} // namespace logging
} // namespace vextro
