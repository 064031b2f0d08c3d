#include "ThreadClass.hpp"

#include "ChildExceptionSlot.hpp"
#include "Logger.hpp"
#include "InterruptCheck.hpp"
#include "QVBaseImpl.hpp"
#include "QVException.hpp"
#include "RunningThreads.hpp"

#include <boost/chrono/system_clocks.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <sstream>

namespace vextro {

// Everything the running thread touches. The thread shares ownership of it,
// so a thread left running after a missed join still finds it valid.
struct ThreadClass::State {
  boost::weak_ptr<impl::QVBaseImpl> owner;
  std::string name;
  ChildExceptionSlot* exceptionSlot;
  // Keeps a shared slot for the thread, whose owner may go first.
  std::shared_ptr<ChildExceptionSlot> sharedSlot;
  // Held by the thread from before the start hook until after the exit hook.
  boost::timed_mutex stateLock;
  // Guards the thread object and serialises start.
  boost::mutex threadGuard;
  boost::shared_ptr<boost::thread> thread;
  // Written once, before exceptionOccurred is set.
  boost::exception_ptr failure;
  std::atomic<bool> exceptionOccurred{false};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> finished{true};

  State(boost::weak_ptr<impl::QVBaseImpl> o, std::string n, ChildExceptionSlot* slot)
      : owner(std::move(o)), name(std::move(n)), exceptionSlot(slot), sharedSlot(slot->weak_from_this().lock()) {}
};

namespace {

// `current` when it rethrows as a T, else a copy of `original` as a T.
template <class T> boost::exception_ptr keptAs(const boost::exception_ptr& current, const T& original) {
  try {
    boost::rethrow_exception(current);
  } catch (const T&) {
    return current;
  } catch (...) {
  }
  return boost::copy_exception(original);
}

// The QVException now in flight as an exception pointer. boost::current_exception
// clones an exception as its own class only when it was thrown through
// boost::throw_exception (QV_THROW); one thrown plainly comes back as an
// unknown_exception whose what() has lost the message. Such a failure of the
// library's family is kept as the nearest class that still carries its
// message, status code and error information.
boost::exception_ptr currentFailure() {
  const boost::exception_ptr current = boost::current_exception();
  try {
    throw;
  } catch (const QVIOException& e) {
    return keptAs<QVIOException>(current, e);
  } catch (const QVAPISampleLoss& e) {
    return keptAs<QVAPISampleLoss>(current, e);
  } catch (const QVException& e) {
    return keptAs<QVException>(current, e);
  } catch (...) {
  }
  return current;
}

// The exception that reaches the slot for a QVException now in flight.
boost::exception_ptr translatedFailure(impl::QVBaseImpl& owner) {
  const boost::exception_ptr current = currentFailure();
  try {
    owner.translateQVException(current);
  } catch (...) {
    return boost::current_exception();
  }
  return current;
}

std::string threadIdText(const boost::thread& thread) {
  std::ostringstream os;
  os << std::hex << thread.get_id();
  return os.str();
}

void runSteps(const boost::shared_ptr<impl::QVBaseImpl>& owner, ThreadClass::State& state) {
  owner->onStart();
  while (!state.stopRequested) {
    owner->run();
    owner->pruneChildren();
    // Only this thread still holds the worker: nobody can ask for its
    // results any more.
    if (owner.use_count() == 1) {
      state.stopRequested = true;
    }
  }
}

void threadBody(const boost::shared_ptr<ThreadClass::State>& state) {
  boost::shared_ptr<impl::QVBaseImpl> owner;
  boost::exception_ptr failure;
  {
    boost::unique_lock<boost::timed_mutex> lock(state->stateLock);
    owner = state->owner.lock();
    if (owner) {
      // A stopped worker waits for nobody: the wait it is in, a request to
      // a server that stopped answering say, ends, and so do later ones.
      const ScopedInterruptCheck stopped([&state] { return state->stopRequested.load(); },
                                         InterruptEnds::everyWait);
      try {
        try {
          runSteps(owner, *state);
        } catch (const QVInterruptException&) {
          // Only the stop check ends this thread's waits: the loop ends as
          // stopped, not failed.
        }
        owner->onExit();
      } catch (const QVException&) {
        failure = translatedFailure(*owner);
      } catch (...) {
        failure = boost::current_exception();
      }
    }
  }
  if (failure) {
    state->failure = failure;
    state->exceptionOccurred = true;
    state->exceptionSlot->store(failure, &state->stopRequested);
  }
  state->stopRequested = true;
  state->finished = true;
  if (owner) {
    owner->onThreadEnd();
  }
  // May destroy the worker, and with it its ThreadClass, on this thread.
  owner.reset();
  impl::RunningThreads::leave(state.get());
}

} // namespace

constexpr boost::chrono::milliseconds ThreadClass::defaultJoinTimeout;

ThreadClass::ThreadClass(boost::weak_ptr<impl::QVBaseImpl> owner, std::string name,
                         ChildExceptionSlot* exceptionSlot, boost::chrono::milliseconds joinTimeout)
    : m_state(boost::make_shared<State>(std::move(owner), std::move(name), exceptionSlot)),
      m_joinTimeout(joinTimeout) {}

ThreadClass::~ThreadClass() {
  try {
    m_state->stopRequested = true;
    const auto deadline = boost::chrono::steady_clock::now() + m_joinTimeout;
    boost::shared_ptr<boost::thread> thread;
    {
      boost::lock_guard<boost::mutex> guard(m_state->threadGuard);
      thread = m_state->thread;
    }
    if (thread && thread->get_id() == boost::this_thread::get_id()) {
      // The worker let go of itself: nobody is left to wait for.
      thread->detach();
      return;
    }
    // The wait for the state lock counts against the same deadline, so a
    // run step that never returns cannot hold the destruction up.
    const bool loopLeft = m_state->stateLock.try_lock_until(deadline);
    if (loopLeft) {
      m_state->stateLock.unlock();
      boost::lock_guard<boost::mutex> guard(m_state->threadGuard);
      thread = m_state->thread;
    }
    if (!thread || !thread->joinable()) {
      return;
    }
    if (!loopLeft || !thread->try_join_until(deadline)) {
      QV_LOG(error) << "Severe error: Could not join thread " << m_state->name << " with id "
                    << threadIdText(*thread) << ". Timeout.";
      thread->detach();
    }
  } catch (const boost::exception& e) {
    try {
      QV_LOG(error) << "**********************************************";
      QV_LOG(error) << "Error: " << boost::diagnostic_information(e);
      QV_LOG(error) << "**********************************************";
      QV_LOG(error) << "Severe error: ~ThreadClass did throw.";
    } catch (...) {
    }
  } catch (...) {
    try {
      QV_LOG(error) << "Severe error: ~ThreadClass did throw.";
    } catch (...) {
    }
  }
}

void ThreadClass::start() {
  // A worker runs its loop at most once, so a start after the thread exists
  // has nothing to do; returning at once (instead of waiting for the state
  // lock) keeps a parent's start from blocking on a child that the worker's
  // own start hook has already started.
  boost::lock_guard<boost::mutex> guard(m_state->threadGuard);
  if (m_state->thread || m_state->stopRequested) {
    return;
  }
  // Held until finished is cleared, so the new thread cannot end first.
  boost::lock_guard<boost::timed_mutex> lock(m_state->stateLock);
  m_state->thread = boost::make_shared<boost::thread>(&threadBody, m_state);
  impl::RunningThreads::enter(m_state.get(), m_state->name, threadIdText(*m_state->thread),
                              &m_state->stopRequested);
  m_state->finished = false;
}

void ThreadClass::stop() {
  m_state->stopRequested = true;
}

bool ThreadClass::stopRequested() const {
  return m_state->stopRequested;
}

bool ThreadClass::finished() const {
  return m_state->finished;
}

bool ThreadClass::exceptionOccurred() const {
  return m_state->exceptionOccurred;
}

boost::exception_ptr ThreadClass::failure() const {
  return m_state->exceptionOccurred ? m_state->failure : boost::exception_ptr();
}

const std::string& ThreadClass::name() const {
  return m_state->name;
}

} // namespace vextro
