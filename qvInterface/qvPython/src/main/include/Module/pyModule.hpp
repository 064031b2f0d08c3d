#pragma once
// The native side of every Python module class: a module handle of the core
// server of one qvDAQServer, shared by all copies, and that server's
// liveness flag. Every call checks the flag ("Main qvPython interface was
// removed. Calls to children are illegal."), then the handle ("Illegal
// handle." after clear), and forwards by handle to the core server. The
// kinds differ only in the Python class they are registered as.

#include <boost/python/dict.hpp>
#include <boost/python/object.hpp>
#include <boost/python/tuple.hpp>

#include "Server/pyDAQServer.hpp"

#include <complex>
#include <cstdint>
#include <memory>
#include <string>

namespace vextro {

/// The module kinds that have a Python class.
enum QVModule_enum {
  QV_MODULE_RECORDER = 0,
  QV_MODULE_SWEEPER = 1,
  QV_MODULE_ZOOMFFT = 2,
  QV_MODULE_DEVICESETTINGS = 3,
  QV_MODULE_PIDADVISOR = 4,
  QV_MODULE_AWG = 6,
  QV_MODULE_IMPEDANCE = 7,
  QV_MODULE_MULTIDEVICESYNC = 8,
  QV_MODULE_SCOPE = 9,
  QV_MODULE_DATAACQUISITION = 10,
  QV_MODULE_PRECOMPENSATIONADVISOR = 11,
};

/// The operations of every module kind. Python objects hold a pyModule<K>.
class pyModuleBase {
public:
  using handle_t = CoreServer::handle_t;

  static constexpr const char* removedCalls =
      "Main qvPython interface was removed. Calls to children are illegal.";
  /// The wording of the text and vector sets.
  static constexpr const char* removedCall =
      "Main qvPython interface was removed. Call to children are illegal.";

  /// A module object for the handle just issued by the server's core server.
  pyModuleBase(const pyDAQServer& server, handle_t handle);
  pyModuleBase(const pyModuleBase&) = default;
  pyModuleBase& operator=(const pyModuleBase&) = default;
  /// The last holder of a live handle clears its module as clear() does,
  /// with the interpreter lock released while the module stops; a failure
  /// is logged (a stored module failure first, then the clear is repeated).
  /// It never waits for a turn: inside a call of this thread on the server
  /// object or its module objects (a signal handler, callback or garbage
  /// collection run by that call), the module is left to that call, cleared
  /// when it ends. A module object whose server object is gone contacts
  /// nothing.
  ~pyModuleBase();

  /// QVException "Illegal handle." after clear.
  handle_t getHandle() const;

  void execute();
  void trigger();
  bool finished();
  void finish();
  /// A float64 numpy array of shape (1,).
  boost::python::object progress();
  /// Stops the module and removes it from the core server, then drops this
  /// object's handle; nothing without a handle.
  void clear();
  boost::python::object read(bool flat);
  boost::python::object get(const std::string& path, bool flat);
  int64_t getInt(const std::string& path);
  double getDouble(const std::string& path);
  /// The bytes as str (bytes that are not UTF-8 as lone surrogates).
  boost::python::object getString(const std::string& path);
  /// Decoded strictly from UTF-8.
  boost::python::object getStringUnicode(const std::string& path);
  void subscribe(const std::string& path);
  void unsubscribe(const std::string& path);
  void save(const std::string& fileName);
  /// Prints the descriptions of the parameters under `path` to sys.stdout.
  void nodeHelp(const std::string& path);
  /// The raw Python listings: `args` (without self) is (path[, flags]),
  /// `keywords` the flag keywords (ListNodesFlags.hpp). listNodes: a list of
  /// the parameter paths, flags 2 unless given; listNodesJSON: their JSON
  /// description, flags 0 unless given.
  boost::python::object listNodes(const boost::python::tuple& args, const boost::python::dict& keywords);
  boost::python::object listNodesJSON(const boost::python::tuple& args, const boost::python::dict& keywords);

  /// One parameter; the value's type chooses the setter: an int that fits
  /// a signed 64-bit integer (bool aside) or a numpy signed integer scalar
  /// setInt, a real number setDouble (OverflowError for an int beyond 64
  /// bits), a complex setComplex, a str setString, anything else set_vector.
  void set(const std::string& path, const boost::python::object& value);
  /// A sequence of (path, value) pairs (PairLists.hpp), each converted as
  /// above with the interpreter lock held (paths: str, bytes or a sequence
  /// of str joined); then applied in order without it. A pair that does not
  /// convert fails the call before anything is applied; a failing set ends
  /// it.
  void set(const boost::python::object& items);

  void setDouble(const std::string& path, double value);
  void setComplex(const std::string& path, std::complex<double> value);
  void setInt(const std::string& path, int64_t value);
  /// `text` in UTF-8. Server object gone: "Main qvPython interface was
  /// removed. Call to children are illegal."
  void setString(const std::string& path, const std::string& text);
  /// A value for pythonToQVVector (refused as set refuses it); server gone
  /// as setString.
  void set_vector(const std::string& path, const boost::python::object& value);

private:
  friend class SetModuleVisitor;

  /// QVException `removedMessage` once the server object is gone.
  void checkAlive(const char* removedMessage) const;
  /// The guard, then `call(core, handle)` inside a ReleasedCall.
  template <class Call> auto forward(Call call, const char* removedMessage = removedCalls) const {
    checkAlive(removedMessage);
    const handle_t handle = getHandle();
    pyDAQServer::ReleasedCall released(m_alive, m_server.lock(), *m_turns);
    return call(released.core(), handle);
  }
  void clearModuleOnDestruction() noexcept;

  std::weak_ptr<CoreServer> m_server;
  std::shared_ptr<handle_t> m_handle;
  std::shared_ptr<pyDAQServerAlive> m_alive;
  /// The module's turn, shared by all copies.
  std::shared_ptr<CallTurns> m_turns;
};

/// The native side of the Python class of module kind `Kind`.
template <QVModule_enum Kind> class pyModule : public pyModuleBase {
public:
  using pyModuleBase::pyModuleBase;
};

} // namespace vextro
