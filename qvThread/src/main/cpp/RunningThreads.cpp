/*
 * Keeps a process-wide list of running worker threads so that process exit can stop them and wait
 * for them. ThreadClass::start enters a thread, and the thread leaves under the same key as its
 * last step. The first enter creates the ExitWait, whose destructor sets the stop flags, waits for
 * the list to empty and logs whoever remains. One mutex guards the list and the count of
 * departures, and each departure wakes all waiters.
 */
#include "RunningThreads.hpp"

#include "Logger.hpp"
#include "ThreadClass.hpp"

#include <boost/chrono/system_clocks.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/mutex.hpp>

#include <pthread.h>

#include <map>
#include <utility>
#include <vector>

namespace vextro {
namespace impl {
namespace {

struct Running {
  std::string name;
  std::string id;
  // Points into the state that the thread co-owns until after it has left, so it is valid while
  // the entry is in the map.
  std::atomic<bool>* stop;
};

// Never destroyed: threads may leave after every static is gone.
struct Registry {
  boost::mutex mutex;
  boost::condition_variable changed;
  std::map<const void*, Running> running;
  uint64_t left = 0;

  Registry() {
    // A forked child has none of these threads; its exit must not wait.
    pthread_atfork([] { instance().mutex.lock(); }, [] { instance().mutex.unlock(); },
                   [] {
                     // The child inherits the mutex as locked by the prepare handler, so the list
                     // is cleared before unlocking.
                     instance().running.clear();
                     instance().mutex.unlock();
                   });
  }

  static Registry& instance() {
    static Registry* const registry = new Registry;
    return *registry;
  }
};

// Destroyed at process exit before the logger, which it asks for first.
struct ExitWait {
  ExitWait() { qvLogger::get(); }

  ~ExitWait() {
    Registry& registry = Registry::instance();
    std::vector<Running> left;
    {
      boost::unique_lock<boost::mutex> lock(registry.mutex);
      for (auto& entry : registry.running) {
        *entry.second.stop = true;
      }
      // One deadline covers all threads together, not each in turn.
      const auto deadline = boost::chrono::steady_clock::now() + ThreadClass::defaultJoinTimeout;
      if (registry.changed.wait_until(lock, deadline, [&] { return registry.running.empty(); })) {
        return;
      }
      for (auto& entry : registry.running) {
        // Copied so that the logging below runs without the mutex, which leaving threads need.
        left.push_back(entry.second);
      }
    }
    try {
      for (const Running& thread : left) {
        QV_LOG(error) << "Severe error: Could not join thread " << thread.name << " with id " << thread.id
                      << ". Timeout.";
      }
    } catch (...) {
    }
  }
};

} // namespace

void RunningThreads::enter(const void* key, std::string name, std::string id, std::atomic<bool>* stop) {
  static ExitWait exitWait;
  Registry& registry = Registry::instance();
  boost::lock_guard<boost::mutex> lock(registry.mutex);
  registry.running[key] = Running{std::move(name), std::move(id), stop};
}

void RunningThreads::leave(const void* key) {
  Registry& registry = Registry::instance();
  boost::lock_guard<boost::mutex> lock(registry.mutex);
  registry.running.erase(key);
  ++registry.left;
  registry.changed.notify_all();
}

uint64_t RunningThreads::leftSoFar() {
  Registry& registry = Registry::instance();
  boost::lock_guard<boost::mutex> lock(registry.mutex);
  return registry.left;
}

// Returns false on timeout. Comparing with a count read earlier catches a departure that came
// before the wait: with seen 4 and left already 5 it returns true at once.
bool RunningThreads::awaitLeaveAfter(uint64_t seen, std::chrono::nanoseconds timeout) {
  Registry& registry = Registry::instance();
  boost::unique_lock<boost::mutex> lock(registry.mutex);
  return registry.changed.wait_for(lock, boost::chrono::nanoseconds(timeout.count()),
                                   [&] { return registry.left != seen; });
}

} // namespace impl
} // namespace vextro
