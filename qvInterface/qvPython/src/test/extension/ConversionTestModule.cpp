// qvConversionTest: a test-only extension module that builds nodes and trees
// from Python values and hands back what the Python conversion makes of
// them, so the conversion is tested from Python before qvPython exists.

#include <boost/python.hpp>

#include "TestNodes.hpp"

#include "CoreDiscovery/CoreDiscoveryProperty.hpp"
#include "LogCapture.hpp"
#include "MattreeToPython.hpp"
#include "NodeTreeToPython.hpp"
#include "NumpyImport.hpp"
#include "PythonValues.hpp"
#include "PythonVisitor.hpp"
#include "ScopedGilRelease.hpp"
#include "SingleRecordsToPython.hpp"

#include <cstring>
#include <memory>
#include <vector>

namespace bp = boost::python;
using namespace vextro;
using vextro::pytest::TestNode;

namespace {

// The wrapped pointer goes on as it is, so a wrapper holding null comes back as an empty list.
bp::object convert(const TestNode& node) {
  return nodeToPython(node.node);
}

TestNode nullNode() {
  return TestNode{};
}

/// (path, TestNode) pairs.
template <class Each> void forEachEntry(const bp::list& entries, Each each) {
  // Extraction is checked per entry: one that is not a tuple, or whose second item is not a Node,
  // raises TypeError and ends the walk. The node is extracted by reference, so the callback gets
  // the pointer held by the Python object itself.
  for (bp::stl_input_iterator<bp::tuple> it(entries), end; it != end; ++it) {
    each(bp::extract<std::string>((*it)[0])(), bp::extract<TestNode&>((*it)[1])().node);
  }
}

bp::object treeToPython(const bp::list& entries, bool flat) {
  CoreNodeTree tree;
  // Assigning by path means that a repeated path keeps the node of its later entry.
  forEachEntry(entries, [&](const std::string& path, const qvNode::Ptr_t& node) { tree[path] = node; });
  return coreNodeTreeToPython(tree, flat);
}

bp::object nodesToPython(const bp::list& items, bool flat) {
  std::vector<qvNode::Ptr_t> nodes;
  // Repeated paths stay in the vector in list order, because resolving them is the job of
  // nodeVectorToPython.
  for (bp::stl_input_iterator<TestNode&> it(items), end; it != end; ++it) {
    nodes.push_back((*it).node);
  }
  return nodeVectorToPython(nodes, flat);
}

bp::object mattreeEntriesToPython(const bp::list& entries, bool numericAsIndex) {
  mattree<qvNode::Ptr_t> top;
  forEachEntry(entries, [&](const std::string& path, const qvNode::Ptr_t& node) {
    // The mattree is filled directly here, without a CoreNodeTree, so that numericAsIndex can
    // reach the path parser. With "/a" and "/a/b" both given, the node of "/a" ends up under the
    // key "" beside "b".
    top.descend(parseMattreePath(path, numericAsIndex, false)).set_value(node);
  });
  return mattreeToPython(top);
}

bp::object vectorData(const bp::object& payload, uint32_t elementType) {
  // This local copy owns the bytes and must outlive the conversion, which reads them through a raw
  // pointer. Seven bytes with element type 1 (uint16) give three elements, and the odd last byte
  // is dropped.
  const std::string bytes = pytest::bufferBytes(payload);
  return vectorDataToPython(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), elementType);
}

// The text arrives as a byte buffer because a Python str could not carry invalid UTF-8 to the
// conversion. The single byte 0xff, for example, comes back as the lone surrogate U+DCFF.
bp::object textToPython(const bp::object& payload) {
  return stringToPython(pytest::bufferBytes(payload));
}

/// A record of plain layout from its bytes.
template <class R> R recordFrom(const bp::object& payload) {
  const std::string bytes = pytest::bufferBytes(payload);
  // The size must match exactly, padding included: memcpy would read past the end of a shorter
  // payload and silently ignore the tail of a longer one.
  if (bytes.size() != sizeof(R)) {
    PyErr_SetString(PyExc_ValueError, "record of the wrong size");
    // PyErr_SetString only records the error; this throw is what leaves the function and lets
    // Boost.Python raise it in the caller.
    bp::throw_error_already_set();
  }
  R record;
  // Copying avoids reading the string's buffer through an R pointer, for which it need not be
  // aligned.
  std::memcpy(&record, bytes.data(), sizeof(R));
  return record;
}

bp::dict demodSample(const bp::object& payload) {
  return demodSampleToDict(recordFrom<qvDemodSample>(payload));
}
bp::dict dioSample(const bp::object& payload) {
  return dioSampleToDict(recordFrom<qvDioSample>(payload));
}
bp::dict auxInSample(const bp::object& payload) {
  return auxInSampleToDict(recordFrom<qvAuxInSample>(payload));
}

std::vector<std::string> texts(const bp::object& list) {
  // The default-constructed iterator marks the end, so an empty list gives an empty vector.
  return std::vector<std::string>(bp::stl_input_iterator<std::string>(list),
                                  bp::stl_input_iterator<std::string>());
}

