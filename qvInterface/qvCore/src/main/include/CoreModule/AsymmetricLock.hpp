#pragma once
// A request slot: an API thread posts work for a module thread and waits for
// it, at most the slot's time-out; the module thread serves the slot between
// two run steps. A request whose wait timed out stays posted and is served
// later; a request posted while an earlier one is being served waits for
// its own serving. The wait runs the caller's interrupt check. Once the module thread has ended the slot is
// closed: a waiting caller is woken and later posts return at once.

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "InterruptCheck.hpp"
#include "QVException.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace vextro {
namespace impl {

/// Payload of a slot that carries no argument.
struct NoType {};

template <class T> class AsymmetricLock {
public:
  using Failure_t = std::function<void(std::exception_ptr)>;

  /// `postWait` runs on the caller's thread after every wait (may be empty).
  /// `unclaimed` receives the failure of a request whose caller stopped
  /// waiting (on the module thread), or whose caller's post-wait hook threw
  /// (on the caller's thread); may be empty: the failure is dropped.
  AsymmetricLock(std::string name, std::chrono::nanoseconds timeout, std::function<void()> postWait = {},
                 Failure_t unclaimed = {})
      : m_name(std::move(name)), m_timeout(timeout), m_postWait(std::move(postWait)),
        m_unclaimed(std::move(unclaimed)) {}
  AsymmetricLock(const AsymmetricLock&) = delete;
  AsymmetricLock& operator=(const AsymmetricLock&) = delete;

  /// "finish", "set", ...: the request's name in messages.
  const std::string& name() const { return m_name; }
  /// True while a request is posted and not yet taken up.
  bool pending() const { return m_pending; }
  /// True once close was called.
  bool closed() const { return m_closed; }

  /// Module side, when its thread has ended: nothing will serve this slot
  /// any more, so the waiting caller returns now instead of at its deadline.
  void close() {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_closed = true;
    m_condition.notify_all();
  }

  /// Caller side: posts `payload` (replacing one posted before and not yet
  /// taken up) and waits until the module thread has served it or the
  /// time-out has passed, also while the serving is under way; then runs
  /// the post-wait hook and rethrows a failure of the serving. True when the
  /// wait timed out. A closed slot posts nothing and does not wait.
  bool post(const T& payload) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (m_closed) {
      return false;
    }
    m_payload = payload;
    m_exception = nullptr;
    m_pending = true;
    const uint64_t ticket = ++m_posted;
    m_waiting = ticket;
    const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::nanoseconds(m_timeout.count());
    while (m_served < ticket && !m_closed) {
      const auto wake = std::min(deadline, boost::chrono::steady_clock::now() +
                                               boost::chrono::nanoseconds(interruptSlice(m_timeout).count()));
      if (m_condition.wait_until(lock, wake) == boost::cv_status::timeout && wake == deadline) {
        break;
      }
      if (m_served < ticket) {
        checkInterruptLocked(ticket);
      }
    }
    const bool timedOut = m_served < ticket && !m_closed;
    m_waiting = 0;
    std::exception_ptr failure = std::exchange(m_exception, nullptr);
    lock.unlock();
    if (m_postWait) {
      try {
        m_postWait();
      } catch (...) {
        // The hook's failure goes first; the serving's waits for the next call.
        if (failure && m_unclaimed) {
          m_unclaimed(std::move(failure));
        }
        throw;
      }
    }
    if (failure) {
      std::rethrow_exception(failure);
    }
    return timedOut;
  }

  /// Module side: when a request is posted, runs `work` with its payload
  /// (without the slot's lock, so its caller's time-out holds) and wakes the
  /// caller. A failure of the standard family goes to the caller, or to
  /// `unclaimed` once the caller has stopped waiting; any other, and the
  /// interrupt of a stopped module thread, leaves here with the request
  /// still posted.
  template <class Work> void serve(Work&& work) {
    if (!m_pending) {
      return;
    }
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (!m_pending) {
      return;
    }
    const T payload = m_payload;
    const uint64_t ticket = m_posted;
    m_pending = false;
    lock.unlock();
    std::exception_ptr failure;
    try {
      work(payload);
    } catch (const QVInterruptException&) {
      // The module's stop ended the serving: nobody is served, and the
      // caller returns when the slot closes.
      lock.lock();
      m_pending = true;
      throw;
    } catch (const std::exception&) {
      failure = std::current_exception();
    } catch (...) {
      lock.lock();
      m_pending = true;
      throw;
    }
    lock.lock();
    m_served = ticket;
    const bool claimed = m_waiting == ticket;
    if (claimed) {
      // Handed over, not shared: the caller alone releases the exception,
      // so this thread never touches it again.
      m_exception = std::move(failure);
    }
    m_condition.notify_all();
    lock.unlock();
    if (!claimed && failure && m_unclaimed) {
      m_unclaimed(std::move(failure));
    }
  }

private:
  /// The caller's interrupt check, under the slot's lock so that the module
  /// thread takes nothing up meanwhile. An interrupted caller withdraws its
  /// request when the module thread has not taken it up yet; a serving
  /// under way goes on, its failure unclaimed.
  void checkInterruptLocked(uint64_t ticket) {
    try {
      checkInterrupt();
    } catch (const std::exception&) {
      if (m_posted == ticket && m_pending) {
        m_pending = false;
      }
      m_waiting = 0;
      throw;
    }
  }

  const std::string m_name;
  const std::chrono::nanoseconds m_timeout;
  boost::mutex m_mutex;
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_closed{false};
  boost::condition_variable m_condition;
  std::exception_ptr m_exception;
  T m_payload{};
  /// Numbers of the newest posted and served requests, and of the request
  /// whose caller waits (0: none).
  uint64_t m_posted = 0;
  uint64_t m_served = 0;
  uint64_t m_waiting = 0;
  const std::function<void()> m_postWait;
  const Failure_t m_unclaimed;
};

} // namespace impl
} // namespace vextro
