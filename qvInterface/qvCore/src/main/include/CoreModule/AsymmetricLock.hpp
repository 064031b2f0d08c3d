#pragma once
// A request slot: an API thread posts work for a module thread and waits for
// it; the module thread serves the slot between two run steps. One request
// per slot is in flight at a time. A request whose wait timed out stays
// posted and is served later.

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <chrono>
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
  /// `postWait` runs on the caller's thread after every wait (may be empty).
  AsymmetricLock(std::string name, std::chrono::nanoseconds timeout, std::function<void()> postWait = {})
      : m_name(std::move(name)), m_timeout(timeout), m_postWait(std::move(postWait)) {}
  AsymmetricLock(const AsymmetricLock&) = delete;
  AsymmetricLock& operator=(const AsymmetricLock&) = delete;

  /// "finish", "set", ...: the request's name in messages.
  const std::string& name() const { return m_name; }
  /// True while a request is posted and not yet served.
  bool pending() const { return m_pending; }

  /// Caller side: posts `payload` and waits until the request is served or
  /// the time-out has passed, then runs the post-wait hook and rethrows a
  /// failure of the serving. True when the wait timed out.
  bool post(const T& payload) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    m_payload = payload;
    m_exception = nullptr;
    m_pending = true;
    const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::nanoseconds(m_timeout.count());
    while (m_pending) {
      if (m_condition.wait_until(lock, deadline) == boost::cv_status::timeout) {
        break;
      }
    }
    const bool timedOut = m_pending;
    if (m_postWait) {
      m_postWait();
    }
    if (m_exception) {
      std::rethrow_exception(std::exchange(m_exception, nullptr));
    }
    return timedOut;
  }

  /// Module side: when a request is posted, runs `work` with its payload and
  /// wakes the caller. A failure of the standard family goes to the caller;
  /// any other leaves here with the request still posted.
  template <class Work> void serve(Work&& work) {
    if (!m_pending) {
      return;
    }
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!m_pending) {
      return;
    }
    try {
      work(static_cast<const T&>(m_payload));
    } catch (const std::exception&) {
      m_exception = std::current_exception();
    }
    m_pending = false;
    m_condition.notify_one();
  }

private:
  const std::string m_name;
  const std::chrono::nanoseconds m_timeout;
  boost::mutex m_mutex;
  std::atomic<bool> m_pending{false};
  boost::condition_variable m_condition;
  std::exception_ptr m_exception;
  T m_payload{};
  const std::function<void()> m_postWait;
};

} // namespace impl
} // namespace vextro