// Each key must be present, or the lookup raises KeyError. Integers are range-checked on
// extraction: a "serverport" of 70000 does not fit uint16_t and raises OverflowError.
bp::dict discoveryRecord(const bp::dict& d) {
  CoreDiscoveryProperty p;
  p.timestamp = bp::extract<uint64_t>(d["timestamp"]);
  p.deviceId = bp::extract<std::string>(d["deviceid"]);
  p.deviceType = bp::extract<std::string>(d["devicetype"]);
  p.serverAddress = bp::extract<std::string>(d["serveraddress"]);
  p.serverPort = bp::extract<uint16_t>(d["serverport"]);
  p.apiLevel = bp::extract<uint32_t>(d["apilevel"]);
  p.serverVersion = bp::extract<std::string>(d["serverversion"]);
  p.minClientRevision = bp::extract<uint32_t>(d["minclientrev"]);
  p.discoverable = bp::extract<bool>(d["discoverable"]);
  p.interfaces = texts(d["interfaces"]);
  p.connected = bp::extract<std::string>(d["connected"]);
  p.available = bp::extract<bool>(d["available"]);
  p.owner = bp::extract<std::string>(d["owner"]);
  p.status = bp::extract<std::string>(d["status"]);
  p.options = texts(d["options"]);
  p.firmwareRevision = bp::extract<uint32_t>(d["firmwarerev"]);
  p.minServerRevision = bp::extract<uint32_t>(d["minserverrev"]);
  return discoveryPropertiesToDict(p);
}

/// Whether the calling thread holds the interpreter lock inside the guard
/// and after it.
bp::tuple gilInsideAndAfterRelease() {
  int inside = 0;
  {
    ScopedGilRelease release;
    // PyGILState_Check may be called without the lock, and its result stays a plain int because no
    // Python object may be made before the guard's scope closes.
    inside = PyGILState_Check();
  }
  return bp::make_tuple(inside != 0, PyGILState_Check() != 0);
}

/// The log records written while it lives, of `minimumLevel` (warning
/// unless given) and above.
class LogRecorder {
public:
  explicit LogRecorder(int minimumLevel = vextro::logging::warning)
      : m_capture(std::make_shared<vextro::testing::LogCapture>(minimumLevel)) {}
  bp::list records() const {
    bp::list list;
    for (const auto& record : m_capture->records()) {
      list.append(bp::make_tuple(static_cast<int>(record.severity), stringToPython(record.message)));
    }
    return list;
  }
  void stop() { m_capture.reset(); }

private:
  // Shared ownership keeps the recorder copyable, which its registration without
  // boost::noncopyable requires; copies share one capture.
  std::shared_ptr<vextro::testing::LogCapture> m_capture;
};

} // namespace

BOOST_PYTHON_MODULE(qvConversionTest) {
  // The numpy function table belongs to this extension module alone and must be filled before the
  // first conversion makes an array.
  importNumpyArrayApi();

  // Python cannot construct a Node itself and gets one from the factory functions below. This
  // registration also lets them return a TestNode and lets the list helpers extract one.
  bp::class_<TestNode>("Node", bp::no_init)
      .def("append_event", &TestNode::appendEvent, (bp::arg("value_type"), "payload", "count", "path"))
      .def("add_chunk", &TestNode::addChunk)
      .def("set_header", &TestNode::setHeader)
      .def("set_chunk", &TestNode::setChunk)
      .def("set_origin", &TestNode::setOrigin)
      .add_property("multi_chunk", &TestNode::multiChunk, &TestNode::setMultiChunk);

  bp::def("event_node", &pytest::eventNode,
          (bp::arg("value_type"), "payload", "count", bp::arg("path") = "/dev8/demods/0/sample",
           bp::arg("api_level") = 6, bp::arg("detect_loss") = false));
  bp::def("empty_node", &pytest::emptyNode);
  bp::def("none_node", &pytest::noneNode);
  bp::def("null_node", &nullNode);
  bp::def("uint64_node", &pytest::uint64Node);
  bp::def("byte_array_node", &pytest::byteArrayNode);
  bp::def("scope_node", &pytest::scopeNode, (bp::arg("records"), bp::arg("timestamped") = true));
  bp::def("pwa_node", &pytest::pwaNode);
  bp::def("sweeper_node", &pytest::sweeperNode);
  bp::def("spectrum_node", &pytest::spectrumNode);
  bp::def("advisor_node", &pytest::advisorNode);
  bp::def("vector_node", &pytest::vectorNode);
  bp::def("tree_changed_node", &pytest::treeChangedNode);
  bp::def("async_reply_node", &pytest::asyncReplyNode);

  bp::def("convert", &convert);
  bp::def("tree_to_python", &treeToPython, (bp::arg("entries"), bp::arg("flat") = false));
  bp::def("nodes_to_python", &nodesToPython, (bp::arg("nodes"), bp::arg("flat") = false));
  bp::def("mattree_to_python", &mattreeEntriesToPython,
          (bp::arg("entries"), bp::arg("numeric_as_index") = false));
  bp::def("vector_data_to_python", &vectorData);
  bp::def("string_to_python", &textToPython);
  bp::def("demod_sample_to_dict", &demodSample);
  bp::def("dio_sample_to_dict", &dioSample);
  bp::def("aux_in_sample_to_dict", &auxInSample);
  bp::def("discovery_to_dict", &discoveryRecord);
  bp::def("gil_inside_and_after_release", &gilInsideAndAfterRelease);

  // The optional argument registers two constructors, so LogRecorder() in Python falls back to the
  // C++ default level, warning.
  bp::class_<LogRecorder>("LogRecorder", bp::init<bp::optional<int>>())
      .def("records", &LogRecorder::records)
      .def("stop", &LogRecorder::stop);
}
