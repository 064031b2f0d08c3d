// set() and setDeprecated() of qvDAQServer: a list of (path, value) pairs.
// Every pair is converted with the interpreter lock held; the sets then go
// out without it, touching no Python object.

#include <boost/python.hpp>
#include <boost/variant.hpp>

#include "Server/ServerClass.hpp"

#include "NodePath.hpp"
#include "NodeValueConversions.hpp"
#include "PairLists.hpp"
#include "QVException.hpp"
#include "VectorTransferItem.hpp"

#include <algorithm>
#include <array>
#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace bp = boost::python;

namespace vextro {

namespace {

/// A text value, already as the UTF-8 bytes that are sent.
struct TextValue {
  std::vector<uint8_t> bytes;
};

/// One pair, holding everything its set needs (vector data copied).
struct SetValueRecord {
  std::string path;
  boost::variant<TextValue, double, std::complex<double>, int64_t, QVVectorRef> value;
};

/// Nodes that reset the device, below the device's own path component: the
/// server cannot take them inside a transaction.
constexpr std::array<const char*, 2> deviceResetNodes{"/SYSTEM/SHUTDOWN", "/RAW/SYSTEM/RESTART"};

/// A str stays as it is, a sequence of str is concatenated.
std::string pathOfPair(const bp::object& pair, Py_ssize_t index) {
  return joinedPairPath(pair[0], index, "a str or a sequence of str");
}

SetValueRecord toRecord(const bp::object& pair, Py_ssize_t index) {
  SetValueRecord record;
  record.path = pathOfPair(pair, index);
  const bp::object value = pair[1];
  // An int is set as a double; one beyond 64 bits is refused, not rounded.
  pythonIntWithin64Bits(value, record.path);
  bp::extract<double> real(value);
  bp::extract<std::complex<double>> complex(value);
  bp::extract<int64_t> integer(value);
  if (real.check()) {
    record.value = real();
  } else if (complex.check()) {
    record.value = complex();
  } else if (PyUnicode_Check(value.ptr())) {
    const std::string text = pythonToUtf8String(value);
    record.value = TextValue{std::vector<uint8_t>(text.begin(), text.end())};
  } else if (integer.check()) {
    record.value = integer();
  } else {
    record.value = pythonToQVVectorCopy(value, record.path, listSetTakes);
  }
  return record;
}

std::vector<SetValueRecord> toRecords(const bp::object& items) {
  const Py_ssize_t count = pairCount(items);
  std::vector<SetValueRecord> records;
  records.reserve(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    records.push_back(toRecord(pairAt(items, i), i));
  }
  return records;
}

bool resetsDevice(const std::string& path) {
  const std::string normalized = normalizePath(path);
  const std::string below = normalized.substr(std::min(normalized.size(), pathRoot(normalized).size() + 1));
  return std::find(deviceResetNodes.begin(), deviceResetNodes.end(), below) != deviceResetNodes.end();
}

void refuseDeviceResets(const bp::object& items) {
  const Py_ssize_t count = pairCount(items);
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (resetsDevice(pathOfPair(pairAt(items, i), i))) {
      PyErr_SetString(PyExc_ValueError, "Nodes that trigger a device reset may not be set within a transaction. ");
      throw bp::error_already_set();
    }
  }
}

/// The sets of one kind of value, plain or inside a transaction.
class PlainSet : public boost::static_visitor<> {
public:
  PlainSet(CoreServer& core, const std::string& path) : m_core(core), m_path(path) {}
  void operator()(const TextValue& text) const { m_core.setByte(m_path, text.bytes); }
  void operator()(double value) const { m_core.setDouble(m_path, value); }
  void operator()(std::complex<double> value) const { m_core.setComplex(m_path, value.real(), value.imag()); }
  void operator()(int64_t value) const { m_core.setInt(m_path, value); }
  void operator()(const QVVectorRef& vector) const {
    m_core.setVector(m_path, vector.data, vector.elementType, vector.count);
  }

private:
  CoreServer& m_core;
  const std::string& m_path;
};

class TransactionalSet : public boost::static_visitor<> {
public:
  TransactionalSet(CoreServer& core, const std::string& path) : m_core(core), m_path(path) {}
  void operator()(const TextValue& text) const { m_core.transactionalSetByte(m_path, text.bytes); }
  void operator()(double value) const { m_core.transactionalSetDouble(m_path, value); }
  void operator()(std::complex<double> value) const {
    m_core.transactionalSetComplex(m_path, value.real(), value.imag());
  }
  void operator()(int64_t value) const { m_core.transactionalSetInt(m_path, value); }
  void operator()(const QVVectorRef& vector) const {
    m_core.transactionalSetVector(m_path, vector.data, vector.elementType, vector.count);
  }

private:
  CoreServer& m_core;
  const std::string& m_path;
};

/// setMultiple's collection and release, shared by both visitors.
class ServerSetVisitor {
public:
  explicit ServerSetVisitor(pyDAQServer& server) : m_server(server) {}
  std::vector<SetValueRecord> collect(const bp::object& items) const { return toRecords(items); }
  std::unique_ptr<pyDAQServer::ReleasedCall> release() const {
    return std::make_unique<pyDAQServer::ReleasedCall>(m_server);
  }

private:
  pyDAQServer& m_server;
};

/// Sends the records in order; the first failing set ends the call and the
/// records after it are not sent.
class SetVisitor : public ServerSetVisitor {
public:
  using ServerSetVisitor::ServerSetVisitor;
  void apply(CoreServer& core, const std::vector<SetValueRecord>& records) const {
    for (const SetValueRecord& record : records) {
      boost::apply_visitor(PlainSet(core, record.path), record.value);
    }
  }
};

/// Sends the records as one transaction, which it also ends when a set
/// inside it failed: left open, the server would hold every later set of
/// this session back.
class TransactionalSetVisitor : public ServerSetVisitor {
public:
  using ServerSetVisitor::ServerSetVisitor;
  void apply(CoreServer& core, const std::vector<SetValueRecord>& records) const {
    core.beginTransaction();
    for (const SetValueRecord& record : records) {
      try {
        boost::apply_visitor(TransactionalSet(core, record.path), record.value);
      } catch (QVException& error) {
        error.appendMessage(" Raised by the set of '" + record.path + "' inside a transaction.");
        try {
          core.endTransaction();
        } catch (const QVException&) {
          // The set's own failure is the one to report.
        }
        throw;
      }
    }
    core.endTransaction();
  }
};

void setDeprecated(pyDAQServer& self, const bp::object& items) {
  SetVisitor visitor(self);
  setMultiple(items, visitor);
}

void set(pyDAQServer& self, const bp::object& items) {
  if (pairCount(items) < 2) {
    setDeprecated(self, items);
    return;
  }
  refuseDeviceResets(items);
  TransactionalSetVisitor visitor(self);
  setMultiple(items, visitor);
}

} // namespace

void defineMultipleSets(ServerClass& server) {
  const auto items = (bp::arg("self"), bp::arg("items"));
  server.def("set", &set, items,
             "Set multiple nodes in one transaction.\n"
             "    items: A list of path/value pairs. Nodes that trigger a device\n"
             "           reset may not be in a list of more than one pair.");
  server.def("setDeprecated", &setDeprecated, items,
             "DEPRECATED: use set(). Set multiple nodes one after another, without\n"
             "a transaction.\n"
             "    items: A list of path/value pairs.");
}

} // namespace vextro
