#pragma once
// The turns that the calls of one qvDAQServer and its module objects take on
// their shared core server: one call at a time, the others waiting in the
// order they came, the interpreter running meanwhile and a raising signal
// handler ending the wait. A thread that calls again while its own call
// holds the turn or waits for it (a signal handler, a callback, a garbage
// collection run inside the wait) is refused at once, since waiting would
// wait for itself; a module object that goes there leaves its module to be
// cleared when the turn is left.

#include "CoreServer/CoreServer.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vextro {

class CallTurns {
public:
  static constexpr const char* reentered =
      "The qvDAQServer object was called while a call of the same thread was waiting on it.";

  /// Takes the turn, with the interpreter lock held: at once when no call
  /// holds it or waits for it, else after those that came before, waiting
  /// without the lock, ended by a raising signal handler
  /// (QVInterruptException, its exception pending). QVException `reentered`
  /// when this thread holds or waits for the turn.
  void enter();
  /// Leaves the turn: first clears the modules left to it (see clearLater),
  /// with no interrupt check; failures are logged.
  void leave() noexcept;

  /// For the last holder of a module: false when the turn was free and is
  /// now taken by this thread, which clears the module and leaves; true
  /// when a call holds it or waits for it, which then clears the module
  /// when the turn is left. Never waits.
  bool clearLater(std::shared_ptr<CoreServer> core, CoreServer::handle_t handle);

private:
  using PendingClear = std::pair<std::shared_ptr<CoreServer>, CoreServer::handle_t>;

  bool insideLocked(std::thread::id thread) const;
  void awaitTurn(std::unique_lock<std::mutex>& lock);
  /// Takes this thread's waiting call out of the line.
  void withdraw(std::thread::id self) noexcept;

  std::mutex m_mutex;
  std::condition_variable m_turnFree;
  /// The thread whose call holds the turn; none while it is free.
  std::thread::id m_holder;
  /// The threads waiting for the turn, first come first.
  std::deque<std::thread::id> m_waiting;
  std::vector<PendingClear> m_pendingClears;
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
