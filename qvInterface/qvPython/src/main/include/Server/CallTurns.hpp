#pragma once
// The turns that the calls of one qvDAQServer and its module objects take on
// their shared core server: the server object has one turn, every module
// its own (a module call reaches its module by handle, over the module's own
// connection, and runs beside the server's calls and those of other
// modules). One call at a time per turn, the others waiting in the order
// they came, the interpreter running meanwhile and a raising signal handler
// ending the wait. A thread that calls again while its own call of any of
// these turns is under way or waiting (a signal handler, a callback, a
// garbage collection run inside the wait) is refused at once, since waiting
// could wait for itself; a module object that goes there leaves its module
// to be cleared when that call ends.

#include "CoreServer/CoreServer.hpp"
#include "ForkGeneration.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace vextro {

/// The threads whose call on one server object or its module objects is
/// under way or waiting, and the modules their nested module objects left.
class CallingThreads {
public:
  static constexpr const char* reentered =
      "The qvDAQServer object was called while a call of the same thread was waiting on it.";
  static constexpr const char* madeBeforeFork =
      "The object was made before this process was forked; make a new qvDAQServer in this process.";

  /// QVException `madeBeforeFork` in a forked child of the process that
  /// made these objects (the parent's threads, turns and sockets are not
  /// the child's: nothing may wait on or write to them); QVException
  /// `reentered` when this thread is inside a call already.
  void admit();
  /// True in a forked child of the process that made these objects.
  bool inherited() const;
  /// This thread's call ends: first clears the modules left to it, with no
  /// interrupt check; failures are logged.
  void release() noexcept;
  /// For the last holder of a module: true when this thread is inside a
  /// call, which then clears the module when it ends; false otherwise (the
  /// caller clears it). Never waits.
  bool clearLater(std::shared_ptr<CoreServer> core, CoreServer::handle_t handle);

private:
  using PendingClear = std::tuple<std::thread::id, std::shared_ptr<CoreServer>, CoreServer::handle_t>;

  const uint64_t m_generation = forkGeneration();
  std::mutex m_mutex;
  std::set<std::thread::id> m_inside;
  std::vector<PendingClear> m_pendingClears;
};

/// One turn: of the server object or of one module.
class CallTurns {
public:
  explicit CallTurns(std::shared_ptr<CallingThreads> threads) : m_threads(std::move(threads)) {}

  /// Takes the turn, with the interpreter lock held: at once when no call
  /// holds it or waits for it, else after those that came before, waiting
  /// without the lock, ended by a raising signal handler
  /// (QVInterruptException, its exception pending). QVException
  /// CallingThreads::reentered when this thread is inside a call of the
  /// same server object or its modules.
  void enter();
  /// Leaves the turn, then ends the thread's call (CallingThreads::release).
  void leave() noexcept;

private:
  void awaitTurn(std::unique_lock<std::mutex>& lock);
  /// Takes this thread's waiting call out of the line.
  void withdraw(std::thread::id self) noexcept;

  std::shared_ptr<CallingThreads> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_turnFree;
  /// The thread whose call holds the turn; none while it is free.
  std::thread::id m_holder;
  /// The threads waiting for the turn, first come first.
  std::deque<std::thread::id> m_waiting;
};

/// A turn held from construction (CallTurns::enter) until leave() or the
/// end of the guard.
class HeldTurn {
public:
  explicit HeldTurn(CallTurns& turns) : m_turns(&turns) { turns.enter(); }
  ~HeldTurn() { leave(); }
  HeldTurn(const HeldTurn&) = delete;
  HeldTurn& operator=(const HeldTurn&) = delete;

  void leave() noexcept {
    if (m_turns != nullptr) {
      m_turns->leave();
      m_turns = nullptr;
    }
  }

private:
  CallTurns* m_turns;
};

/// Clears module `handle` for a module object that went, logging failures
/// (a stored module failure first, then the clear is repeated).
void clearModuleOfDeletedObject(CoreServer& core, CoreServer::handle_t handle) noexcept;

} // namespace vextro
