#pragma once
// The operating-system thread of one worker and the flags that describe it.
// The thread runs the owner's start hook, its run steps until a stop is
// requested or the owner is let go, then its exit hook. Once a stop is
// requested, every interruptible wait of the thread ends at once
// (QVInterruptException, InterruptCheck.hpp) and the loop ends as stopped,
// so a stopped worker never waits for a peer. It shares ownership of an
// exception slot held by a std::shared_ptr. Destroying the
// ThreadClass stops the loop and joins the thread, never longer than the
// join time-out; a thread that misses it is left to end on its own, and the
// process exit waits for it once more (RunningThreads).

#include <boost/chrono/duration.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <string>

namespace vextro {

class ChildExceptionSlot;
namespace impl {
class QVBaseImpl;
}

class ThreadClass {
public:
  static constexpr boost::chrono::milliseconds defaultJoinTimeout{10000};

  /// `owner`: the worker whose loop runs; `exceptionSlot` receives a failure
  /// that ends the loop (not owned, never null).
  ThreadClass(boost::weak_ptr<impl::QVBaseImpl> owner, std::string name, ChildExceptionSlot* exceptionSlot,
              boost::chrono::milliseconds joinTimeout = defaultJoinTimeout);
  /// Requests the stop and joins (see above); never throws.
  ~ThreadClass();
  ThreadClass(const ThreadClass&) = delete;
  ThreadClass& operator=(const ThreadClass&) = delete;

  /// Creates the thread unless one was created or a stop was requested
  /// before: a loop runs at most once. Never waits for a running loop.
  /// Throws the thread library's exception when no thread can be created.
  void start();
  /// Ends the loop after the current run step; returns at once.
  void stop();

  bool stopRequested() const;
  bool finished() const;
  bool exceptionOccurred() const;
  /// The failure that ended the loop; empty while exceptionOccurred is false.
  boost::exception_ptr failure() const;
  const std::string& name() const;

  struct State;

private:
  boost::shared_ptr<State> m_state;
  boost::chrono::milliseconds m_joinTimeout;
};

} // namespace vextro
