// Module parameter sets from Python: one path and value, or a list of
// pairs converted first and then applied without the interpreter lock.

#include <boost/optional.hpp>
#include <boost/python.hpp>
#include <boost/variant.hpp>

#include "Module/pyModule.hpp"

#include "NodeValueConversions.hpp"
#include "NumpyApi.hpp"
#include "PairLists.hpp"
#include "QVException.hpp"

#include <memory>
#include <vector>

namespace bp = boost::python;

namespace vextro {

namespace {

/// A text value as the UTF-8 bytes the module gets.
struct ModuleText {
  std::string utf8;
};

using ScalarValue = boost::variant<ModuleText, double, std::complex<double>, int64_t>;
using ModuleValue = boost::variant<ModuleText, double, std::complex<double>, int64_t, QVVectorRef>;

/// A Python int that fits a signed 64-bit integer (bool aside: it is a
/// number, set as 1.0 or 0.0) or a numpy signed integer scalar: set as an
/// integer, so that values beyond 2^53 arrive exactly. An int beyond 64 bits
/// raises OverflowError.
boost::optional<int64_t> exactInteger(const bp::object& value, const std::string& path) {
  if (const auto integer = pythonIntWithin64Bits(value, path)) {
    return integer;
  }
  if (PyArray_IsScalar(value.ptr(), SignedInteger)) {
    return static_cast<int64_t>(bp::extract<long>(value)());
  }
  return boost::none;
}

/// The value as a number or text, in the order the setters are tried;
/// none for a value of the vector branch.
boost::optional<ScalarValue> scalarValue(const bp::object& value, const std::string& path) {
  if (const auto integer = exactInteger(value, path)) {
    return ScalarValue(*integer);
  }
  bp::extract<double> real(value);
  if (real.check()) {
    return ScalarValue(real());
  }
  bp::extract<std::complex<double>> complex(value);
  if (complex.check()) {
    return ScalarValue(complex());
  }
  if (PyUnicode_Check(value.ptr())) {
    return ScalarValue(ModuleText{pythonToUtf8String(value)});
  }
  bp::extract<int64_t> integer(value);
  if (integer.check()) {
    return ScalarValue(integer());
  }
  return boost::none;
}

/// Hands one value to the module object's typed setter.
class ModuleValueSetter : public boost::static_visitor<> {
public:
  ModuleValueSetter(pyModuleBase& module, const std::string& path) : m_module(module), m_path(path) {}
  void operator()(const ModuleText& text) const { m_module.setString(m_path, text.utf8); }
  void operator()(double value) const { m_module.setDouble(m_path, value); }
  void operator()(std::complex<double> value) const { m_module.setComplex(m_path, value); }
  void operator()(int64_t value) const { m_module.setInt(m_path, value); }

private:
  pyModuleBase& m_module;
  const std::string& m_path;
};

/// One collected pair.
struct PendingSet {
  std::string path;
  ModuleValue value;
};

/// A path of a pair: str (UTF-8), bytes, or a sequence of str joined.
std::string pairPath(const bp::object& path, Py_ssize_t index) {
  PyObject* object = path.ptr();
  if (PyBytes_Check(object)) {
    return std::string(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
  }
  return joinedPairPath(path, index, "a str, bytes or a sequence of str");
}

std::vector<PendingSet> collectPairs(const bp::object& items) {
  const Py_ssize_t count = pairCount(items);
  std::vector<PendingSet> pending;
  pending.reserve(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    const bp::object pair = pairAt(items, i);
    std::string path = pairPath(pair[0], i);
    const bp::object value = pair[1];
    const boost::optional<ScalarValue> scalar = scalarValue(value, path);
    ModuleValue converted =
        scalar ? ModuleValue(*scalar) : ModuleValue(pythonToQVVectorCopy(value, path, listSetTakes));
    pending.push_back({std::move(path), std::move(converted)});
  }
  return pending;
}

[[noreturn]] void throwIllegalHandle() {
  QV_THROW(QVException("Illegal handle."));
}

/// Applies one collected pair without the interpreter lock: the liveness
/// and handle checks of the typed setters, then the core server's set.
class ModuleSet : public boost::static_visitor<> {
public:
  ModuleSet(CoreServer& core, const pyDAQServerAlive& alive, boost::optional<CoreServer::handle_t> handle,
            const std::string& path)
      : m_core(core), m_alive(alive), m_handle(handle), m_path(path) {}
  void operator()(const ModuleText& text) const {
    m_core.set(handle(pyModuleBase::removedCall), m_path, text.utf8);
  }
  void operator()(double value) const { m_core.set(handle(), m_path, value); }
  void operator()(std::complex<double> value) const { m_core.set(handle(), m_path, value); }
  void operator()(int64_t value) const { m_core.set(handle(), m_path, value); }
  void operator()(const QVVectorRef& vector) const {
    m_core.setVector(handle(), m_path, vector.data, vector.elementType, vector.count);
  }

private:
  CoreServer::handle_t handle(const char* removedMessage = pyModuleBase::removedCalls) const {
    if (!m_alive.isAlive()) {
      QV_THROW(QVException(removedMessage));
    }
    if (!m_handle) {
      throwIllegalHandle();
    }
    return *m_handle;
  }

  CoreServer& m_core;
  const pyDAQServerAlive& m_alive;
  boost::optional<CoreServer::handle_t> m_handle;
  const std::string& m_path;
};

/// The text a pair's set is refused with once the server object is gone.
struct RemovedMessage : boost::static_visitor<const char*> {
  const char* operator()(const ModuleText&) const { return pyModuleBase::removedCall; }
  const char* operator()(const QVVectorRef&) const { return pyModuleBase::removedCall; }
  template <class Number> const char* operator()(const Number&) const { return pyModuleBase::removedCalls; }
};

} // namespace

/// setMultiple's visitor for one module object. The released call keeps the
/// core server alive should the server object go while the pairs are
/// applied; the liveness flag then refuses the remaining pairs.
class SetModuleVisitor {
public:
  explicit SetModuleVisitor(const pyModuleBase& module) : m_module(module) {}
  /// Also takes the handle, while the interpreter lock is still held.
  std::vector<PendingSet> collect(const bp::object& items) {
    std::vector<PendingSet> pending = collectPairs(items);
    m_handle = m_module.m_handle ? boost::make_optional(*m_module.m_handle) : boost::none;
    if (!pending.empty()) {
      m_removedMessage = boost::apply_visitor(RemovedMessage(), pending.front().value);
    }
    return pending;
  }
  /// The conversions run Python code, which may let the server object go
  /// (on this thread or another): the first pair is refused then.
  std::unique_ptr<pyDAQServer::ReleasedCall> release() const {
    std::shared_ptr<CoreServer> core = m_module.m_server.lock();
    if (!core) {
      QV_THROW(QVException(m_removedMessage));
    }
    return std::make_unique<pyDAQServer::ReleasedCall>(m_module.m_alive, std::move(core), *m_module.m_turns);
  }
  void apply(CoreServer& core, const std::vector<PendingSet>& pending) const {
    for (const PendingSet& set : pending) {
      boost::apply_visitor(ModuleSet(core, *m_module.m_alive, m_handle, set.path), set.value);
    }
  }

private:
  const pyModuleBase& m_module;
  boost::optional<CoreServer::handle_t> m_handle;
  const char* m_removedMessage = pyModuleBase::removedCalls;
};

void pyModuleBase::set(const std::string& path, const bp::object& value) {
  if (const auto scalar = scalarValue(value, path)) {
    boost::apply_visitor(ModuleValueSetter(*this, path), *scalar);
  } else {
    set_vector(path, value);
  }
}

void pyModuleBase::set(const bp::object& items) {
  checkAlive(removedCalls);
  SetModuleVisitor visitor(*this);
  setMultiple(items, visitor);
}

void pyModuleBase::setDouble(const std::string& path, double value) {
  forward([&](CoreServer& core, handle_t handle) { core.set(handle, path, value); });
}

void pyModuleBase::setComplex(const std::string& path, std::complex<double> value) {
  forward([&](CoreServer& core, handle_t handle) { core.set(handle, path, value); });
}

void pyModuleBase::setInt(const std::string& path, int64_t value) {
  forward([&](CoreServer& core, handle_t handle) { core.set(handle, path, value); });
}

void pyModuleBase::setString(const std::string& path, const std::string& text) {
  forward([&](CoreServer& core, handle_t handle) { core.set(handle, path, text); }, removedCall);
}

void pyModuleBase::set_vector(const std::string& path, const bp::object& value) {
  checkAlive(removedCall);
  const QVVectorRef vector = pythonToQVVector(value, path, moduleSetTakes);
  forward(
      [&](CoreServer& core, handle_t handle) {
        core.setVector(handle, path, vector.data, vector.elementType, vector.count);
      },
      removedCall);
}

} // namespace vextro
