/*
 * Implements the Python-facing base of a module as a thin layer over the core server's mod calls.
 * Most methods pass a lambda to forward, which supplies the core and the module handle; results
 * come back as plain C++ values and are turned into Python objects afterwards. The object holds
 * the server weakly and the handle through a shared pointer, which is empty once clear() has
 * succeeded. Destruction releases the module if nobody did so before.
 */
#include <boost/python.hpp>

#include "Module/pyModule.hpp"

#include "Logger.hpp"
#include "NodeTreeToPython.hpp"
#include "NodeValueConversions.hpp"
#include "PythonStdout.hpp"
#include "PythonValues.hpp"
#include "QVException.hpp"

namespace bp = boost::python;

namespace vextro {

pyModuleBase::pyModuleBase(const pyDAQServer& server, handle_t handle)
    : m_server(server.sharedCore()), m_handle(std::make_shared<handle_t>(handle)), m_alive(server.alive()),
      m_turns(std::make_shared<CallTurns>(m_alive->threads())) {}

// Only the last holder of the shared handle clears the module, and only while the server is alive.
// The null checks come first because clear() leaves m_handle empty.
pyModuleBase::~pyModuleBase() {
  // In a forked child the module is the parent's: it stays as it is.
  if (m_handle && m_handle.use_count() == 1 && m_alive && m_alive->isAlive() &&
      !m_alive->threads()->inherited()) {
    clearModuleOnDestruction();
  }
}

// Runs from the destructor, so nothing may escape: a failure of clearLater is logged and dropped.
// If the weak server pointer has expired, there is nothing left to clear.
void pyModuleBase::clearModuleOnDestruction() noexcept {
  std::shared_ptr<CoreServer> core = m_server.lock();
  if (!core) {
    return;
  }
  try {
    // A true result means the clearing has been taken over for later, so this thread must not do
    // it as well.
    if (m_alive->threads()->clearLater(core, *m_handle)) {
      return;
    }
  } catch (const std::exception& failure) {
    QV_LOG(error) << "A deleted module object could not release its module: " << failure.what();
    return;
  }
  const ScopedGilRelease release;
  // A destructor finishes its clean-up: Ctrl-C is seen once it returns.
  const ScopedInterruptCheck uninterruptible({});
  clearModuleOfDeletedObject(*core, *m_handle);
  // Locals are destroyed in reverse order, so core would otherwise outlive the GIL release.
  // Dropping it here means that, if this is the last reference, the server is torn down without
  // the GIL held.
  core.reset();
}

void pyModuleBase::checkAlive(const char* removedMessage) const {
  if (!m_alive->isAlive()) {
    QV_THROW(QVException(removedMessage));
  }
}

// The pointer is null after clear(), which turns later use of the handle into an exception instead
// of a null dereference.
pyModuleBase::handle_t pyModuleBase::getHandle() const {
  if (!m_handle) {
    QV_THROW(QVException("Illegal handle."));
  }
  return *m_handle;
}

void pyModuleBase::execute() {
  forward([](CoreServer& core, handle_t handle) { core.modExecute(handle); });
}

void pyModuleBase::trigger() {
  forward([](CoreServer& core, handle_t handle) { core.modTrigger(handle); });
}

bool pyModuleBase::finished() {
  return forward([](CoreServer& core, handle_t handle) {
    bool finished = false;
    core.modFinished(handle, finished);
    return finished;
  });
}

void pyModuleBase::finish() {
  forward([](CoreServer& core, handle_t handle) { core.modFinish(handle); });
}

bp::object pyModuleBase::progress() {
  return doubleToNumpyArray(forward([](CoreServer& core, handle_t handle) {
    double progress = 0.0;
    core.modProgress(handle, progress);
    return progress;
  }));
}

void pyModuleBase::clear() {
  checkAlive(removedCalls);
  // A second clear() on a living server does nothing, but on a removed server even that call
  // throws, since checkAlive runs first.
  if (!m_handle) {
    return;
  }
  forward([](CoreServer& core, handle_t handle) { core.modClear(handle); });
  // Reached only if modClear did not throw, so after a failure the handle is kept and clear() can
  // be tried again. Once it is empty, the destructor has nothing to do.
  m_handle.reset();
}

bp::object pyModuleBase::read(bool flat) {
  CoreNodeTree tree;
  // The lambda fills the local tree by reference; Python objects are built from it only after
  // forward has returned.
  forward([&](CoreServer& core, handle_t handle) { core.modRead(handle, tree); });
  return coreNodeTreeToPython(tree, flat);
}

bp::object pyModuleBase::get(const std::string& path, bool flat) {
  CoreNodeTree tree;
  forward([&](CoreServer& core, handle_t handle) { core.modGet(handle, path, tree); });
  return coreNodeTreeToPython(tree, flat);
}

int64_t pyModuleBase::getInt(const std::string& path) {
  return forward([&](CoreServer& core, handle_t handle) {
    int64_t value = 0;
    core.modGetInt(handle, path, value);
    return value;
  });
}

double pyModuleBase::getDouble(const std::string& path) {
  return forward([&](CoreServer& core, handle_t handle) {
    double value = 0.0;
    core.modGetDouble(handle, path, value);
    return value;
  });
}

namespace {

std::string moduleString(CoreServer& core, CoreServer::handle_t handle, const std::string& path) {
  std::string value;
  core.modGetString(handle, path, value);
  return value;
}

} // namespace

bp::object pyModuleBase::getString(const std::string& path) {
  return stringToPython(
      forward([&](CoreServer& core, handle_t handle) { return moduleString(core, handle, path); }));
}

// Differs from getString only in the conversion: the text is decoded as strict UTF-8, so invalid
// bytes raise a Python error.
bp::object pyModuleBase::getStringUnicode(const std::string& path) {
  return stringToPythonUnicode(
      forward([&](CoreServer& core, handle_t handle) { return moduleString(core, handle, path); }));
}

void pyModuleBase::subscribe(const std::string& path) {
  forward([&](CoreServer& core, handle_t handle) { core.modSubscribe(handle, path); });
}

void pyModuleBase::unsubscribe(const std::string& path) {
  forward([&](CoreServer& core, handle_t handle) { core.modUnsubscribe(handle, path); });
}

void pyModuleBase::save(const std::string& fileName) {
  forward([&](CoreServer& core, handle_t handle) { core.modSave(handle, fileName); });
}

void pyModuleBase::nodeHelp(const std::string& path) {
  printToPythonStdout(forward([&](CoreServer& core, handle_t handle) {
    std::string text;
    core.modHelp(handle, path, text);
    return text;
  }));
}

} // namespace vextro
