#include "Server/pyDAQServer.hpp"

#include <boost/numeric/conversion/cast.hpp>
#include <boost/python/converter/registered.hpp>

#include <utility>
#include <vector>

namespace vextro {

namespace {

/// Runs `connect` without the interpreter lock, ended by a raising signal
/// handler as a ReleasedCall is: no other thread knows the object yet.
template <class Connect> void connectReleased(Connect connect) {
  ScopedGilRelease release;
  const ScopedInterruptCheck interrupt([&release] { return release.signalHandlerRaised(); });
  connect();
}

} // namespace

pyDAQServer::pyDAQServer()
    : m_core(std::make_shared<CoreServer>()), m_alive(std::make_shared<pyDAQServerAlive>()) {
  connectReleased([this] { m_core->createDefaultImpl(); });
}

pyDAQServer::pyDAQServer(const std::string& host, uint16_t port) : pyDAQServer(host, port, 1) {}

pyDAQServer::pyDAQServer(const std::string& host, uint16_t port, uint64_t apiLevel)
    : m_core(std::make_shared<CoreServer>()), m_alive(std::make_shared<pyDAQServerAlive>()) {
  const auto level = boost::numeric_cast<uint32_t>(apiLevel);
  connectReleased([&] { m_core->createImpl(host, port, level); });
}

pyDAQServer::~pyDAQServer() {
  if (m_alive->threads()->inherited()) {
    // Ending the core server would stop the parent's modules, write to its
    // connection and wait for its threads; its sockets went at the fork.
    static auto* const inheritedCores = new std::vector<std::shared_ptr<CoreServer>>;
    inheritedCores->push_back(std::move(m_core));
  }
  m_alive->clear();
  m_alive.reset();
  // The shutdown (the modules' threads, the session) runs without the
  // interpreter lock, ended by Ctrl-C. As a __del__ would, the exception in
  // flight is kept apart meanwhile, and an interrupt is reported as
  // ignored: raised here, it would come out of whatever statement let go.
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  {
    ScopedGilRelease release;
    const ScopedInterruptCheck interrupt([&release] { return release.signalHandlerRaised(); });
    m_core.reset();
  }
  if (PyErr_Occurred() != nullptr) {
    PyErr_WriteUnraisable(
        reinterpret_cast<PyObject*>(boost::python::converter::registered<pyDAQServer>::converters.m_class_object));
  }
  PyErr_Restore(type, value, traceback);
}

pyDAQServer::ReleasedCall::ReleasedCall(pyDAQServer& server)
    : ReleasedCall(server.m_alive, server.m_core, server.m_alive->turns()) {}

pyDAQServer::ReleasedCall::ReleasedCall(std::shared_ptr<pyDAQServerAlive> alive, std::shared_ptr<CoreServer> core,
                                        CallTurns& turns)
    : m_alive(std::move(alive)), m_core(std::move(core)), m_turn(turns),
      m_interrupt([this] { return m_release.signalHandlerRaised(); }) {}

pyDAQServer::ReleasedCall::~ReleasedCall() {
  // Before the lock is taken back: a core server whose server object went
  // meanwhile stops its modules without holding up the interpreter, and so
  // do the modules left to the turn, without a check that could throw here.
  const ScopedInterruptCheck uninterruptible({});
  if (interpreterEndsThisThread()) {
    // The process is ending: its core server is left to the exit rather
    // than stopped on this thread beside it.
    m_turn.leave();
    parkUntilExit();
  }
  m_core.reset();
  m_turn.leave();
}

} // namespace vextro
