#pragma once
// The native object behind one Python qvDAQServer: its core server (one
// connection to a data server and the modules created through it) and the
// liveness flag shared with the module objects made through it.

#include "CoreServer/CoreServer.hpp"
#include "Server/CallTurns.hpp"
#include "InterruptCheck.hpp"
#include "ScopedGilRelease.hpp"

#include <boost/python/object_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vextro {

/// True from the creation of a server object until its destruction; module
/// objects keep a copy and refuse calls once it is false. It also carries
/// the threads inside a call of the server object or its module objects,
/// and the server object's turn.
class pyDAQServerAlive {
public:
  bool isAlive() const { return m_alive.load(); }
  void clear() { m_alive.store(false); }
  /// The server object's turn; each module has one of its own.
  CallTurns& turns() { return m_turns; }
  const std::shared_ptr<CallingThreads>& threads() const { return m_threads; }

private:
  std::atomic<bool> m_alive{true};
  std::shared_ptr<CallingThreads> m_threads = std::make_shared<CallingThreads>();
  CallTurns m_turns{m_threads};
};

class pyDAQServer {
public:
  /// Connect to 127.0.0.1:8005 at API level 1.
  pyDAQServer();
  /// Connect to host and port at API level 1.
  pyDAQServer(const std::string& host, uint16_t port);
  /// Connect to host and port at `apiLevel` (0 counts as 1); a level beyond
  /// 32 bits is refused (boost::numeric::positive_overflow, OverflowError
  /// in Python).
  pyDAQServer(const std::string& host, uint16_t port, uint64_t apiLevel);
  /// Clears the liveness flag, then lets the core server go (it stops the
  /// modules and closes the connection once no released call holds it),
  /// without the interpreter lock. Ctrl-C ends the wait for the modules'
  /// threads, which then end on their own; the KeyboardInterrupt is
  /// reported as an exception ignored in qvDAQServer.
  ~pyDAQServer();
  pyDAQServer(const pyDAQServer&) = delete;
  pyDAQServer& operator=(const pyDAQServer&) = delete;

  /// `call(core)` with the interpreter lock held, in this object's turn
  /// (CallTurns): a call of another thread under way is waited for.
  template <class Call> auto held(Call call) {
    const HeldTurn turn(m_alive->turns());
    return call(*m_core);
  }
  /// The core server for a holder that may outlive this object.
  std::shared_ptr<CoreServer> sharedCore() const { return m_core; }
  const std::shared_ptr<pyDAQServerAlive>& alive() const { return m_alive; }

  /// A call that waits on the core without the interpreter lock, in the
  /// turn of this object or of one module (CallTurns): it waits for the
  /// calls of other threads on that turn that came before, and those that
  /// come meanwhile wait for it. While it lasts the core server stays alive, also
  /// when the server object goes meanwhile; a core server left to the call
  /// alone is destroyed before the interpreter lock is taken back. Its waits
  /// run the interpreter's signal check (InterruptCheck.hpp): a handler that
  /// raises (KeyboardInterrupt on Ctrl-C) ends the call with that exception
  /// pending. Construct with the lock held; touch no Python object until it
  /// is gone.
  class ReleasedCall {
  public:
    explicit ReleasedCall(pyDAQServer& server);
    /// For a module object: the server's shared flag and core server, and
    /// the module's turn.
    ReleasedCall(std::shared_ptr<pyDAQServerAlive> alive, std::shared_ptr<CoreServer> core, CallTurns& turns);
    ~ReleasedCall();
    ReleasedCall(const ReleasedCall&) = delete;
    ReleasedCall& operator=(const ReleasedCall&) = delete;

    CoreServer& core() { return *m_core; }

  private:
    std::shared_ptr<pyDAQServerAlive> m_alive;
    std::shared_ptr<CoreServer> m_core;
    HeldTurn m_turn;
    ScopedGilRelease m_release;
    ScopedInterruptCheck m_interrupt;
  };

  /// `call(core)` inside a ReleasedCall of this object.
  template <class Call> auto released(Call call) {
    ReleasedCall released(*this);
    return call(released.core());
  }

private:
  std::shared_ptr<CoreServer> m_core;
  std::shared_ptr<pyDAQServerAlive> m_alive;
};

/// Every `set` of a list of (path, value) pairs, on the server object and on
/// the module objects: converts all pairs with the interpreter lock held
/// (`visitor.collect`), so that none is applied when one fails to convert,
/// then hands them to the visitor in list order inside the released call it
/// opens (`visitor.release`, `visitor.apply`). The lock is taken back also
/// when a set fails.
template <class Visitor> void setMultiple(const boost::python::object& items, Visitor& visitor) {
  const auto pending = visitor.collect(items);
  const auto call = visitor.release();
  visitor.apply(call->core(), pending);
}

} // namespace vextro
