#pragma once
// The native object behind one Python qvDAQServer: its core server (one
// connection to a data server and the modules created through it) and the
// liveness flag shared with the module objects made through it.

#include "CoreServer/CoreServer.hpp"
#include "InterruptCheck.hpp"
#include "ScopedGilRelease.hpp"

#include <boost/python/object_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vextro {

/// True from the creation of a server object until its destruction; module
/// objects keep a copy and refuse calls once it is false. It also carries
/// the mark of a ReleasedCall, which the server object and its module
/// objects share, since they share one core server.
class pyDAQServerAlive {
public:
  bool isAlive() const { return m_alive.load(); }
  void clear() { m_alive.store(false); }
  /// QVException "The qvDAQServer object is in use by a call of another
  /// thread." while a ReleasedCall runs. Call with the interpreter lock held.
  void checkNotInUse();

private:
  friend class pyDAQServer;
  std::atomic<bool> m_alive{true};
  // Taken only with the interpreter lock held, so that a call holding that
  // lock is never overtaken by a ReleasedCall.
  std::timed_mutex m_inUse;
  /// The holder of m_inUse refuses other threads' calls (WhenInUse::refuse).
  std::atomic<bool> m_holderRefuses{false};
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
  /// modules and closes the connection once no released call holds it).
  ~pyDAQServer();
  pyDAQServer(const pyDAQServer&) = delete;
  pyDAQServer& operator=(const pyDAQServer&) = delete;

  /// The core server, for a call made with the interpreter lock held.
  /// QVException "The qvDAQServer object is in use by a call of another
  /// thread." while a ReleasedCall of another thread runs.
  CoreServer& core();
  /// The core server for a holder that may outlive this object.
  std::shared_ptr<CoreServer> sharedCore() const { return m_core; }
  const std::shared_ptr<pyDAQServerAlive>& alive() const { return m_alive; }

  /// A call that waits on the core without the interpreter lock. While it
  /// lasts, the object and its module objects refuse calls of other threads
  /// (core(), checkNotInUse()) and the core server stays alive, also when
  /// the server object goes meanwhile; a core server left to the call alone
  /// is destroyed before the interpreter lock is taken back. Its waits run
  /// the interpreter's signal check (InterruptCheck.hpp): a handler that
  /// raises (KeyboardInterrupt on Ctrl-C) ends the call with that exception
  /// pending. Construct with the lock held; touch no Python object until it
  /// is gone.
  class ReleasedCall {
  public:
    /// How the call treats other threads' calls while it holds the object,
    /// and how it meets another thread's holder. `refuse` (the calls that
    /// may last, such as poll): while it holds the object, other calls are
    /// refused as core() is. `takeTurn`: other calls wait for it, so that
    /// calls from several threads run one after another. Both wait for a
    /// holder that takes turns and are refused by one that refuses. `wait`:
    /// waits for any holder, without the signal check (clean-up).
    enum class WhenInUse { refuse, takeTurn, wait };

    /// `refuse`.
    explicit ReleasedCall(pyDAQServer& server);
    ReleasedCall(pyDAQServer& server, WhenInUse whenInUse);
    /// For a module object: the server's shared flag and core server.
    ReleasedCall(std::shared_ptr<pyDAQServerAlive> alive, std::shared_ptr<CoreServer> core,
                 WhenInUse whenInUse);
    ~ReleasedCall();
    ReleasedCall(const ReleasedCall&) = delete;
    ReleasedCall& operator=(const ReleasedCall&) = delete;

    CoreServer& core() { return *m_core; }

  private:
    std::shared_ptr<pyDAQServerAlive> m_alive;
    std::shared_ptr<CoreServer> m_core;
    std::unique_lock<std::timed_mutex> m_inUse;
    ScopedGilRelease m_release;
    ScopedInterruptCheck m_interrupt;
  };

  /// `call(core)` inside a ReleasedCall of this object that takes turns.
  template <class Call> auto released(Call call) {
    ReleasedCall released(*this, ReleasedCall::WhenInUse::takeTurn);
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
